#include "DXClass.h"
