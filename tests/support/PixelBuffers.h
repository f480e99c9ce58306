// Pixel buffers of the render and surface tests: rows of pixels of any depth
// and pitch (top-down or bottom-up) against guard pages, and render surface
// records over them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/DXRender.h"
#include "tests/support/GuardedBlock.h"

// Pixel rows against guard pages, with typed access.
struct TPixels : TGuardedRows {
  using TGuardedRows::TGuardedRows;
  uint8_t* At(int32_t x, int32_t y, int32_t bytesPerPixel) const {
    return Row(y) + static_cast<ptrdiff_t>(x) * bytesPerPixel;
  }
  uint32_t Get32(int32_t x, int32_t y) const { uint32_t v; std::memcpy(&v, At(x, y, 4), 4); return v; }
  uint16_t Get16(int32_t x, int32_t y) const { uint16_t v; std::memcpy(&v, At(x, y, 2), 2); return v; }
  void Set32(int32_t x, int32_t y, uint32_t v) { std::memcpy(At(x, y, 4), &v, 4); }
  void Set16(int32_t x, int32_t y, uint16_t v) { std::memcpy(At(x, y, 2), &v, 2); }
  // Pixel x of row y at any depth of 1 to 32 bits, packed as the render
  // unit's rows are (below 8 bits the leftmost pixel in a byte's high bits).
  uint32_t Get(int32_t x, int32_t y, int32_t bits) const { return ReadRowPixel(Row(y), bits, static_cast<uint32_t>(x)); }
  void Set(int32_t x, int32_t y, int32_t bits, uint32_t v) { WriteRowPixel(Row(y), bits, static_cast<uint32_t>(x), v); }
};

// A surface record over its own pixel rows.
struct TBuffer {
  TPixels Pixels;
  TRenderSurface S{};

  TBuffer() = default;
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // Pitch 0 is the tightest; a negative pitch makes bottom-up memory.
  TBuffer& RGB(int32_t w, int32_t h, int32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
               int32_t pitch = 0, uint8_t fill = 0) {
    if (pitch == 0) pitch = (w * bits + 7) / 8;
    Pixels.Make(h, pitch, fill);
    MakeRGBSurface(S, w, h, bits, Pixels.Origin, pitch, r, g, b, a);
    return *this;
  }
  TBuffer& Indexed(int32_t w, int32_t h, int32_t bits, uint32_t index, uint32_t alpha, int32_t pitch = 0,
                   uint8_t fill = 0) {
    if (pitch == 0) pitch = (w * bits + 7) / 8;
    Pixels.Make(h, pitch, fill);
    MakeIndexedSurface(S, w, h, bits, Pixels.Origin, pitch, index, alpha);
    return *this;
  }
  TBuffer& XRGB32(int32_t w, int32_t h, uint8_t fill = 0) { return RGB(w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, fill); }
  TBuffer& ARGB32(int32_t w, int32_t h, uint8_t fill = 0) {
    return RGB(w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, fill);
  }
  TBuffer& RGB565(int32_t w, int32_t h, uint8_t fill = 0) { return RGB(w, h, 16, 0xF800, 0x07E0, 0x001F, 0, 0, fill); }
  uint32_t Get32(int32_t x, int32_t y = 0) { return Pixels.Get32(x, y); }
  uint16_t Get16(int32_t x, int32_t y = 0) { return Pixels.Get16(x, y); }
  void Set32(int32_t x, int32_t y, uint32_t v) { Pixels.Set32(x, y, v); }
  void Set16(int32_t x, int32_t y, uint16_t v) { Pixels.Set16(x, y, v); }
  // Pixel x of row y in the surface's depth.
  uint32_t Get(int32_t x, int32_t y) const { return Pixels.Get(x, y, S.BitCount); }
  void Set(int32_t x, int32_t y, uint32_t v) { Pixels.Set(x, y, S.BitCount, v); }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(Pixels.Data(), Pixels.Data() + Pixels.Size()); }
};

// A surface of 8 to 32 bits whose rows are followed by sentinel bytes (a
// pitch wider than the pixels), to show that a draw writes nothing between
// the rows; the pixels start black. Masks of 0 give 5-6-5 at 16 bits and
// 8-8-8 at 24 and 32; an indexed surface takes every bit as the index.
struct TFramed : TBuffer {
  static constexpr uint8_t Sentinel = 0xA5;
  static constexpr int32_t Padding = 12;
  int32_t Width = 0, Height = 0;

  TFramed(int32_t w, int32_t h, int32_t bitCount, bool bottomUp = false, bool indexed = false, uint32_t rm = 0,
          uint32_t gm = 0, uint32_t bm = 0)
      : Width(w), Height(h) {
    const int32_t pitch = (w * (bitCount / 8) + Padding) * (bottomUp ? -1 : 1);
    if (indexed) {
      Indexed(w, h, bitCount, 0xFF, 0, pitch, Sentinel);
    } else {
      if (rm == 0 && gm == 0 && bm == 0) {
        if (bitCount == 16) { rm = 0xF800; gm = 0x07E0; bm = 0x001F; }
        else { rm = 0xFF0000; gm = 0xFF00; bm = 0xFF; }
      }
      RGB(w, h, bitCount, rm, gm, bm, 0, pitch, Sentinel);
    }
    for (int32_t y = 0; y < h; ++y) std::memset(Pixels.Row(y), 0, static_cast<size_t>(w * (bitCount / 8)));
  }

  void Fill(uint32_t v) {
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x) Set(x, y, v);
  }
  // Every byte of the block outside the pixels is still the sentinel.
  bool FrameIntact() const {
    const int32_t absPitch = Pixels.Pitch < 0 ? -Pixels.Pitch : Pixels.Pitch;
    const int64_t rowBytes = int64_t{Width} * (S.BitCount / 8);
    for (size_t i = 0; i < Pixels.Size(); ++i)
      if (static_cast<int64_t>(i % static_cast<size_t>(absPitch)) >= rowBytes && Pixels.Data()[i] != Sentinel)
        return false;
    return true;
  }
};
