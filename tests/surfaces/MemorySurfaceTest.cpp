// The memory surface's fill, which every frame of the tools and tests
// clears with: every pixel of every format and memory layout gets the raw
// value, and no byte beyond the rows' pixels changes.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "surfaces/MemorySurface.h"

namespace {

struct TFillCase {
  const char* Name;
  TMemoryFormat Format;
  int32_t W, H;
  TMemorySurface::TOptions Options;
  uint32_t Pixel;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case prints its name
// instead of a raw byte dump of the struct.
void PrintTo(const TFillCase& c, std::ostream* os) { *os << c.Name; }

class MemorySurfaceFill : public testing::TestWithParam<TFillCase> {};

TEST_P(MemorySurfaceFill, SetsEveryPixelAndNothingElse) {
  const TFillCase& c = GetParam();
  TMemorySurface s(c.W, c.H, c.Format, c.Options);
  // A bottom-up surface reports a negative pitch and Bits() at the highest row in memory. Flipping
  // the sign and stepping back H - 1 rows gives the lowest address, 6 pitches down for the 7-row
  // case, so one forward range covers both layouts.
  const int32_t pitch = c.Options.BottomUp ? -s.Pitch() : s.Pitch();
  uint8_t* low = c.Options.BottomUp ? s.Bits() - static_cast<ptrdiff_t>(c.H - 1) * pitch : s.Bits();
  // The non-zero pattern goes over pixels and padding alike, so a stray write of zeros into the
  // padding shows up too.
  std::memset(low, 0xA5, static_cast<size_t>(pitch) * static_cast<size_t>(c.H));
  const std::vector<uint8_t> before(low, low + static_cast<ptrdiff_t>(pitch) * c.H);
  ASSERT_TRUE(s.Fill(c.Pixel));
  for (int32_t y = 0; y < c.H; ++y)
    for (int32_t x = 0; x < c.W; ++x) ASSERT_EQ(s.RawPixel(x, y), c.Pixel) << x << "," << y;
  // The padding of every row, beyond its pixels' bytes, stays.
  const int32_t rowBytes = (c.W * c.Format.BitCount + 7) / 8;
  // Rows are counted here by address, not from the top. With 7 pixels of 4 bits, rowBytes is (28 +
  // 7) / 8 = 4, so the spare half of the fourth byte is not checked.
  for (int32_t row = 0; row < c.H; ++row)
    for (int32_t b = rowBytes; b < pitch; ++b)
      ASSERT_EQ(low[static_cast<size_t>(row) * static_cast<size_t>(pitch) + static_cast<size_t>(b)],
                before[static_cast<size_t>(row) * static_cast<size_t>(pitch) + static_cast<size_t>(b)])
          << "row " << row << " byte " << b;
}

TMemoryFormat Indexed4() {
  TMemoryFormat f = TMemoryFormat::Indexed8();
  f.BitCount = 4;
  return f;
}

// The lambda turns Name into the test's suffix, so names must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, MemorySurfaceFill,
    testing::Values(TFillCase{"RGB32", TMemoryFormat::RGB32(), 37, 5, {}, 0x00123456},
                    TFillCase{"RGB24Padded", TMemoryFormat::RGB24(), 33, 6, {false, 5}, 0x00ABCDEF},
                    TFillCase{"RGB565BottomUp", TMemoryFormat::RGB565(), 31, 7, {true, 2}, 0xF81F},
                    TFillCase{"Indexed8", TMemoryFormat::Indexed8(), 13, 4, {false, 3}, 0xE3},
                    TFillCase{"Indexed4OddWidth", Indexed4(), 7, 3, {}, 0x9},
                    TFillCase{"OneRow", TMemoryFormat::RGB32(), 9, 1, {}, 0xFFFFFFFF},
                    TFillCase{"OneColumn", TMemoryFormat::RGB24(), 1, 9, {true, 0}, 0x010203}),
    [](const testing::TestParamInfo<TFillCase>& i) { return std::string(i.param.Name); });

// A size whose rows or whole do not fit is refused when the surface is made:
// a pitch that wrapped to a few bytes would leave the fill writing far past
// the memory.
TEST(MemorySurfaceSize, RefusesSizesWhoseMemoryCannotBeCounted) {
  EXPECT_THROW(TMemorySurface((1 << 30) + 1, 1, TMemoryFormat::RGB32()), std::length_error);
  EXPECT_THROW(TMemorySurface(1 << 29, 1, TMemoryFormat::RGB32()), std::length_error);
  EXPECT_THROW(TMemorySurface(16, 16, TMemoryFormat::RGB32(), {false, 0x7FFFFFF0}), std::length_error);
  TMemorySurface empty(0, 0, TMemoryFormat::RGB32());
  EXPECT_TRUE(empty.Fill(0x123456));
}

}  // namespace
