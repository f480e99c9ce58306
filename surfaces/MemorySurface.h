// Surfaces in plain memory: the provider for tests, benchmarks and tools.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "surfaces/SurfaceProvider.h"

struct TMemoryFormat {
  int32_t BitCount = 32;
  bool PaletteIndexed = false;
  uint32_t RBitMask = 0xFF0000, GBitMask = 0x00FF00, BBitMask = 0x0000FF;
  // Indexed formats: the palette the copy-in matches against (0x00RRGGBB).
  std::array<uint32_t, 256> Palette{};

  static TMemoryFormat RGB32() { return {}; }
  static TMemoryFormat RGB24() {
    TMemoryFormat f;
    f.BitCount = 24;
    return f;
  }
  static TMemoryFormat RGB565() {
    TMemoryFormat f;
    f.BitCount = 16;
    f.RBitMask = 0xF800;
    f.GBitMask = 0x07E0;
    f.BBitMask = 0x001F;
    return f;
  }
  static TMemoryFormat RGB555() {
    TMemoryFormat f;
    f.BitCount = 16;
    f.RBitMask = 0x7C00;
    f.GBitMask = 0x03E0;
    f.BBitMask = 0x001F;
    return f;
  }
  // 8-bit palette-indexed with a 3-3-2 palette.
  static TMemoryFormat Indexed8();
};

// Converts a plain RGB colour (0x00RRGGBB) into a raw pixel of the format:
// the top bits of each channel; for indexed formats the nearest palette entry.
uint32_t MemoryFormatPixel(const TMemoryFormat& Format, uint32_t RGB);

class TMemorySurface : public TPlatformSurface {
 public:
  struct TOptions {
    bool BottomUp = false;     // negative pitch, pixel (0, 0) in the last row of memory
    int32_t PitchPadding = 0;  // bytes beyond each row's pixels
  };

  // Owns its memory, zero-filled.
  TMemorySurface(int32_t Width, int32_t Height, const TMemoryFormat& Format)
      : TMemorySurface(Width, Height, Format, TOptions{}) {}
  TMemorySurface(int32_t Width, int32_t Height, const TMemoryFormat& Format, TOptions Options);
  // Uses memory of the caller: Bits is pixel (0, 0), Pitch as it comes.
  TMemorySurface(int32_t Width, int32_t Height, const TMemoryFormat& Format, uint8_t* Bits,
                 int32_t Pitch);

  int32_t Width() const override { return FWidth; }
  int32_t Height() const override { return FHeight; }
  bool Lock(TSurfaceDesc& Desc) override;
  void Unlock(void* Bits) override;
  bool SetColorKey(uint32_t Key) override;
  bool Fill(uint32_t Pixel) override;
  bool FillRect(const TRect& Rect, uint32_t Pixel) override;
  bool CopyBitmap(const TPictureGraphic& Picture, const TRect& SrcRect, int32_t DestX,
                  int32_t DestY) override;

  // Direct access for tests and tools (no lock needed).
  uint8_t* Bits() const { return FBits; }
  int32_t Pitch() const { return FPitch; }
  const TMemoryFormat& Format() const { return FFormat; }
  uint32_t ColorKey() const { return FColorKey; }
  uint32_t RawPixel(int32_t x, int32_t y) const;
  void SetRawPixel(int32_t x, int32_t y, uint32_t Pixel);

  // Test hooks: make locks fail (as a lost surface does), and count calls.
  bool FailLock = false;
  int32_t LockCount = 0, UnlockCount = 0, ColorKeyCalls = 0;
  int32_t FillCalls = 0, FillRectCalls = 0;
  bool Locked() const { return FLocked; }

 private:
  // Left to Right - 1, Top to Bottom - 1; within the surface.
  void FillBox(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, uint32_t Pixel);

  int32_t FWidth, FHeight;
  TMemoryFormat FFormat;
  std::vector<uint8_t> FMemory;
  uint8_t* FBits = nullptr;
  int32_t FPitch = 0;
  uint32_t FColorKey = 0;
  bool FLocked = false;
};

// The memory provider: surfaces in its display format. Creation can be made
// to fail, in video memory only or everywhere, to exercise the retry.
class TMemorySurfaceProvider : public TSurfaceProvider {
 public:
  explicit TMemorySurfaceProvider(const TMemoryFormat& DisplayFormat) : FFormat(DisplayFormat) {}

  bool Initialized() const override { return IsInitialized; }
  std::unique_ptr<TPlatformSurface> CreateSurface(int32_t Width, int32_t Height,
                                                  bool SystemMemory) override;

  const TMemoryFormat& Format() const { return FFormat; }

  bool IsInitialized = true;
  bool FailVideoMemory = false;
  bool FailAll = false;
  int32_t CreateCalls = 0;
  std::vector<bool> SystemMemoryAsked;
  // Surfaces made so far (owned by whoever holds them now).
  std::vector<TMemorySurface*> Made;

 private:
  TMemoryFormat FFormat;
};
