// The checked size arithmetic of pixel memory: rows padded as asked, and
// nothing where a product would wrap, where the pitch leaves 32 bits or
// where the whole passes its limit (the sizes that compositors and windows
// can send).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/CheckedSize.h"

namespace {

struct TSizeCase {
  const char* Name;
  int64_t W, H;
  int32_t BitCount;
  int64_t Align, Padding;
  uint64_t Limit;
  bool Fits;
  int32_t Pitch;
  size_t Bytes;
};

void PrintTo(const TSizeCase& C, std::ostream* Out) { *Out << C.Name; }

class PixelMemory : public testing::TestWithParam<TSizeCase> {};

TEST_P(PixelMemory, SizesOrRefuses) {
  const TSizeCase& c = GetParam();
  const std::optional<TPixelMemorySize> size = PixelMemorySize(c.W, c.H, c.BitCount, c.Align, c.Padding, c.Limit);
  ASSERT_EQ(size.has_value(), c.Fits);
  if (!c.Fits) return;
  EXPECT_EQ(size->Pitch, c.Pitch);
  EXPECT_EQ(size->Bytes, c.Bytes);
}

constexpr uint64_t NoLimit = std::numeric_limits<int64_t>::max();
constexpr uint64_t Pool = 0x7FFFFFFF / 2;  // two buffers in one pool of a signed 32-bit size

INSTANTIATE_TEST_SUITE_P(
    Cases, PixelMemory,
    testing::Values(
        TSizeCase{"Rgb32", 640, 480, 32, 4, 0, NoLimit, true, 2560, 2560 * 480},
        TSizeCase{"Rgb24RowsRoundedUp", 3, 2, 24, 4, 0, NoLimit, true, 12, 24},
        TSizeCase{"FourBitsPerPixel", 3, 1, 4, 4, 0, NoLimit, true, 4, 4},
        TSizeCase{"Padding", 2, 2, 16, 4, 6, NoLimit, true, 10, 20},
        TSizeCase{"NoArea", 0, 0, 32, 4, 0, NoLimit, true, 0, 0},
        TSizeCase{"Negative", -1, 4, 32, 4, 0, NoLimit, false, 0, 0},
        TSizeCase{"HugeConfigure", 2144408873, 1075281416, 32, 4, 0, NoLimit, false, 0, 0},
        TSizeCase{"PitchBeyond32Bits", (int64_t{1} << 29) + 1, 1, 32, 4, 0, NoLimit, false, 0, 0},
        TSizeCase{"LargestPitch", 0x1FFFFFFF, 1, 32, 4, 0, NoLimit, true, 0x7FFFFFFC, 0x7FFFFFFC},
        TSizeCase{"BitsWrap", std::numeric_limits<int64_t>::max() / 2, 1, 32, 4, 0, NoLimit, false, 0, 0},
        TSizeCase{"WholeWraps", 0x1FFFFFFF, std::numeric_limits<int64_t>::max() / 4, 32, 4, 0, NoLimit, false, 0, 0},
        TSizeCase{"PoolOfTwoAtItsLimit", 16383, 16384, 32, 4, 0, Pool, true, 65532, size_t{65532} * 16384},
        TSizeCase{"PoolOfTwoTooLarge", 16384, 16384, 32, 4, 0, Pool, false, 0, 0},
        TSizeCase{"BadAlignment", 4, 4, 32, 3, 0, NoLimit, false, 0, 0},
        TSizeCase{"BadBitCount", 4, 4, 0, 4, 0, NoLimit, false, 0, 0},
        // Beyond what the address space can hold: on 32 bits, past size_t.
        TSizeCase{"BeyondTheAddressSpace", 0x1FFFFFFF, 3, 32, 4, 0, NoLimit, sizeof(size_t) > 4, 0x7FFFFFFC,
                  static_cast<size_t>(uint64_t{0x7FFFFFFC} * 3)}),
    [](const testing::TestParamInfo<TSizeCase>& i) { return std::string(i.param.Name); });

TEST(CheckedProduct, NothingWhenItWraps) {
  EXPECT_EQ(CheckedProduct<int32_t>(46340, 46340), 2147395600);
  EXPECT_EQ(CheckedProduct<int32_t>(46341, 46341), std::nullopt);
  EXPECT_EQ(CheckedProduct<int32_t>(1000, 1 << 30), std::nullopt);
  EXPECT_EQ(CheckedProduct<int32_t>(-2, 1 << 30), std::numeric_limits<int32_t>::min());
  constexpr size_t half = std::numeric_limits<size_t>::max() / 2 + 1;
  EXPECT_EQ(CheckedProduct<size_t>(half, 2), std::nullopt);
  EXPECT_EQ(CheckedProduct<size_t>(half, 1), half);
}

}  // namespace
