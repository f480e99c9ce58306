// The surface provider: what the draws and the picture item need of the
// platform's surfaces. A DirectDraw implementation serves the program, a
// memory implementation (MemorySurface.h) tests, benchmarks and tools.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Classes.h"

// What a lock reports about a surface.
struct TSurfaceDesc {
  int32_t Width = 0, Height = 0;
  int32_t Pitch = 0;         // bytes from one row to the next, negative for bottom-up memory
  uint8_t* Bits = nullptr;   // pixel (0, 0)
  int32_t BitCount = 0;      // 1, 2, 4, 8, 16, 24 or 32
  bool PaletteIndexed = false;
  uint32_t RBitMask = 0, GBitMask = 0, BBitMask = 0;
  uint32_t ColorKeyLow = 0;  // source colour key, one raw pixel value
};

// A picture to copy into surfaces: plain RGB pixels, 0x00RRGGBB, top row
// first. A picture of size 0 holds no graphic.
struct TPictureGraphic {
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;

  bool Empty() const { return Width <= 0 || Height <= 0; }
  uint32_t Pixel(int32_t x, int32_t y) const {
    return Pixels[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)];
  }
};

// One platform surface.
class TPlatformSurface {
 public:
  virtual ~TPlatformSurface() = default;
  // Size as made.
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // Locks the whole surface, waiting until the lock is granted; false when it
  // fails (surface lost, busy). Desc is filled only on success.
  virtual bool Lock(TSurfaceDesc& Desc) = 0;
  // Bits is the address that Lock returned.
  virtual void Unlock(void* Bits) = 0;
  // Source colour key, low value = high value = Key.
  virtual bool SetColorKey(uint32_t Key) = 0;
  // Every pixel gets the raw value Pixel.
  virtual bool Fill(uint32_t Pixel) = 0;
  // The pixels of Rect, clipped to the surface, get the raw value Pixel; an
  // empty rectangle, or one wholly outside, changes nothing.
  virtual bool FillRect(const TRect& Rect, uint32_t Pixel) = 0;
  // Copies SrcRect of the picture one to one to (DestX, DestY), converting
  // the pixels into the surface's format; clipped to picture and surface.
  virtual bool CopyBitmap(const TPictureGraphic& Picture, const TRect& SrcRect, int32_t DestX,
                          int32_t DestY) = 0;
};

// The display control's drawing object: makes offscreen plain surfaces in
// the display's pixel format.
class TSurfaceProvider {
 public:
  virtual ~TSurfaceProvider() = default;
  // The display control is initialized and can make surfaces.
  virtual bool Initialized() const = 0;
  // Nil when the surface cannot be made (in the memory asked for).
  virtual std::unique_ptr<TPlatformSurface> CreateSurface(int32_t Width, int32_t Height,
                                                          bool SystemMemory) = 0;
};
