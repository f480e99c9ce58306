// Helpers of the draw tests: sources whose texels name their own column and
// row, in the framed surfaces of the shared pixel buffers.
#pragma once

#include <cstdint>

#include "tests/support/PixelBuffers.h"

namespace dtest {

// 32-bit texel that names its own place: never 0, top byte clear.
inline uint32_t TexelId(int32_t x, int32_t y) {
  return 0x800000u | (static_cast<uint32_t>(y) << 11) | static_cast<uint32_t>(x);
}
inline int32_t IdColumn(uint32_t v) { return static_cast<int32_t>(v & 0x7FF); }
inline int32_t IdRow(uint32_t v) { return static_cast<int32_t>((v >> 11) & 0xFFF); }

inline void FillIds(TFramed& f) {
  for (int32_t y = 0; y < f.Height; ++y)
    for (int32_t x = 0; x < f.Width; ++x) f.Set(x, y, TexelId(x, y));
}

}  // namespace dtest
