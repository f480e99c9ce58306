// The lowered routine as text, for tests and tools; the screensaver never
// links it.
#pragma once

#include <string>

#include "render/DXRender.h"

// Its ops, and for a native routine its bytes (and a disassembly where
// objdump is at hand).
std::string RenderDescribeRoutine(const TDXRMachine& M);

// Called after every Compile that made a routine, where set.
extern void (*RenderRoutineWatch)(const TDXRMachine& M);

// With TESSAREN_RENDER_DUMP=1 in the environment, every routine made from
// now on is printed to stderr (RenderDescribeRoutine).
void RenderDumpRoutinesOnRequest();
