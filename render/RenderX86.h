// The x86 code generator (32- and 64-bit) for lowered render routines.
#pragma once

#include "render/DXRender.h"

enum class TX86Result : uint8_t {
  Ok,           // Entry points to the new routine in the machine's code block
  TooBig,       // the routine would not fit the code block
  Unavailable,  // no native code here (another processor, or no executable memory)
};

TX86Result RenderGenerateX86(TDXRMachine& M);

// Frees what the generator keeps for a machine.
void RenderReleaseX86(TDXRMachine& M);
