/*
 * Reads uncompressed bitmaps into header fields, a colour table and raw rows, and turns those into
 * plain RGB pixels. The file loaders only find where the bitmap header and the pixels start; both
 * end in Load, as the packed loader does. Load checks all sizes against the data before it writes
 * a field, so a refused bitmap leaves the object as it was. Graphic works from the stored copy
 * alone, so the caller's data may go once a load has returned.
 */
#include "display/DIB.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {
// Put together byte by byte, so the data need no alignment and the machine's own byte order does
// not matter: 28 00 00 00 gives 40.
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Colour index X of a bitmap row of 1, 4 or 8 bits per pixel: the leftmost
// pixel sits in a byte's most significant bits.
std::uint32_t PaletteIndex(const std::uint8_t* Row, std::uint32_t Bits, std::uint32_t X) {
  // With 4 bits, pixel 3 starts at bit 12: byte 1, shifted right by 8 - 4 - 4 = 0 and masked with
  // 15, which is the low half of that byte.
  const std::uint32_t bit = X * Bits;
  return (static_cast<std::uint32_t>(Row[bit / 8]) >> (8 - Bits - bit % 8)) & ((1u << Bits) - 1);
}
}  // namespace

bool TDIB::LoadFromPackedDIB(const std::uint8_t* Data, std::size_t Size) { return Load(Data, Size, 0); }

bool TDIB::LoadFromBitmapFile(const std::uint8_t* Data, std::size_t Size) {
  constexpr std::size_t fileHeader = 14;
  if (Data == nullptr || Size < fileHeader || Data[0] != 'B' || Data[1] != 'M') return false;
  // The offset counts from the start of the file, but Load's data begin 14 bytes later, so an
  // offset of 54 is passed on as 40.
  const std::uint32_t offset = Le32(Data + 10);
  if (offset < fileHeader) return false;
  return Load(Data + fileHeader, Size - fileHeader, offset - fileHeader);
}

// C stdio rather than a file stream: a stream brings the C++ library's whole
// locale machinery into every program that links this reader.
bool TDIB::LoadFromFile(const char* Path) {
  if (Path == nullptr) return false;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(Path, "rb"), &std::fclose);
  if (!in) return false;
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, in.get());
    data.insert(data.end(), chunk, chunk + n);
    // A short read is either the end or an error; ferror tells them apart after the loop. An empty
    // file gives no data and is refused for its size.
    if (n < sizeof chunk) break;
  }
  if (std::ferror(in.get())) return false;
  return LoadFromBitmapFile(data.data(), data.size());
}

bool TDIB::Load(const std::uint8_t* Data, std::size_t Size, std::size_t PixelOffset) {
  if (Data == nullptr || Size < 40) return false;
  const std::uint32_t headerSize = Le32(Data);
  if (headerSize < 40 || headerSize > Size) return false;
  const auto width = static_cast<std::int32_t>(Le32(Data + 4));
  const auto height = static_cast<std::int32_t>(Le32(Data + 8));
  const std::uint16_t bits = Le16(Data + 14);
  const std::uint32_t compression = Le32(Data + 16);
  std::uint32_t used = Le32(Data + 32);
  // A negative height means that the top row is stored first. INT32_MIN has no positive
  // counterpart that FHeight could hold.
  if (width <= 0 || height == 0 || height == INT32_MIN || compression != 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  // A count of 0 stands for the full table, 16 entries at 4 bits.
  if (bits <= 8 && used == 0) used = 1u << bits;
  if (bits > 8) used = 0;
  if (used > 256) return false;
  const std::uint64_t absHeight = static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which take 4 words or
  // 16 bytes.
  const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
  const std::uint64_t paletteEnd = headerSize + static_cast<std::uint64_t>(used) * 4;
  // In a packed bitmap the pixels follow the colour table; a file names
  // where they start.
  const std::uint64_t pixels = PixelOffset != 0 ? PixelOffset : paletteEnd;
  // The sum cannot wrap: the largest rows times the largest height stay more than 2^33 below 2^64,
  // and the pixel start adds little more than 2^32.
  if (paletteEnd > Size || pixels < paletteEnd || pixels + stride * absHeight > Size) return false;
  FWidth = width;
  FHeight = height < 0 ? -height : height;
  FTopDown = height < 0;
  FBitCount = bits;
  FPalette.clear();
  // Entries are stored blue, green, red and a fourth byte, so the little-endian read gives
  // 0x00RRGGBB once the mask has cleared the top.
  for (std::uint32_t i = 0; i < used; ++i) FPalette.push_back(Le32(Data + headerSize + i * 4) & 0xFFFFFFu);
  FBits.assign(Data + pixels, Data + pixels + stride * absHeight);
  return true;
}


TPictureGraphic TDIB::Graphic() const {
  TPictureGraphic g;
  if (FWidth <= 0 || FHeight <= 0) return g;
  const std::size_t stride = ((static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FBitCount) + 31) / 32) * 4;
  if (FBits.size() < stride * static_cast<std::size_t>(FHeight)) return g;
  g.Width = FWidth;
  g.Height = FHeight;
  g.Pixels.resize(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight));
  for (int y = 0; y < FHeight; ++y) {
    const std::uint8_t* row = FBits.data() + stride * static_cast<std::size_t>(FTopDown ? y : FHeight - 1 - y);
    std::uint32_t* out = g.Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(FWidth);
    for (int x = 0; x < FWidth; ++x) {
      std::uint32_t rgb = 0;
      switch (FBitCount) {
        case 1:
        case 4:
        case 8: {
          const std::uint32_t index = PaletteIndex(row, static_cast<std::uint32_t>(FBitCount), static_cast<std::uint32_t>(x));
          // A table may be shorter than the depth allows; an index behind its end gives black.
          rgb = index < FPalette.size() ? FPalette[index] : 0;
          break;
        }
        case 16: {  // 5-5-5
          const std::uint32_t v = row[2 * x] | (static_cast<std::uint32_t>(row[2 * x + 1]) << 8);
          const std::uint32_t r = (v >> 10) & 31, gr = (v >> 5) & 31, b = v & 31;
          // The top bits are repeated below, so that 5 bits fill the range of 8: 31 becomes 255,
          // 16 becomes 132 and 0 stays 0.
          rgb = ((r << 3 | r >> 2) << 16) | ((gr << 3 | gr >> 2) << 8) | (b << 3 | b >> 2);
          break;
        }
        case 24:
          rgb = row[3 * x] | (static_cast<std::uint32_t>(row[3 * x + 1]) << 8) |
                (static_cast<std::uint32_t>(row[3 * x + 2]) << 16);
          break;
        case 32:
          rgb = (row[4 * x] | (static_cast<std::uint32_t>(row[4 * x + 1]) << 8) |
                 (static_cast<std::uint32_t>(row[4 * x + 2]) << 16));
          break;
        default: break;
      }
      out[x] = rgb;
    }
  }
  return g;
}
