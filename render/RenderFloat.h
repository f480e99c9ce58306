// Extended precision for the few floating-point steps that the design forms in
// 80 bits. The x87 unit computes long double values; its precision control
// must be set to 64-bit mantissas (some start-ups and system libraries leave
// it at 53 or 24 bits) with rounding to nearest. The guard sets that for its
// scope and restores what it found.
#pragma once

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
class TExtendedPrecision {
 public:
  TExtendedPrecision() {
    asm volatile("fnstcw %0" : "=m"(FSaved) : : "memory");
    uint16_t cw = static_cast<uint16_t>((FSaved & ~0x0C00u) | 0x0300u);
    FChanged = cw != FSaved;
    if (FChanged) asm volatile("fldcw %0" : : "m"(cw) : "memory");
  }
  ~TExtendedPrecision() {
    if (FChanged) asm volatile("fldcw %0" : : "m"(FSaved) : "memory");
  }
  TExtendedPrecision(const TExtendedPrecision&) = delete;
  TExtendedPrecision& operator=(const TExtendedPrecision&) = delete;

 private:
  uint16_t FSaved = 0;
  bool FChanged = false;
};
#else
class TExtendedPrecision {};
#endif
