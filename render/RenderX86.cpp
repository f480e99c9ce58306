#include "RenderX86.h"
TX86Result RenderGenerateX86(TDXRMachine&) { return TX86Result::Unavailable; }
