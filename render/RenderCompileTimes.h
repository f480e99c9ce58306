// Where the native backend's time goes when it generates a routine (summed
// over the routines generated; benchmarks read it): encoding into scratch
// memory, writing it into the code block, and the two page-right switches.
#pragma once

#include <cstdint>

struct TRenderCompileTimes {
  double Encode = 0, Write = 0, Protect = 0;
  uint64_t Count = 0;
};
extern TRenderCompileTimes RenderCompileTimes;
