// Render surfaces and pixel formats: channel analysis, surface records, format
// comparison and the pixel rules (read, write, widen, narrow).
#include <climits>
#include <cstring>

#include "tests/render/RenderTestSupport.h"

using namespace rtest;

namespace {

// One value with the expected results of HighestBit, LowestBit and CountBits, in that order. Bit
// positions count from 0 at the low end.
struct TBitCase {
  uint32_t Value;
  uint32_t Highest, Lowest, Count;
};

// Zero has no set bit and is expected to give 0 for the highest, 31 for the lowest and 0 for the
// count. 0x258 has bits 9, 6, 4 and 3 set, hence 9, 3 and 4.
const TBitCase BitCases[] = {
    {0x00000000u, 0, 31, 0},   {0x00000001u, 0, 0, 1},   {0x00000002u, 1, 1, 1},
    {0x00000003u, 1, 0, 2},    {0x00000258u, 9, 3, 4},   // 600
    {0x000000ADu, 7, 0, 5},    // 173
    {0x00000708u, 10, 3, 4},   // 1800
    {0x0000F800u, 15, 11, 5},  {0x000007E0u, 10, 5, 6},  {0x40000000u, 30, 30, 1},
    // Bit 31 counts for HighestBit and CountBits but not for LowestBit.
    {0x80000000u, 31, 31, 1},  {0xC0000000u, 31, 30, 2}, {0xFFFFFFFFu, 31, 0, 32},
    {0x80000001u, 31, 0, 2},
};

TEST(RenderChannelAnalysis, HighestLowestAndCountBits) {
  for (const TBitCase& c : BitCases) {
    SCOPED_TRACE(testing::Message() << std::hex << "value " << c.Value);
    EXPECT_EQ(HighestBit(c.Value), c.Highest);
    EXPECT_EQ(LowestBit(c.Value), c.Lowest);
    EXPECT_EQ(CountBits(c.Value), c.Count);
  }
}

// Shift and Loss place a channel's top bit at bit 7 of a byte. The RGB rows follow lowest bit +
// bit count - 8: a result of zero or more is the shift, a negative one becomes the loss. 5-6-5 red
// gives 11 + 5 - 8 = 8, and 5-bit blue gives 0 + 5 - 8 = -3, a loss of 3.
struct TChannelCase {
  const char* What;
  uint32_t Mask;
  bool Indexed;
  int32_t BitCount, Shift, Loss;
};

// An empty mask follows the same sum, 31 + 0 - 8 = 23, with 31 being LowestBit of zero. Index
// channels are not scaled to a byte: their shift is simply the lowest bit, so 0xF0 gives 4 with no
// loss.
const TChannelCase ChannelCases[] = {
    {"5-6-5 red", 0xF800, false, 5, 8, 0},
    {"5-6-5 green", 0x07E0, false, 6, 3, 0},
    {"5-6-5 blue", 0x001F, false, 5, 0, 3},
    {"5-5-5 red", 0x7C00, false, 5, 7, 0},
    {"5-5-5 green", 0x03E0, false, 5, 2, 0},
    {"5-5-5 blue", 0x001F, false, 5, 0, 3},
    {"8-8-8 red", 0xFF0000, false, 8, 16, 0},
    {"8-8-8 green", 0x00FF00, false, 8, 8, 0},
    {"8-8-8 blue", 0x0000FF, false, 8, 0, 0},
    {"8-bit alpha on top", 0xFF000000u, false, 8, 24, 0},
    {"10-bit channel", 0x3FF00000, false, 10, 22, 0},
    {"2-bit channel", 0x00000003, false, 2, 0, 6},
    {"bit 31 alone", 0x80000000u, false, 1, 24, 0},
    {"no channel", 0, false, 0, 23, 0},
    {"8-bit index", 0xFF, true, 8, 0, 0},
    {"high nibble index", 0xF0, true, 4, 4, 0},
    {"index above bit 8", 0xFF00, true, 8, 8, 0},
};

TEST(RenderChannelAnalysis, MakeChannelExamples) {
  for (const TChannelCase& c : ChannelCases) {
    SCOPED_TRACE(c.What);
    const TRenderChannel ch = MakeChannel(c.Mask, c.Indexed);
    EXPECT_EQ(ch.Mask, c.Mask);
    EXPECT_EQ(ch.BitCount, c.BitCount);
    EXPECT_EQ(ch.Shift, c.Shift);
    EXPECT_EQ(ch.Loss, c.Loss);
  }
}

// Fills the record with rubbish first: the make operations zero it as a whole.
TRenderSurface Dirty() {
  // The 0xCD fill makes a field that the make operation forgot stand out. With a fresh stack
  // record it might happen to be zero and pass.
  TRenderSurface s;
  std::memset(static_cast<void*>(&s), 0xCD, sizeof s);
  return s;
}

// Walks the palette as one flat run of bytes. fromByte is an offset in bytes and not an entry
// number, so a caller can skip the part that channel slots overlay.
bool PaletteIsZeroFrom(const TRenderSurface& s, size_t fromByte) {
  const uint8_t* p = &s.Palette[0][0];
  for (size_t i = fromByte; i < sizeof s.Palette; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST(RenderSurfaceRecord, SizesMasksAndPitchOfTheLogo) {
  uint8_t pixels[4];
  // The same surface is made top-down and bottom-up. The sign must survive in Pitch, while
  // PitchBits comes from the magnitude: 1800 has its highest bit at 10 either way.
  for (const int32_t pitch : {1800, -1800}) {
    SCOPED_TRACE(pitch);
    TRenderSurface s = Dirty();
    MakeRGBSurface(s, 600, 173, 24, pixels, pitch, 0xFF0000, 0xFF00, 0xFF, 0);
    EXPECT_EQ(s.Kind, skRGB);
    EXPECT_EQ(s.Width, 600);
    EXPECT_EQ(s.Height, 173);
    EXPECT_EQ(s.WidthBits, 9);
    EXPECT_EQ(s.HeightBits, 7);
    EXPECT_EQ(s.WidthPow2, 512);
    EXPECT_EQ(s.HeightPow2, 128);
    // The two masks are built differently. The width mask is Width - 1 = 599, the height mask is
    // the power of two less one, 128 - 1 = 127.
    EXPECT_EQ(s.WidthMask, 599);
    EXPECT_EQ(s.HeightMask, 127);
    EXPECT_EQ(s.BitCount, 24);
    EXPECT_EQ(s.Bits, pixels);
    EXPECT_EQ(s.Pitch, pitch);
    EXPECT_EQ(s.PitchBits, 10);
    EXPECT_EQ(s.RedChannel().Shift, 16);
    EXPECT_EQ(s.GreenChannel().Shift, 8);
    EXPECT_EQ(s.BlueChannel().Mask, 0xFFu);
    EXPECT_EQ(s.AlphaChannel().Mask, 0u);
    EXPECT_EQ(s.AlphaChannel().Shift, 23);
    // Slots 2 and 3 overlay the first 32 bytes of the palette; the rest is zero.
    EXPECT_TRUE(PaletteIsZeroFrom(s, 2 * sizeof(TRenderChannel)));
    EXPECT_EQ(SurfaceChannels(s), chsRGB);
  }
}

TEST(RenderSurfaceRecord, TinyAndDegenerateSizes) {
  TRenderSurface s;
  MakeRGBSurface(s, 1, 1, 32, nullptr, 4, 0, 0, 0, 0);
  EXPECT_EQ(s.WidthBits, 0);
  EXPECT_EQ(s.WidthPow2, 1);
  EXPECT_EQ(s.WidthMask, 0);
  EXPECT_EQ(s.HeightMask, 0);
  EXPECT_EQ(s.PitchBits, 2);
  // With zero sizes the bit counts are 0. The width mask is 0 - 1 = -1, while the height mask is 0
  // because the power of two for zero bits is 1.
  MakeRGBSurface(s, 0, 0, 32, nullptr, 0, 0, 0, 0, 0);
  EXPECT_EQ(s.WidthBits, 0);
  EXPECT_EQ(s.WidthMask, -1);
  EXPECT_EQ(s.HeightMask, 0);
  EXPECT_EQ(s.PitchBits, 0);
  EXPECT_EQ(SurfaceChannels(s), chsNone);
  // Any values at all: the record is filled without undefined behaviour.
  for (const int32_t v : {INT_MIN, -1, INT_MAX}) {
    MakeRGBSurface(s, v, v, v, nullptr, v, 0xFFFFFFFFu, 0x80000000u, 1, 0);
    MakeIndexedSurface(s, v, v, v, nullptr, v, 0xFFFFFFFFu, 0x80000000u);
    // PitchBits is the highest bit of the magnitude: 1 gives 0, INT_MAX gives 30, and INT_MIN
    // gives 31, since its magnitude 0x80000000 does not fit a signed 32-bit value and has to be
    // formed unsigned.
    EXPECT_EQ(s.PitchBits, v == -1 ? 0 : v == INT_MAX ? 30 : 31);
  }
}

TEST(RenderSurfaceRecord, EightBitIndexed) {
  uint8_t pixels[16];
  TRenderSurface s = Dirty();
  MakeIndexedSurface(s, 4, 4, 8, pixels, 4, 0xFF, 0);
  EXPECT_EQ(s.Kind, skIndexed);
  EXPECT_EQ(s.IndexChannel().Mask, 0xFFu);
  EXPECT_EQ(s.IndexChannel().Shift, 0);
  EXPECT_EQ(s.IndexChannel().Loss, 0);
  EXPECT_EQ(s.AlphaChannel().Mask, 0u);
  // One index mask counts as all three colour channels, because the palette supplies red, green
  // and blue together.
  EXPECT_EQ(SurfaceChannels(s), chsRGB);
  // The palette stays zero, so channel slots 2 and 3 read as mask 0.
  EXPECT_TRUE(PaletteIsZeroFrom(s, 0));
  EXPECT_EQ(s.Channel(2).Mask, 0u);
  EXPECT_EQ(s.Channel(3).Mask, 0u);

  MakeIndexedSurface(s, 4, 4, 16, pixels, 8, 0x00FF, 0xFF00);
  EXPECT_EQ(SurfaceChannels(s), chsRGBA);
  // Without an index mask the colours drop out and alpha alone is left.
  MakeIndexedSurface(s, 4, 4, 8, pixels, 4, 0, 0xF0);
  EXPECT_EQ(SurfaceChannels(s), chsAlpha);
}

TEST(RenderSurfaceRecord, SurfaceChannelsOfRGBFormats) {
  TRenderSurface s;
  MakeRGBSurface(s, 1, 1, 32, nullptr, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
  EXPECT_EQ(SurfaceChannels(s), chsRGBA);
  // Each RGB mask that is not zero contributes its own channel flag, so a format may hold any mix
  // of channels.
  MakeRGBSurface(s, 1, 1, 16, nullptr, 2, 0, 0x07E0, 0, 0);
  EXPECT_EQ(SurfaceChannels(s), chsGreen);
  MakeRGBSurface(s, 1, 1, 16, nullptr, 2, 0, 0, 0x1F, 0x8000);
  EXPECT_EQ(SurfaceChannels(s), chsBlue | chsAlpha);
}

struct TFormat {
  bool Indexed;
  int32_t BitCount;
  uint32_t M0, M1, M2, M3;  // indexed: index and alpha mask
};

// Builds an 8 by 8 surface with no pixel memory, which is enough as long as no pixel is read or
// written. The pitch is 8 pixels of BitCount bits in bytes, so 24 bits give 24.
TRenderSurface Make(const TFormat& f) {
  TRenderSurface s;
  if (f.Indexed)
    MakeIndexedSurface(s, 8, 8, f.BitCount, nullptr, 8 * f.BitCount / 8, f.M0, f.M1);
  else
    MakeRGBSurface(s, 8, 8, f.BitCount, nullptr, 8 * f.BitCount / 8, f.M0, f.M1, f.M2, f.M3);
  return s;
}

// Depth does not count, so 24 and 32-bit surfaces with equal masks match, as do 4 and 8-bit
// indexed ones. The surface kind does count: an RGB record with the masks of an indexed one is
// still a different format.
TEST(RenderSurfaceRecord, SameFormatComparesMasksOnly) {
  const TFormat rgb24{false, 24, 0xFF0000, 0xFF00, 0xFF, 0};
  const TFormat rgb32{false, 32, 0xFF0000, 0xFF00, 0xFF, 0};
  const TFormat argb32{false, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
  const TFormat bgr32{false, 32, 0xFF, 0xFF00, 0xFF0000, 0};
  const TFormat rgb565{false, 16, 0xF800, 0x07E0, 0x001F, 0};
  const TFormat rgb555{false, 16, 0x7C00, 0x03E0, 0x001F, 0};
  const TFormat index8{true, 8, 0xFF, 0, 0, 0};
  const TFormat index4{true, 4, 0x0F, 0, 0, 0};
  const TFormat index8low{true, 8, 0x0F, 0, 0, 0};
  const TFormat index16alpha{true, 16, 0x00FF, 0xFF00, 0, 0};
  // An "RGB" format whose masks happen to equal an indexed one's slots.
  const TFormat rgbLikeIndex{false, 8, 0xFF, 0, 0, 0};
  struct {
    TFormat A, B;
    bool Same;
  } cases[] = {
      {rgb24, rgb32, true},      {rgb32, rgb24, true},      {rgb32, rgb32, true},
      {rgb32, argb32, false},    {argb32, rgb32, false},    {rgb32, bgr32, false},
      {rgb565, rgb555, false},   {rgb565, rgb565, true},    {index8, index8, true},
      {index8low, index4, true}, {index8, index8low, false}, {index8, index16alpha, false},
      {index8, rgbLikeIndex, false}, {rgbLikeIndex, index8, false}, {index8, rgb32, false},
      {rgb32, index8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.A.M0 << "/" << c.A.BitCount << " vs " << c.B.M0 << "/"
                                    << c.B.BitCount);
    EXPECT_EQ(SameFormat(Make(c.A), Make(c.B)), c.Same);
  }
  // A record of no known kind is never the same format as anything.
  TRenderSurface odd = Make(rgb32);
  // Even compared with itself such a record does not match, so a caller cannot take equal contents
  // as a sign of a usable format.
  odd.Kind = 7;
  EXPECT_FALSE(SameFormat(odd, odd));
  EXPECT_FALSE(SameFormat(Make(rgb32), odd));
  EXPECT_EQ(SurfaceChannels(odd), chsNone);
}

// --- pixel rules -------------------------------------------------------------

TEST(RenderPixelRules, ReadAndWriteByDepth) {
  uint8_t mem[8];
  std::memset(mem, 0xEE, sizeof mem);
  // Only the low 24 bits are stored, lowest byte first. The 0x12 on top is dropped and the 0xEE
  // already in the fourth byte stays.
  WritePixel(mem, 24, 0x12ABCDEF);
  EXPECT_EQ(mem[0], 0xEF);
  EXPECT_EQ(mem[1], 0xCD);
  EXPECT_EQ(mem[2], 0xAB);
  EXPECT_EQ(mem[3], 0xEE) << "24-bit write touched the fourth byte";
  EXPECT_EQ(ReadPixel(mem, 24), 0x00ABCDEFu);
  EXPECT_EQ(ReadPixel(mem, 8), 0xEFu);
  EXPECT_EQ(ReadPixel(mem, 16), 0xCDEFu);
  EXPECT_EQ(ReadPixel(mem, 32), 0xEEABCDEFu);
  // A 16-bit write replaces the two low bytes and leaves AB and EE above them. The upper half of
  // the value, 0xFFFF, is ignored.
  WritePixel(mem, 16, 0xFFFF1234);
  EXPECT_EQ(ReadPixel(mem, 32), 0xEEAB1234u);
  WritePixel(mem, 8, 0x777);
  EXPECT_EQ(ReadPixel(mem, 32), 0xEEAB1277u);
  // Other depths are neither read nor written.
  for (const int32_t bits : {0, 1, 4, 12, 15, 64, -8}) {
    // The value written is 0 over bytes that are not zero, so a write at one of these depths would
    // show in the 32-bit read after the loop.
    WritePixel(mem, bits, 0);
    EXPECT_EQ(ReadPixel(mem, bits), 0u);
  }
  EXPECT_EQ(ReadPixel(mem, 32), 0xEEAB1277u);
}

TEST(RenderPixelRules, SubBytePixelsLeftmostInTheHighBits) {
  const uint8_t row1[2] = {0xB2, 0x01};  // 1011 0010, 0000 0001
  TRenderSurface s;
  // The cast is needed because a surface takes a writable pointer. The rows are only read here.
  MakeIndexedSurface(s, 16, 1, 1, const_cast<uint8_t*>(row1), 2, 1, 0);
  const uint32_t bits1[16] = {1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(ReadTexel(s, x, 0), bits1[x]) << "1-bit column " << x;

  const uint8_t row2[1] = {0xE4};  // 11 10 01 00
  MakeIndexedSurface(s, 4, 1, 2, const_cast<uint8_t*>(row2), 1, 3, 0);
  // 0xE4 holds 3, 2, 1, 0 from its high bits down, so column x reads 3 - x.
  for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(ReadTexel(s, x, 0), 3 - x) << "2-bit column " << x;

  const uint8_t row4[2][2] = {{0xA5, 0x3C}, {0x01, 0xF0}};
  MakeIndexedSurface(s, 4, 2, 4, const_cast<uint8_t*>(&row4[0][0]), 2, 15, 0);
  EXPECT_EQ(ReadTexel(s, 0, 0), 0xAu);
  EXPECT_EQ(ReadTexel(s, 1, 0), 0x5u);
  EXPECT_EQ(ReadTexel(s, 2, 0), 0x3u);
  EXPECT_EQ(ReadTexel(s, 3, 0), 0xCu);
  // The second row starts one pitch, 2 bytes, further on. Column 1 is the low half of 0x01, and
  // column 2 is the high half of 0xF0.
  EXPECT_EQ(ReadTexel(s, 1, 1), 0x1u);
  EXPECT_EQ(ReadTexel(s, 2, 1), 0xFu);

  const uint8_t row24[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  MakeRGBSurface(s, 2, 1, 24, const_cast<uint8_t*>(row24), 6, 0xFF0000, 0xFF00, 0xFF, 0);
  EXPECT_EQ(ReadTexel(s, 1, 0), 0x060504u);
}

TEST(RenderPixelRules, Widen565KeepsLowBytesAndFillsMissingFromDefault) {
  TRenderSurface s;
  MakeRGBSurface(s, 1, 1, 16, nullptr, 2, 0xF800, 0x07E0, 0x001F, 0);
  const TRenderColor def = Color(0x0102, 0x0304, 0x0506, 0x4455);
  TRenderColor c = Color(0x1234, 0x5678, 0x9ABC, 0xDEF0);
  // The widened channel replaces the high byte of its lane and the old low byte stays. Five red
  // bits of ones give 0xF8 over 0x34, so 0xF834. The empty low bits are not filled with copies of
  // the high ones.
  WidenPixel(s, 0xFFFF, chsRGBA, def, c);
  EXPECT_EQ(c.W[0], 0xF834);  // 248
  EXPECT_EQ(c.W[1], 0xFC78);  // 252
  EXPECT_EQ(c.W[2], 0xF8BC);  // 248
  EXPECT_EQ(c.W[3], 0x4455) << "a channel the format lacks takes the whole default lane";

  c = Color(0x1234, 0x5678, 0x9ABC, 0xDEF0);
  // The top five bits of 0xCB26 are 25, and 25 << 3 = 0xC8; the low five are 6, and 6 << 3 = 0x30.
  // Green and alpha were not asked for, so their lanes are left alone.
  WidenPixel(s, 0xCB26, chsRed | chsBlue, def, c);
  EXPECT_EQ(ColorText(c), ColorText(Color(0xC834, 0x5678, 0x30BC, 0xDEF0)));
}

TEST(RenderPixelRules, Narrow565Examples) {
  TRenderSurface s;
  MakeRGBSurface(s, 1, 1, 16, nullptr, 2, 0xF800, 0x07E0, 0x001F, 0);
  EXPECT_EQ(NarrowPixel(s, Gray(0xFFFF), chsRGB), 0xFFFFu);
  // Each lane gives its high byte, cut to the channel's width: 200 becomes 0xC800, 100 becomes 25
  // << 5 = 0x0320 and 50 becomes 6. Together that is 0xCB26. The low bytes do not round up, and
  // alpha has no place to go.
  EXPECT_EQ(NarrowPixel(s, Color(200 << 8 | 0xFF, 100 << 8, 50 << 8 | 0x80, 0xFFFF), chsRGBA), 0xCB26u);
  EXPECT_EQ(NarrowPixel(s, Color(200 << 8, 100 << 8, 50 << 8, 0), chsRed), 0xC800u);
  EXPECT_EQ(NarrowPixel(s, Gray(0xFFFF), chsNone), 0u);
  // 5-5-5 and 8-8-8 with alpha.
  MakeRGBSurface(s, 1, 1, 16, nullptr, 2, 0x7C00, 0x03E0, 0x001F, 0x8000);
  // Red fills 0x7C00, green 0x08 keeps a single bit at 0x0020, and the top bit of alpha lands in
  // 0x8000, which adds up to 0xFC20.
  EXPECT_EQ(NarrowPixel(s, Color(0xFF00, 0x0800, 0x0000, 0x8000), chsRGBA), 0xFC20u);
  MakeRGBSurface(s, 1, 1, 32, nullptr, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
  EXPECT_EQ(NarrowPixel(s, Color(0x1122, 0x3344, 0x5566, 0x7788), chsRGBA), 0x77113355u);
}

TEST(RenderPixelRules, IndexedWidenUsesThePaletteAndNarrowGivesTheRedLane) {
  TRenderSurface s;
  MakeIndexedSurface(s, 1, 1, 8, nullptr, 1, 0xFF, 0);
  for (const uint16_t red : {0x0000, 0x9A00, 0x9AFF, 0xFF00})
    EXPECT_EQ(NarrowPixel(s, Color(red, 0x1234, 0x5678, 0xFFFF), chsRGBA), static_cast<uint32_t>(red >> 8));
  // A 4-bit index keeps the red value masked to the index width.
  MakeIndexedSurface(s, 1, 1, 4, nullptr, 1, 0x0F, 0);
  // No palette search takes place: the high byte of red is the index itself, here 0x9A & 0x0F =
  // 0x0A.
  EXPECT_EQ(NarrowPixel(s, Color(0x9A00, 0, 0, 0), chsRGB), 0x0Au);

  MakeIndexedSurface(s, 1, 1, 8, nullptr, 1, 0xFF, 0);
  s.Palette[7][0] = 10;
  s.Palette[7][1] = 20;
  s.Palette[7][2] = 30;
  s.Palette[7][3] = 40;
  const TRenderColor def = Color(0x0101, 0x0202, 0x0303, 0x0404);
  TRenderColor c = Color(0x1111, 0x2222, 0x3333, 0x4444);
  // Asking for green alone still writes all three colour lanes.
  WidenPixel(s, 7, chsGreen, def, c);
  EXPECT_EQ(ColorText(c), ColorText(Color(0x0A11, 0x1422, 0x1E33, 0x4444)));
  // The format has no alpha mask, so the lane takes the whole default, 0x0404. The 40 in the
  // palette entry's fourth byte is not used.
  WidenPixel(s, 7, chsAlpha, def, c);
  EXPECT_EQ(c.W[3], 0x0404);
  // Without an index mask the colour lanes come from the default.
  MakeIndexedSurface(s, 1, 1, 8, nullptr, 1, 0, 0xF0);
  c = Color(0x1111, 0x2222, 0x3333, 0x4444);
  // The alpha bits of 0xA7 under 0xF0 are 0xA0, which become the high byte over the old 0x44. The
  // colour lanes take their defaults whole, low bytes included.
  WidenPixel(s, 0xA7, chsRGBA, def, c);
  EXPECT_EQ(ColorText(c), ColorText(Color(0x0101, 0x0202, 0x0303, 0xA044)));
}

}  // namespace
