// Helpers of the draw tests: guarded pixel rows with sentinel padding, and
// sources whose texels name their own column and row.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/DXRender.h"
#include "tests/support/GuardedBlock.h"

namespace dtest {

// Pixel rows against guard pages, with sentinel bytes between them (a pitch
// wider than the pixels). Pitch may be negative.
struct TFramed {
  static constexpr uint8_t Sentinel = 0xA5;
  int32_t Width = 0, Height = 0, Bytes = 4, Pitch = 0;
  TGuardedRows Rows;
  uint8_t* Origin = nullptr;
  TRenderSurface S{};

  TFramed(int32_t w, int32_t h, int32_t bitCount, bool bottomUp = false, bool indexed = false,
          uint32_t rm = 0, uint32_t gm = 0, uint32_t bm = 0)
      : Width(w), Height(h), Bytes(bitCount / 8) {
    const int32_t absPitch = w * Bytes + 12;  // 12 sentinel bytes after every row
    Pitch = bottomUp ? -absPitch : absPitch;
    Rows.Make(h, Pitch, Sentinel);
    Origin = Rows.Origin;
    for (int32_t y = 0; y < h; ++y) std::memset(Row(y), 0, static_cast<size_t>(w * Bytes));
    if (indexed) {
      MakeIndexedSurface(S, w, h, bitCount, Origin, Pitch, 0xFF, 0);
    } else {
      if (rm == 0 && gm == 0 && bm == 0) {
        if (bitCount == 16) { rm = 0xF800; gm = 0x07E0; bm = 0x001F; }
        else { rm = 0xFF0000; gm = 0xFF00; bm = 0xFF; }
      }
      MakeRGBSurface(S, w, h, bitCount, Origin, Pitch, rm, gm, bm, 0);
    }
  }
  TFramed(const TFramed&) = delete;
  TFramed& operator=(const TFramed&) = delete;

  uint8_t* Row(int32_t y) { return Origin + static_cast<ptrdiff_t>(y) * Pitch; }
  uint32_t Get(int32_t x, int32_t y) { return ReadPixel(Row(y) + x * Bytes, Bytes * 8); }
  void Set(int32_t x, int32_t y, uint32_t v) { WritePixel(Row(y) + x * Bytes, Bytes * 8, v); }
  void Fill(uint32_t v) {
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x) Set(x, y, v);
  }
  // Every byte of the block outside the pixels is still the sentinel.
  bool FrameIntact() const {
    const int32_t absPitch = Pitch < 0 ? -Pitch : Pitch;
    for (size_t i = 0; i < Rows.Size(); ++i)
      if (static_cast<int64_t>(i % static_cast<size_t>(absPitch)) >= Width * Bytes && Rows.Data()[i] != Sentinel)
        return false;
    return true;
  }
};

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
