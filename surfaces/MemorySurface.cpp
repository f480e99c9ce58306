#include "surfaces/MemorySurface.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/CheckedSize.h"

#include "render/DXRender.h"

TMemoryFormat TMemoryFormat::Indexed8() {
  TMemoryFormat f;
  f.BitCount = 8;
  f.PaletteIndexed = true;
  f.RBitMask = f.GBitMask = f.BBitMask = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    // Index bits 7-5 are red, 4-2 green and 1-0 blue, each stretched to 0..255. Index 227 has the
    // levels 7, 0 and 3 and becomes 0xFF00FF.
    const uint32_t r = ((i >> 5) & 7) * 255 / 7, g = ((i >> 2) & 7) * 255 / 7, b = (i & 3) * 255 / 3;
    f.Palette[i] = (r << 16) | (g << 8) | b;
  }
  return f;
}

// One 8-bit channel into the bits of Mask: its top bits, or for channels of
// more than 8 bits the value repeated downward.
static uint32_t ChannelBits(uint32_t Value8, uint32_t Mask) {
  if (Mask == 0) return 0;
  const uint32_t low = LowestBit(Mask);
  const uint32_t bits = CountBits(Mask >> low);
  uint32_t v;
  if (bits <= 8) {
    // With the 5-bit mask 0xF800, 200 becomes 200 >> 3 = 25, and the final shift by 11 makes it
    // 0xC800.
    v = Value8 >> (8 - bits);
  } else {
    v = 0;
    // Ten bits take two rounds: 255 << 2 = 0x3FC, then 255 >> 6 = 3, together 0x3FF. Repeating the
    // value lets full intensity fill the whole mask.
    for (int32_t have = 0; have < static_cast<int32_t>(bits); have += 8) {
      const int32_t shift = static_cast<int32_t>(bits) - 8 - have;
      v |= shift >= 0 ? Value8 << shift : Value8 >> -shift;
    }
  }
  return (v << low) & Mask;
}

uint32_t MemoryFormatPixel(const TMemoryFormat& Format, uint32_t RGB) {
  const uint32_t r = (RGB >> 16) & 255, g = (RGB >> 8) & 255, b = RGB & 255;
  if (Format.PaletteIndexed) {
    // Only the entries an index of this width can hold are searched, 16 for 4 bits, so the result
    // fits the pixel.
    const int32_t entries = Format.BitCount >= 8 ? 256 : 1 << Format.BitCount;
    uint32_t best = 0, bestDistance = UINT32_MAX;
    for (int32_t i = 0; i < entries; ++i) {
      const uint32_t p = Format.Palette[static_cast<size_t>(i)];
      const int32_t dr = static_cast<int32_t>((p >> 16) & 255) - static_cast<int32_t>(r);
      const int32_t dg = static_cast<int32_t>((p >> 8) & 255) - static_cast<int32_t>(g);
      const int32_t db = static_cast<int32_t>(p & 255) - static_cast<int32_t>(b);
      const uint32_t d = static_cast<uint32_t>(dr * dr + dg * dg + db * db);
      // The strict comparison keeps the lowest index among equal distances. The largest distance
      // is 3 * 255 * 255 = 195075, so entry 0 replaces the starting value.
      if (d < bestDistance) {
        bestDistance = d;
        best = static_cast<uint32_t>(i);
      }
    }
    return best;
  }
  return ChannelBits(r, Format.RBitMask) | ChannelBits(g, Format.GBitMask) |
         ChannelBits(b, Format.BBitMask);
}

// The memory of a surface that owns it; a size whose memory cannot be
// counted is refused rather than wrapped into a small buffer that the
// drawing would then overrun.
static TPixelMemorySize OwnMemorySize(int32_t Width, int32_t Height, const TMemoryFormat& Format,
                                      int32_t PitchPadding) {
  // Rows start on 4-byte boundaries, as the platform's surfaces do.
  const std::optional<TPixelMemorySize> size =
      PixelMemorySize(std::max(Width, 0), std::max(Height, 0), Format.BitCount, 4, std::max(PitchPadding, 0));
  if (!size)
    throw std::length_error("a memory surface of " + std::to_string(Width) + "x" + std::to_string(Height) + " at " +
                            std::to_string(Format.BitCount) + " bits per pixel is too large");
  return *size;
}

TMemorySurface::TMemorySurface(int32_t Width, int32_t Height, const TMemoryFormat& Format,
                               TOptions Options)
    : FWidth(std::max(Width, 0)), FHeight(std::max(Height, 0)), FFormat(Format) {
  const TPixelMemorySize size = OwnMemorySize(Width, Height, Format, Options.PitchPadding);
  const int32_t pitch = size.Pitch;
  FMemory.assign(size.Bytes + 1, 0);
  if (Options.BottomUp && FHeight > 0) {
    FBits = FMemory.data() + static_cast<size_t>(pitch) * static_cast<size_t>(FHeight - 1);
    FPitch = -pitch;
  } else {
    FBits = FMemory.data();
    FPitch = pitch;
  }
}

// FMemory stays empty here; the caller's memory must outlive the surface and cover every row that
// Pitch reaches.
TMemorySurface::TMemorySurface(int32_t Width, int32_t Height, const TMemoryFormat& Format,
                               uint8_t* Bits, int32_t Pitch)
    : FWidth(std::max(Width, 0)), FHeight(std::max(Height, 0)), FFormat(Format), FBits(Bits),
      FPitch(Pitch) {}

bool TMemorySurface::Lock(TSurfaceDesc& Desc) {
  // A refused lock leaves Desc and LockCount unchanged.
  if (FailLock || FLocked) return false;
  ++LockCount;
  FLocked = true;
  Desc = TSurfaceDesc{};
  Desc.Width = FWidth;
  Desc.Height = FHeight;
  Desc.Pitch = FPitch;
  Desc.Bits = FBits;
  Desc.BitCount = FFormat.BitCount;
  Desc.PaletteIndexed = FFormat.PaletteIndexed;
  Desc.RBitMask = FFormat.RBitMask;
  Desc.GBitMask = FFormat.GBitMask;
  Desc.BBitMask = FFormat.BBitMask;
  Desc.ColorKeyLow = FColorKey;
  return true;
}

void TMemorySurface::Unlock(void* Bits) {
  // An address other than the one Lock gave is ignored and not counted, and the surface stays
  // locked.
  if (!FLocked || Bits != FBits) return;
  ++UnlockCount;
  FLocked = false;
}

bool TMemorySurface::SetColorKey(uint32_t Key) {
  ++ColorKeyCalls;
  FColorKey = Key;
  return true;
}

uint32_t TMemorySurface::RawPixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
  return ReadRowPixel(FBits + static_cast<ptrdiff_t>(y) * FPitch, FFormat.BitCount, static_cast<uint32_t>(x));
}

void TMemorySurface::SetRawPixel(int32_t x, int32_t y, uint32_t Pixel) {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
  WriteRowPixel(FBits + static_cast<ptrdiff_t>(y) * FPitch, FFormat.BitCount, static_cast<uint32_t>(x), Pixel);
}

bool TMemorySurface::Fill(uint32_t Pixel) {
  ++FillCalls;
  FillBox(0, 0, FWidth, FHeight, Pixel);
  return true;
}

bool TMemorySurface::FillRect(const TRect& Rect, uint32_t Pixel) {
  ++FillRectCalls;
  // Clipping meets FillBox's demand for a box within the surface. A rectangle wholly outside ends
  // up with crossed or equal edges, which FillBox skips.
  const int32_t l = Rect.Left < 0 ? 0 : Rect.Left, t = Rect.Top < 0 ? 0 : Rect.Top;
  const int32_t r = Rect.Right > FWidth ? FWidth : Rect.Right;
  const int32_t b = Rect.Bottom > FHeight ? FHeight : Rect.Bottom;
  FillBox(l, t, r, b, Pixel);
  return true;
}

// Writes the box's first row pixel by pixel and copies it to the others: a
// frame is cleared every tick, so this must not cost a call per pixel.
void TMemorySurface::FillBox(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, uint32_t Pixel) {
  if (Left >= Right || Top >= Bottom) return;
  for (int32_t x = Left; x < Right; ++x) SetRawPixel(x, Top, Pixel);
  // Pixels under 8 bits share bytes, so copying whole bytes could overwrite neighbours outside the
  // box.
  if (FFormat.BitCount < 8) {
    for (int32_t y = Top + 1; y < Bottom; ++y)
      for (int32_t x = Left; x < Right; ++x) SetRawPixel(x, y, Pixel);
    return;
  }
  const size_t bytes = static_cast<size_t>(FFormat.BitCount / 8);
  const uint8_t* first = FBits + static_cast<ptrdiff_t>(Top) * FPitch + static_cast<ptrdiff_t>(Left) * bytes;
  for (int32_t y = Top + 1; y < Bottom; ++y)
    std::memcpy(FBits + static_cast<ptrdiff_t>(y) * FPitch + static_cast<ptrdiff_t>(Left) * bytes, first,
                static_cast<size_t>(Right - Left) * bytes);
}

bool TMemorySurface::CopyBitmap(const TPictureGraphic& Picture, const TRect& SrcRect,
                                int32_t DestX, int32_t DestY) {
  // A picture whose pixels do not fill its size is refused, never overread.
  if (Picture.Empty() ||
      Picture.Pixels.size() < static_cast<size_t>(Picture.Width) * static_cast<size_t>(Picture.Height))
    return false;
  const int64_t left = std::max<int64_t>(SrcRect.Left, 0);
  const int64_t top = std::max<int64_t>(SrcRect.Top, 0);
  const int64_t right = std::min<int64_t>(SrcRect.Right, Picture.Width);
  const int64_t bottom = std::min<int64_t>(SrcRect.Bottom, Picture.Height);
  for (int64_t sy = top; sy < bottom; ++sy) {
    // Offsets count from the unclipped corner of SrcRect, so clipping does not shift the picture:
    // with SrcRect.Left = -2 and DestX = 0, picture column 0 lands in column 2.
    const int64_t dy = DestY + (sy - SrcRect.Top);
    if (dy < 0 || dy >= FHeight) continue;
    for (int64_t sx = left; sx < right; ++sx) {
      const int64_t dx = DestX + (sx - SrcRect.Left);
      if (dx < 0 || dx >= FWidth) continue;
      SetRawPixel(static_cast<int32_t>(dx), static_cast<int32_t>(dy),
                  MemoryFormatPixel(FFormat, Picture.Pixel(static_cast<int32_t>(sx),
                                                           static_cast<int32_t>(sy))));
    }
  }
  return true;
}

std::unique_ptr<TPlatformSurface> TMemorySurfaceProvider::CreateSurface(int32_t Width,
                                                                        int32_t Height,
                                                                        bool SystemMemory) {
  // Refused requests are recorded too, so a retry in system memory shows up as a second entry.
  ++CreateCalls;
  SystemMemoryAsked.push_back(SystemMemory);
  if (FailAll || (FailVideoMemory && !SystemMemory)) return nullptr;
  // The limit is 2^26 pixels: 8192 x 8192 just passes.
  if (Width <= 0 || Height <= 0 || static_cast<int64_t>(Width) * Height > (int64_t{1} << 26))
    return nullptr;
  auto s = std::make_unique<TMemorySurface>(Width, Height, FFormat);
  // Made does not own the surface; an entry may be used only while the holder keeps it alive.
  Made.push_back(s.get());
  return s;
}
