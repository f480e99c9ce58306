// The display pack's bitmap: a device-independent bitmap read from its
// packed form (header, colour table, pixels), as the program keeps its logo
// and as bitmap files hold it behind their file header. Portable: the
// program, the tests and the benchmarks read bitmaps with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "surfaces/SurfaceProvider.h"

// A device-independent bitmap held in memory: header fields, palette and
// pixel rows as stored (bottom row first for a positive height).
class TDIB {
 public:
  // Reads a packed DIB (header, colour table, pixels); false when the data
  // do not describe an uncompressed bitmap that fits into them.
  bool LoadFromPackedDIB(const std::uint8_t* Data, std::size_t Size);
  // The same behind a bitmap file's header ("BM", the pixels' offset).
  bool LoadFromBitmapFile(const std::uint8_t* Data, std::size_t Size);
  bool LoadFromFile(const char* Path);
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int BitCount() const { return FBitCount; }
  const std::vector<std::uint8_t>& Bits() const { return FBits; }
  // Colour table entries (0x00RRGGBB) for 8 bits or fewer.
  const std::vector<std::uint32_t>& Palette() const { return FPalette; }
  // The picture as plain RGB pixels, top row first.
  TPictureGraphic Graphic() const;

 private:
  // PixelOffset 0: the pixels follow the colour table.
  bool Load(const std::uint8_t* Data, std::size_t Size, std::size_t PixelOffset);
  int FWidth = 0, FHeight = 0, FBitCount = 0;
  bool FTopDown = false;
  std::vector<std::uint8_t> FBits;
  std::vector<std::uint32_t> FPalette;
};
