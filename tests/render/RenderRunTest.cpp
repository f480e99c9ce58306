// Compiled routines at work: the blend arithmetic, colour keys, wrapping,
// stepping, destination depths and the run count, each for both backends and
// with the packed forms on and off.
#include <climits>
#include <fstream>
#include <sstream>

#include "tests/render/RenderTestSupport.h"
#include "tests/support/RegisterCanary.h"

#if defined(_WIN32)
#include <windows.h>
#undef RGB  // the system's colour macro; TBuffer::RGB is meant here
#endif

using namespace rtest;

namespace {

// The usual order in these tests is Reset, destination, stage settings, Compile, then the start
// positions (U, V, DestX, DestY), then Run. Settings made between Reset and Compile go into the
// routine, so a test that changes one afterwards compiles again or expects no effect.
class RenderRun : public BackendTest {
 protected:
  // Draw tree over a one-row 32-bit texture of the given texels.
  void CompileDraw(TBuffer& dest, TBuffer& tex, TRenderBlendMode mode, bool keyed, uint32_t key, int32_t alpha) {
    // Reset also clears the destination and the texture stage's surface, so both are set again
    // before every Compile. The machine holds pointers into dest and tex, so the caller has to
    // keep both buffers alive until its last Run.
    M->Reset();
    M->Destination = &dest.S;
    DrawStage(M->TextureStages[0], &tex.S, keyed, key, alpha);
    M->Compile(DrawTree(*M, mode));
    ExpectCompiled();
  }
};

// --- blend arithmetic -----------------------------------------------------------

struct TAlphaCase {
  int32_t Alpha;
  // Fill bytes: T goes into every byte of the texture, P into every byte of the destination before
  // the run.
  uint8_t T, P;
  // Two results per case because red and green are blended as a pair and blue alone, with
  // different rounding. The pair is (T*a + P*(255-a)) >> 8, so 200 over 100 at 128 gives 38300 >>
  // 8 = 149. Blue is P + ((T-P)*a >> 8), so 100 + 50 = 150.
  uint8_t RedGreen, Blue;
};

TEST_P(RenderRun, AlphaBlendOfTheDrawTree) {
  // The extremes show the rounding. With a=1, T=0, P=255 the pair is 255*254 >> 8 = 253, while
  // blue is 255 + (-255 >> 8) = 254, because the shift of a negative difference rounds down to -1.
  // Alpha 255 does not reproduce the texel in full either: 255*255 >> 8 is 254.
  const TAlphaCase cases[] = {
      {128, 200, 100, 149, 150}, {128, 255, 255, 254, 255}, {1, 0, 255, 253, 254},
      {254, 0, 255, 0, 1},       {254, 255, 0, 253, 253},   {0, 255, 17, 16, 17},
      {255, 0, 255, 0, 0},       {255, 255, 0, 254, 254},
  };
  for (const TAlphaCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "a=" << c.Alpha << " T=" << int(c.T) << " P=" << int(c.P));
    for (const bool wide : {false, true}) {
      TBuffer dest, tex;
      tex.XRGB32(2, 1, c.T);
      if (wide) {
        dest.XRGB32(2, 1, c.P);
      } else {
        dest.RGB(2, 1, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, c.P);
        // BGR texture into an RGB destination: widening and narrowing on both sides.
        tex.RGB(2, 1, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, c.T);
      }
      CompileDraw(dest, tex, bmAlphaBlend, false, 0, c.Alpha);
      M->Run(2);
      for (int x = 0; x < 2; ++x) {
        // Red has the mask 0xFF0000 in both destinations, and the lowest byte lies first in
        // memory, so byte 2 is red and byte 0 is blue.
        const uint8_t* p = dest.Pixels.At(x, 0, wide ? 4 : 3);
        EXPECT_EQ(p[2], c.RedGreen) << "red";
        EXPECT_EQ(p[1], c.RedGreen) << "green";
        EXPECT_EQ(p[0], c.Blue) << "blue";
        if (wide) {
          EXPECT_EQ(p[3], 0) << "the destination has no alpha: the top byte is written as 0";
        }
      }
    }
  }
}

// blend(mode, constant 1, constant 2) as the root over an ARGB destination,
// so that all four lanes are asked for; the root's slot is work slot 0.
struct TBlendCase {
  const char* What;
  TRenderBlendMode Mode;
  // The operands in the order NewBlendNode takes them. The order counts: subtract gives O1 - O2,
  // reverse subtract O2 - O1, and the modes by alpha take their factor from the alpha lane of O1.
  TRenderColor O1, O2;
  TRenderColor Slot;        // whole lanes of slot 0 afterwards, 8-bit form
  TRenderColor PackedSlot;  // and packed form (same as Slot for modes without one)
};

// Puts an 8-bit value into the high byte of a 16-bit lane and leaves the low byte 0, so 200
// becomes 0xC800.
constexpr uint16_t Hi8(int v) { return static_cast<uint16_t>(v << 8); }

TEST_P(RenderRun, BlendModeExamples) {
  // Every lane starts with a low byte of its own (AA, BB, CC, DD), so the comparison tells a write
  // of the high byte alone from a write of the whole lane: 200 + 100 saturates to 0xFFAA in the
  // 8-bit form but to 0xFFFF in the packed one.
  const TRenderColor start = Color(0x11AA, 0x22BB, 0x33CC, 0x44DD);
  // Some rows traced: modulate gives 10*200 >> 8 = 7 for blue and keeps the alpha 77 of O1; add
  // first by alpha gives 200 + (10*128 >> 8) = 205 = 0xCD for green; inverse alpha blend weighs O1
  // by 255 - 55 = 200 and O2 by 55. In the packed whole-lane product, 0xFFFF times 0x8000 has the
  // high half 0x7FFF, yet 0x7FFC is expected, with the two lowest bits 0.
  const TBlendCase cases[] = {
      {"add saturates", bmAdd, Gray(Hi8(200)), Gray(Hi8(100)), Color(0xFFAA, 0xFFBB, 0xFFCC, 0xFFDD), Gray(0xFFFF)},
      {"add below 255", bmAdd, Color(Hi8(1), Hi8(2), Hi8(3), Hi8(4)), Gray(Hi8(10)),
       Color(0x0BAA, 0x0CBB, 0x0DCC, 0x0EDD), Color(Hi8(11), Hi8(12), Hi8(13), Hi8(14))},
      // The 8-bit form adds high bytes only; the packed form whole lanes, with carry.
      {"add of fractions", bmAdd, Gray(0x80FF), Gray(0x0001), Color(0x80AA, 0x80BB, 0x80CC, 0x80DD), Gray(0x8100)},
      {"subtract saturates", bmSubtract, Gray(Hi8(100)), Gray(Hi8(200)), Color(0x00AA, 0x00BB, 0x00CC, 0x00DD),
       Gray(0)},
      {"reverse subtract", bmReverseSubtract, Gray(Hi8(100)), Gray(Hi8(200)), Color(0x64AA, 0x64BB, 0x64CC, 0x64DD),
       Gray(Hi8(100))},
      {"multiply 255 by 255", bmMultiply, Gray(0xFF00), Gray(0xFF00), Color(0xFEAA, 0xFEBB, 0xFECC, 0xFEDD),
       Gray(0xFE00)},
      {"multiply whole lanes", bmMultiply, Gray(0xFFFF), Gray(0x8000), Color(0x7FAA, 0x7FBB, 0x7FCC, 0x7FDD),
       Gray(0x7FFC)},
      // Pairs: both pairs asked for, so whole lanes are written.
      {"first by alpha", bmFirstByAlpha, Color(Hi8(255), Hi8(100), Hi8(2), Hi8(128)), Gray(0),
       Color(255 * 128, 100 * 128, 2 * 128, 128 * 128), Color(255 * 128, 100 * 128, 2 * 128, 128 * 128)},
      {"alpha blend", bmAlphaBlend, Color(Hi8(200), Hi8(200), Hi8(200), Hi8(128)), Gray(Hi8(100)),
       Color(200 * 128 + 100 * 127, 200 * 128 + 100 * 127, 200 * 128 + 100 * 127, 128 * 128 + 100 * 127),
       Color(200 * 128 + 100 * 127, 200 * 128 + 100 * 127, 200 * 128 + 100 * 127, 128 * 128 + 100 * 127)},
      {"inverse alpha blend", bmInverseAlphaBlend, Color(Hi8(200), Hi8(200), Hi8(200), Hi8(55)), Gray(Hi8(100)),
       Color(200 * 200 + 100 * 55, 200 * 200 + 100 * 55, 200 * 200 + 100 * 55, 55 * 200 + 100 * 55),
       Color(200 * 200 + 100 * 55, 200 * 200 + 100 * 55, 200 * 200 + 100 * 55, 55 * 200 + 100 * 55)},
      {"add first by alpha", bmAddFirstByAlpha, Color(Hi8(200), Hi8(10), Hi8(0), Hi8(128)), Gray(Hi8(200)),
       Color(0xFFAA, 0xCDBB, 0xC8CC, 0xFFDD), Color(0xFFAA, 0xCDBB, 0xC8CC, 0xFFDD)},
      {"subtract first by alpha", bmSubtractFirstByAlpha, Color(Hi8(200), Hi8(10), Hi8(0), Hi8(128)),
       Gray(Hi8(50)), Color(0x00AA, 0x2DBB, 0x32CC, 0x00DD), Color(0x00AA, 0x2DBB, 0x32CC, 0x00DD)},
      {"first colour second alpha", bmFirstColorSecondAlpha, Color(0x0102, 0x0304, 0x0506, 0x0708),
       Color(0x1111, 0x2222, 0x3333, 0x9999), Color(0x0102, 0x0304, 0x0506, 0x9908),
       Color(0x0102, 0x0304, 0x0506, 0x9908)},
      {"modulate", bmModulate, Color(Hi8(255), Hi8(128), Hi8(10), Hi8(77)), Color(Hi8(255), Hi8(128), Hi8(200), 0),
       Color(0xFEAA, 0x40BB, 0x07CC, 0x4DDD), Color(0xFEAA, 0x40BB, 0x07CC, 0x4DDD)},
      {"add colour", bmAddColor, Color(Hi8(200), Hi8(10), Hi8(0), Hi8(250)), Color(Hi8(100), Hi8(10), Hi8(1), Hi8(9)),
       Color(0xFFAA, 0x14BB, 0x01CC, 0x09DD), Color(0xFFFF, Hi8(20), Hi8(1), 0x09FF)},
  };
  TBuffer dest;
  for (const TBlendCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Two pixels for a run of one: the second has to keep its fill, which catches a routine that
    // writes too far.
    dest.ARGB32(2, 1, 0x5A);
    M->Reset();
    M->Destination = &dest.S;
    TRenderNode* a = Constant(*M, c.O1);
    TRenderNode* b = Constant(*M, c.O2);
    M->Compile(M->NewBlendNode(c.Mode, a, b));
    ExpectCompiled();
    // The start value goes in after Compile and directly before Run, since the lanes' low bytes
    // have to be there when the routine writes the slot.
    M->Temps[0] = start;
    M->Run(1);
    // The slot depends on the form in use, and the destination pixel is then derived from the same
    // expected slot, so a wrong choice here would fail both checks.
    const TRenderColor& expected = PackedForms() ? c.PackedSlot : c.Slot;
    EXPECT_EQ(ColorText(M->Temps[0]), ColorText(expected));
    EXPECT_EQ(dest.Get32(0), NarrowPixel(dest.S, expected, chsRGBA));
    EXPECT_EQ(dest.Get32(1), 0x5A5A5A5Au);
  }
}

// Pairs split by an RGB destination: red and green as a pair, blue alone.
TEST_P(RenderRun, AlphaBlendPairAndLoneLaneDiffer) {
  // The pair writes whole lanes: 255*128 + 255*127 = 65025 = 0xFE01. The lone blue lane replaces
  // only its high byte, 255 + (0*128 >> 8) = 0xFF, and keeps 0x34 from the start value. Alpha is
  // not asked for by this destination, so its lane stays 0x1234.
  TBuffer dest;
  dest.XRGB32(1, 1);
  M->Reset();
  M->Destination = &dest.S;
  TRenderNode* a = Constant(*M, Color(0xFF00, 0xFF00, 0xFF00, Hi8(128)));
  TRenderNode* b = Constant(*M, Gray(0xFF00));
  M->Compile(M->NewBlendNode(bmAlphaBlend, a, b));
  ExpectCompiled();
  M->Temps[0] = Gray(0x1234);
  M->Run(1);
  EXPECT_EQ(ColorText(M->Temps[0]), ColorText(Color(0xFE01, 0xFE01, 0xFF34, 0x1234)));
  EXPECT_EQ(dest.Get32(0), 0x00FEFEFFu);
}

// --- colour keys --------------------------------------------------------------

TEST_P(RenderRun, KeyedTexelLeavesTheDestinationAndStillSteps) {
  const uint32_t key = 0x00123456;
  const uint32_t texels[5] = {0x00FF0000, key, 0x000000FF, key, 0x00808080};
  for (const TRenderBlendMode mode : {bmFirst, bmAlphaBlend}) {
    for (const bool sameFormat : {true, false}) {
      SCOPED_TRACE(testing::Message() << "mode " << int(mode) << (sameFormat ? " same format" : " 5-6-5"));
      TBuffer dest, tex;
      tex.XRGB32(6, 1);
      for (int x = 0; x < 5; ++x) tex.Set32(x, 0, texels[x]);
      if (sameFormat) dest.XRGB32(6, 1, 0x77);
      else dest.RGB565(6, 1, 0x77);
      CompileDraw(dest, tex, mode, true, key, 128);
      // The column is U shr 16, so starting at 0.5 still reads columns 0 to 4. The half has to
      // survive the run, which the exact comparison of U below checks.
      M->TextureStages[0].U = 0x8000;  // half a texel in: columns 0..4
      M->DestX = 1;
      M->Run(5);
      // All five pixels count, the two transparent ones too. If a key hit skipped the step, every
      // texel after it would land one pixel too far right.
      EXPECT_EQ(M->TextureStages[0].U, 0x8000 + 5 * 0x10000);
      for (int x = 0; x < 5; ++x) {
        SCOPED_TRACE(x);
        if (texels[x] == key) {
          if (sameFormat) EXPECT_EQ(dest.Get32(x + 1), 0x77777777u);
          else EXPECT_EQ(dest.Get16(x + 1), 0x7777u);
          continue;
        }
        TRenderColor t{}, p{};
        WidenPixel(tex.S, texels[x], chsRGB, Gray(0), t);
        WidenPixel(dest.S, sameFormat ? 0x77777777u : 0x7777u, chsRGB, Gray(0), p);
        TRenderColor want = t;
        // The same arithmetic as in the alpha blend test, with alpha 128 and 127 as its complement
        // to 255. For texel 0x00FF0000 over 0x77 (119), red is 255*128 + 119*127 = 47753, high
        // byte 186; blue is 119 + (-119*128 >> 8) = 119 - 60 = 59.
        if (mode == bmAlphaBlend) {
          for (int c = 0; c < 2; ++c) want.W[c] = static_cast<uint16_t>((t.W[c] >> 8) * 128 + (p.W[c] >> 8) * 127);
          want.W[2] = Hi8((p.W[2] >> 8) + (((t.W[2] >> 8) - (p.W[2] >> 8)) * 128 >> 8));
        }
        // With equal formats and no blending the texel arrives bit for bit, so the raw value is
        // expected; the other cases go through widening and narrowing.
        if (sameFormat) EXPECT_EQ(dest.Get32(x + 1), mode == bmFirst ? texels[x] : NarrowPixel(dest.S, want, chsRGB));
        else EXPECT_EQ(dest.Get16(x + 1), NarrowPixel(dest.S, want, chsRGB));
      }
      EXPECT_EQ(dest.Pixels.At(0, 0, 1)[0], 0x77) << "pixel before the run";
    }
  }
}

TEST_P(RenderRun, KeyIgnoresTheTopByteOfA32BitTextureWithoutAlpha) {
  struct {
    bool Keyed;
    uint32_t Texel;
    // Since 0 stands for transparent, an opaque case cannot expect a pixel of 0 here.
    uint32_t Arrives;  // 0 when transparent
  } cases[] = {
      {true, 0xFF000000u, 0},            // differs from key 0 only in its top byte: transparent
      {true, 0xAB123456u, 0x00123456u},  // opaque: arrives with its top byte cleared
      {false, 0xAB123456u, 0xAB123456u}, // no key: intact
      {false, 0xFF000000u, 0xFF000000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Texel << (c.Keyed ? " keyed" : ""));
    TBuffer dest, tex;
    tex.XRGB32(1, 1);
    tex.Set32(0, 0, c.Texel);
    dest.XRGB32(1, 1, 0x99);
    CompileDraw(dest, tex, bmFirst, c.Keyed, 0, 255);
    // The expected top bytes hold only for a texel written without conversion. A converted write
    // to a destination without alpha puts 0 there, and the unkeyed cases could not arrive intact.
    ASSERT_TRUE(M->Lowered().Ops[0].RawWrite);
    M->Run(1);
    EXPECT_EQ(dest.Get32(0), c.Arrives ? c.Arrives : 0x99999999u);
  }
}

// The texel is reduced to its colour bits before the comparison, the key is not. In 4-4-4-4 the
// texel 0xF123 becomes 0x0123 and hits the key 0x0123, but the key 0xF123 can equal no reduced
// texel, not even 0xF123 itself.
TEST_P(RenderRun, KeyComparesOnlyTheColourBitsOfATextureWithAlpha) {
  struct {
    int32_t Bits;
    uint32_t Key, Texel;
    bool Transparent;
  } cases[] = {
      {32, 0x00102030, 0x7F102030u, true}, {32, 0x00102030, 0x00102030u, true},
      {32, 0x00102030, 0x7F102031u, false}, {16, 0x0123, 0xF123, true},
      {16, 0x0123, 0x0124, false},          {16, 0xF123, 0xF123, false},  // a key with alpha bits never hits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Bits << "-bit texel " << c.Texel);
    TBuffer dest, tex;
    if (c.Bits == 32) {
      tex.ARGB32(1, 1);
      tex.Set32(0, 0, c.Texel);
      dest.ARGB32(1, 1, 0x99);
    } else {
      tex.RGB(1, 1, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
      tex.Set16(0, 0, static_cast<uint16_t>(c.Texel));
      dest.RGB(1, 1, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0x99);
    }
    CompileDraw(dest, tex, bmFirst, true, c.Key, 255);
    M->Run(1);
    // Same format: an opaque texel is copied with its alpha bits intact.
    const uint32_t got = c.Bits == 32 ? dest.Get32(0) : dest.Get16(0);
    EXPECT_EQ(got, c.Transparent ? (c.Bits == 32 ? 0x99999999u : 0x9999u) : c.Texel);
  }
}

TEST_P(RenderRun, KeyOnTexelsOfEveryDepth) {
  // Each texture holds the key at column 1; the run is three pixels.
  struct {
    int32_t Bits;
    uint8_t Row[4];
    uint32_t Key;
  } cases[] = {
      {1, {0x40}, 1},                   // 0 1 0
      {2, {0x60}, 2},                   // 1 2 0
      {4, {0x3C, 0x00}, 0xC},           // 3 C 0
      {8, {0x05, 0xEE, 0x06}, 0xEE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Bits);
    TBuffer dest, tex;
    tex.Indexed(3, 1, c.Bits, (1u << c.Bits) - 1, 0);
    // Copies just the bytes that three texels take, rounded up: 1 for 1 and 2 bits, 2 for 4 bits,
    // 3 for 8 bits. The first texel lies in the highest bits, so 0x60 at 2 bits reads as 1, 2, 0.
    std::memcpy(tex.Pixels.Origin, c.Row, (3 * c.Bits + 7) / 8);
    // Three different bytes per entry make swapped channels visible: index 3 has to arrive as
    // 0x030405, from palette byte 0 in red to byte 2 in blue.
    for (int i = 0; i < 256; ++i) {
      tex.S.Palette[i][0] = static_cast<uint8_t>(i);
      tex.S.Palette[i][1] = static_cast<uint8_t>(i + 1);
      tex.S.Palette[i][2] = static_cast<uint8_t>(i + 2);
    }
    dest.XRGB32(3, 1, 0x99);
    CompileDraw(dest, tex, bmFirst, true, c.Key, 255);
    M->Run(3);
    for (int x = 0; x < 3; ++x) {
      // The index comes from the test's own texel reader and not from the table, so the expected
      // colour follows the row bytes. Column 1 holds the key at each depth and keeps the fill.
      const uint32_t index = ReadTexel(tex.S, static_cast<uint32_t>(x), 0);
      const uint32_t want = x == 1 ? 0x99999999u : (index << 16 | (index + 1) << 8 | (index + 2));
      EXPECT_EQ(dest.Get32(x), want) << "column " << x;
    }
  }
}

// --- positions, wrapping and stepping ------------------------------------------------

TEST_P(RenderRun, WrapFetchesModuloTheTextureSize) {
  // Each texel holds its own row and column, row shl 8 or column, so a wrong pixel tells directly
  // where it was fetched.
  TBuffer dest, tex;
  tex.XRGB32(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) tex.Set32(x, y, static_cast<uint32_t>(y << 8 | x));
  dest.XRGB32(4, 1);
  // This compiles with the addressing the draw stage starts with. It serves to set up the machine;
  // the routine under test is the one compiled again after taWrap is set.
  CompileDraw(dest, tex, bmFirst, false, 0, 255);
  M->TextureStages[0].Addressing = taWrap;
  M->Compile(DrawTree(*M, bmFirst));  // addressing is read at compile time
  ExpectCompiled();
  M->TextureStages[0].U = 300 << 16;
  M->TextureStages[0].V = (256 * 7 + 3) << 16;
  M->Run(1);
  EXPECT_EQ(dest.Get32(0), 0x0000032Cu) << "column 44 of row 3";
  // Negative positions wrap as unsigned 16.16 values: -1 is column 255.
  M->TextureStages[0].U = -0x10000;
  // Minus half a texel is 0xFFFF8000 as an unsigned value, row 65535, which is row 255 modulo 256.
  // Rounding toward zero would give row 0 instead. The three pixels then take columns 255, 0 and 1
  // of that row.
  M->TextureStages[0].V = -0x8000;
  M->DestX = 1;
  M->Run(3);
  EXPECT_EQ(dest.Get32(1), 0x0000FFFFu);
  EXPECT_EQ(dest.Get32(2), 0x0000FF00u);
  EXPECT_EQ(dest.Get32(3), 0x0000FF01u);
}

TEST_P(RenderRun, StagesAdvanceByCountSteps) {
  struct {
    bool Fixed;
    int32_t U, V, StepU, StepV;
    int32_t Count;
  } cases[] = {
      {true, 0, 0, 0x10000, 0, 7},
      {false, 0, 0, 0x10000, 0, 7},
      {true, 5, -9, -0x3000, 0x1234, 33},
      {false, 5, -9, -0x3000, 0x1234, 33},
      // 16.16 sums wrap at 32 bits.
      {true, 0x7FFF0000, INT_MIN, 0x40000000, INT_MIN, 3},
      {false, 0x7FFF0000, INT_MIN, 0x40000000, INT_MIN, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.Fixed ? "fixed " : "per pixel ") << c.StepU << "," << c.StepV);
    TBuffer dest, tex;
    tex.XRGB32(4, 4, 0x31);
    dest.XRGB32(64, 2);
    M->Reset();
    M->Destination = &dest.S;
    DrawStage(M->TextureStages[0], &tex.S, false, 0, 100);
    TTextureStage& s = M->TextureStages[0];
    // Wrapping lets the cases use negative and overflowing positions on a 4 by 4 texture, since
    // the fetch stays inside it wherever U and V go.
    s.Addressing = taWrap;
    s.StepsFixed = c.Fixed;
    s.StepU = c.StepU;
    s.StepV = c.StepV;
    M->Compile(DrawTree(*M, bmAlphaBlend));
    ExpectCompiled();
    s.U = c.U;
    s.V = c.V;
    M->DestX = 3;
    M->DestY = 1;
    M->Run(c.Count);
    // Computed unsigned because signed overflow is undefined in C++. In the overflow case U is
    // 0x7FFF0000 + 3*0x40000000, which wraps to 0x3FFF0000, and V is four times 0x80000000, which
    // wraps to 0.
    EXPECT_EQ(s.U, static_cast<int32_t>(static_cast<uint32_t>(c.U) + static_cast<uint32_t>(c.StepU) * c.Count));
    EXPECT_EQ(s.V, static_cast<int32_t>(static_cast<uint32_t>(c.V) + static_cast<uint32_t>(c.StepV) * c.Count));
    // The run leaves the destination position alone, so a caller that draws in pieces has to move
    // DestX itself.
    EXPECT_EQ(M->DestX, 3);
    EXPECT_EQ(M->DestY, 1);
    // Fixed steps are those of Compile; per-pixel steps are read at every pixel.
    s.StepU = 0x20000;
    s.StepV = 0;
    // The second run goes on from where the first one stopped, so these are the base for its
    // expected positions.
    const int32_t u = s.U, v = s.V;
    M->Run(2);
    EXPECT_EQ(s.U, static_cast<int32_t>(static_cast<uint32_t>(u) + 2u * static_cast<uint32_t>(c.Fixed ? c.StepU : 0x20000)));
    EXPECT_EQ(s.V, static_cast<int32_t>(static_cast<uint32_t>(v) + 2u * static_cast<uint32_t>(c.Fixed ? c.StepV : 0)));
  }
}

TEST_P(RenderRun, ColourStageStepsByLanesOrByHalves) {
  TBuffer dest;
  dest.ARGB32(4, 1);
  M->Reset();
  M->Destination = &dest.S;
  TColorStage& s = M->ColorStages[5];
  // Red and blue sit just below or near the 16-bit overflow, and green and alpha at 0x00FF, where
  // a carry of one changes the visible high byte to 01.
  s.Color = Color(0xFFFF, 0x00FF, 0xFF80, 0x00FF);
  // Green and alpha have step 0, so any change in them comes from a carry. Red goes 0xFFFF,
  // 0x0000, 0x0001 and blue 0xFF80, 0x0080, 0x0180: each overflows once in two pixels, and in the
  // halves form that one carry turns its neighbour 0x00FF into 0x0100.
  s.Step = Color(0x0001, 0x0000, 0x0100, 0x0000);
  s.Stepping = true;
  M->Compile(ColorStageNode(*M, 5));
  ExpectCompiled();
  EXPECT_TRUE(s.Used);
  ASSERT_EQ(M->UsedColorStageCount, 1);
  EXPECT_EQ(M->UsedColorStages[0], 5);
  M->Run(2);
  EXPECT_EQ(dest.Get32(0), 0x00FF00FFu);  // alpha 00, red FF, green 00, blue FF
  if (PackedForms()) {
    // Each lane wraps on its own.
    EXPECT_EQ(dest.Get32(1), 0x00000000u);
    EXPECT_EQ(ColorText(s.Color), ColorText(Color(0x0001, 0x00FF, 0x0180, 0x00FF)));
  } else {
    // Red and green, blue and alpha as 32-bit halves: the carries reach green and alpha.
    EXPECT_EQ(dest.Get32(1), 0x01000100u);
    EXPECT_EQ(ColorText(s.Color), ColorText(Color(0x0001, 0x0100, 0x0180, 0x0100)));
  }
}

TEST_P(RenderRun, SolidFillOfANonSteppingColourStage) {
  for (const int bits : {16, 24, 32}) {
    SCOPED_TRACE(bits);
    TBuffer dest;
    // The other depths get a negative pitch larger than the row, 32 bytes for 24 used and 64 for
    // 32, so the fill is also checked on bottom-up rows with padding.
    if (bits == 16) dest.RGB565(8, 3, 0xEE);
    else dest.RGB(8, 3, bits, 0xFF0000, 0xFF00, 0xFF, 0, bits == 24 ? -32 : -64, 0xEE);
    M->Reset();
    M->Destination = &dest.S;
    // The low bytes of FF show that narrowing cuts off and does not round: red 0xC8FF has to
    // arrive as C8, not C9.
    M->ColorStages[2].Color = Color(0xC8FF, 0x6400, 0x3200, 0xFFFF);
    M->ColorStages[2].Step = Gray(0x0100);  // not stepping: never added
    M->Compile(ColorStageNode(*M, 2));
    ExpectCompiled();
    // Only the 16- and 32-bit destinations take the solid fill; 24 bits goes through the per-pixel
    // form and must give the same picture.
    EXPECT_EQ(M->Lowered().SolidFill, bits != 24);
    M->DestX = 2;
    M->DestY = 2;
    M->Run(5);
    EXPECT_EQ(ColorText(M->ColorStages[2].Color), ColorText(Color(0xC8FF, 0x6400, 0x3200, 0xFFFF)));
    const int bytes = bits / 8;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 8; ++x) {
        const uint8_t* p = dest.Pixels.At(x, y, bytes);
        const bool inRun = y == 2 && x >= 2 && x < 7;
        // Has to start at 0, because the copy below sets only 2 or 3 of its 4 bytes at the smaller
        // depths.
        uint32_t got = 0;
        std::memcpy(&got, p, static_cast<size_t>(bytes));
        // For 5-6-5 the colour C8 64 32 becomes 25, 25 and 6, that is 0xC800 + 0x0320 + 0x0006 =
        // 0xCB26. Outside the run the fill pattern is cut to the pixel's width.
        const uint32_t want = !inRun ? (0xEEEEEEEEu >> (32 - 8 * bytes)) : bits == 16 ? 0xCB26u : 0xC86432u;
        EXPECT_EQ(got, want) << "pixel " << x << "," << y;
      }
  }
}

// Row addressing: by shift for power-of-two pitches, by product otherwise,
// both directions, for the destination and for the texture.
TEST_P(RenderRun, RowsAddressedForEveryPitch) {
  // A row of 8 pixels takes 32 bytes, so every pitch here leaves padding; 52 and -52 are the ones
  // that are no power of two.
  for (const int32_t pitch : {64, -64, 52, -52, 128, -4096}) {
    SCOPED_TRACE(pitch);
    TBuffer dest, tex;
    tex.RGB(8, 5, 32, 0xFF0000, 0xFF00, 0xFF, 0, pitch);
    // The added 1 keeps every texel different from the blank destination's 0. The run reads
    // columns 1 to 3 of row 3 and writes columns 4 to 6 of row 2, so 0x302, 0x303 and 0x304 are
    // expected, and a mix-up of the two rows shows.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 8; ++x) tex.Set32(x, y, static_cast<uint32_t>(0x100 * y + x + 1));
    dest.RGB(8, 5, 32, 0xFF0000, 0xFF00, 0xFF, 0, pitch);
    CompileDraw(dest, tex, bmFirst, false, 0, 255);
    M->TextureStages[0].U = 1 << 16;
    M->TextureStages[0].V = 3 << 16;
    M->DestX = 4;
    M->DestY = 2;
    M->Run(3);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inRun = y == 2 && x >= 4 && x < 7;
        EXPECT_EQ(dest.Get32(x, y), inRun ? static_cast<uint32_t>(0x300 + x - 4 + 2) : 0u) << x << "," << y;
      }
  }
}

TEST_P(RenderRun, DestinationsOfOtherDepthsAreNeverWritten) {
  for (const int32_t bits : {4, 1, 12, 0, -8}) {
    SCOPED_TRACE(bits);
    for (int tree = 0; tree < 4; ++tree) {
      TBuffer dest, tex;
      tex.XRGB32(8, 1, 0x42);
      dest.Indexed(8, 2, 8, 0x0F, 0, 8, 0x5A);
      // Changed only after the buffer has been made as 8-bit, so the memory stays valid and
      // comparable whatever depth the routine is told, even 0 or a negative one.
      dest.S.BitCount = bits;
      M->Reset();
      M->Destination = &dest.S;
      DrawStage(M->TextureStages[0], &tex.S, false, 0, 128);
      M->ColorStages[0].Color = Gray(0xFFFF);
      switch (tree) {
        case 0: M->Compile(DrawTree(*M, bmFirst)); break;
        case 1: M->Compile(DrawTree(*M, bmAlphaBlend)); break;
        case 2: M->Compile(DrawTree(*M, bmZero)); break;
        default: M->Compile(ColorStageNode(*M, 0)); break;
      }
      ExpectCompiled();
      const std::vector<uint8_t> before = dest.Bytes();
      M->DestX = 1;
      M->Run(6);
      EXPECT_EQ(dest.Bytes(), before) << "tree " << tree;
      // Only the copy and the blend are held to this: a pixel that cannot be stored still counts
      // as a step. The other two trees are checked for the destination alone.
      if (tree < 2) {
        EXPECT_EQ(M->TextureStages[0].U, 6 * 0x10000) << "the stages still step";
      }
    }
  }
}

TEST_P(RenderRun, EightAndTwentyFourBitDestinations) {
  TBuffer dest8, dest24, tex;
  tex.XRGB32(4, 1);
  // The added column number changes only the lowest bits of blue. They are lost in 3-3-2, where
  // every pixel gives E0, 14 and 01, but stay visible in 24 bits as 0x70 and 0x71.
  for (int x = 0; x < 4; ++x) tex.Set32(x, 0, 0x00E0A060u + static_cast<uint32_t>(x));
  // 3-3-2 RGB: a read-modify-write of one byte per pixel.
  dest8.RGB(4, 1, 8, 0xE0, 0x1C, 0x03, 0, 0, 0x00);
  CompileDraw(dest8, tex, bmAdd, false, 0, 255);
  M->Run(4);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(dest8.Pixels.Origin[x], 0xE0 | 0x14 | 0x01) << x;
  dest24.RGB(4, 1, 24, 0xFF0000, 0xFF00, 0xFF, 0, 16, 0x10);  // a padded row
  CompileDraw(dest24, tex, bmAdd, false, 0, 255);
  M->DestX = 1;
  M->Run(2);
  // Blue first: 0x60 + 0x10 = 0x70, 0xA0 + 0x10 = 0xB0, 0xE0 + 0x10 = 0xF0. The run covers bytes 3
  // to 8; a store of four bytes for its last pixel would spoil byte 9.
  const uint8_t want[] = {0x10, 0x10, 0x10, 0x70, 0xB0, 0xF0, 0x71, 0xB0, 0xF0, 0x10, 0x10, 0x10};
  EXPECT_EQ(std::vector<uint8_t>(dest24.Pixels.Origin, dest24.Pixels.Origin + 12),
            std::vector<uint8_t>(want, want + 12));
  EXPECT_EQ(dest24.Pixels.Origin[12], 0x10) << "past the row";
}

// --- run count and life cycle -------------------------------------------------

TEST_P(RenderRun, RunWithoutPixelsChangesNothing) {
  TBuffer dest, tex;
  tex.XRGB32(8, 1, 0x42);
  dest.XRGB32(8, 1, 0x5A);
  M->Reset();
  M->Destination = &dest.S;
  DrawStage(M->TextureStages[0], &tex.S, false, 0, 128);
  M->TextureStages[0].StepsFixed = false;
  M->ColorStages[1].Color = Gray(0x1000);
  M->ColorStages[1].Step = Gray(0x0101);
  M->ColorStages[1].Stepping = true;
  // The tree joins a draw with per-pixel steps and a stepping colour stage, so one pixel too many
  // would show in the texture position, the colour or the destination.
  TRenderNode* draw = DrawTree(*M, bmAlphaBlend);
  M->Compile(M->NewBlendNode(bmAdd, draw, ColorStageNode(*M, 1)));
  ExpectCompiled();
  const TMachineState before(*M, dest);
  // INT_MIN has no positive counterpart in 32 bits, so a guard that negates the count would fail
  // on this one value.
  for (const int32_t count : {0, -1, -600, INT_MIN}) {
    M->Run(count);
    EXPECT_TRUE(TMachineState(*M, dest) == before) << "Run(" << count << ")";
  }
  // The counter-check: one pixel has to change the compared state, otherwise the equalities above
  // would prove nothing.
  M->Run(1);
  EXPECT_FALSE(TMachineState(*M, dest) == before);
}

TEST_P(RenderRun, AfterResetRunWaitsForCompile) {
  TBuffer dest, tex;
  tex.XRGB32(8, 1, 0x42);
  dest.XRGB32(8, 1, 0x5A);
  CompileDraw(dest, tex, bmFirst, false, 0, 255);
  M->Run(1);
  EXPECT_EQ(dest.Get32(0), 0x42424242u);
  M->Reset();
  EXPECT_EQ(M->Entry, nullptr);
  EXPECT_EQ(M->NodeCount, 0);
  EXPECT_FALSE(M->UsesPacked);
  EXPECT_EQ(M->Destination, nullptr);
  EXPECT_EQ(M->TextureStages[0].Surface, nullptr);
  M->Destination = &dest.S;
  DrawStage(M->TextureStages[0], &tex.S, false, 0, 255);
  M->DestX = 1;
  const TMachineState before(*M, dest);
  // There is no routine to enter here, and Run has to return without touching the destination or
  // the stages although both are set up again.
  M->Run(4);
  EXPECT_TRUE(TMachineState(*M, dest) == before);
  M->Compile(DrawTree(*M, bmFirst));
  ExpectCompiled();
  // Pixels 1 to 4 from DestX 1, so pixel 4 is the last one written and pixel 5 keeps the fill.
  M->Run(4);
  EXPECT_EQ(dest.Get32(4), 0x42424242u);
  EXPECT_EQ(dest.Get32(5), 0x5A5A5A5Au);
}

TEST_P(RenderRun, SettingsChangedAfterCompileDoNotChangeTheRoutine) {
  TBuffer dest, tex, other;
  tex.XRGB32(4, 1, 0x42);
  other.XRGB32(4, 1, 0x24);
  dest.RGB565(4, 1, 0);
  // The key equals the texture's colour bits, so as compiled every texel is transparent and the
  // destination stays 0. Had the routine read any of the key, its switch or the surface below at
  // run time, a visible colour would arrive.
  CompileDraw(dest, tex, bmAlphaBlend, true, 0x00424242, 255);
  M->TextureStages[0].ColorKey = 0;
  M->TextureStages[0].ColorKeyEnabled = false;
  M->TextureStages[0].Surface = &other.S;
  M->TextureStages[0].DefaultColor = Gray(0);
  M->TextureStages[0].StepU = 0;
  M->Run(2);
  EXPECT_EQ(dest.Get16(0), 0u) << "the key of Compile holds";
  // Two steps of 0x10000 as compiled, although StepU has been set to 0 since.
  EXPECT_EQ(M->TextureStages[0].U, 0x20000);
  tex.Set32(2, 0, 0x00FFFFFF);
  M->DestX = 2;
  M->TextureStages[0].U = 2 << 16;
  // White over 0 at alpha 255 gives 254 in each channel, which 5-6-5 narrows to 31, 63 and 31, so
  // 0xFFFF. With the alpha 0 set after Compile the pixel would have stayed 0.
  M->Run(1);
  EXPECT_EQ(dest.Get16(2), 0xFFFFu) << "texels are read at run time, the default alpha 255 is the one of Compile";
}

// --- the routine and its surroundings -------------------------------------------

TEST_P(RenderRun, PackedStateIsFlaggedAndEmptiedAfterTheRun) {
  TBuffer dest, tex;
  tex.XRGB32(8, 1, 0x42);
  dest.XRGB32(8, 1, 0x10);
  // The last two rows differ only in the steps: the alpha blend with fixed steps does without the
  // packed registers, and the per-pixel steps alone bring them in.
  struct {
    TRenderBlendMode Mode;
    bool FixedSteps;
    bool Packed;  // with CpuHasMMX
  } cases[] = {{bmAdd, true, true}, {bmAlphaBlend, true, false}, {bmAlphaBlend, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.Mode) << (c.FixedSteps ? " fixed" : " per pixel"));
    M->Reset();
    M->Destination = &dest.S;
    DrawStage(M->TextureStages[0], &tex.S, false, 0, 128);
    M->TextureStages[0].StepsFixed = c.FixedSteps;
    M->Compile(DrawTree(*M, c.Mode));
    ExpectCompiled();
    EXPECT_EQ(M->UsesPacked, c.Packed && PackedForms());
    M->TextureStages[0].U = 0;
    M->Run(8);
    // Extended precision goes through the x87 registers, which the packed
    // registers share: without the emptying this gives no number.
    volatile long double x = 1.5L;
    // The volatile variable keeps the compiler from working out the result in advance; the
    // multiplication and addition have to run on the registers as the routine left them.
    x = x * 3.0L + 1.0L;
    EXPECT_EQ(static_cast<double>(x), 5.5);
    volatile double y = 0.5;
    EXPECT_EQ(y * 3.0 + 0.25, 1.75);
  }
  M->Reset();
  EXPECT_FALSE(M->UsesPacked);
}

// The routine keeps every register its calling convention asks it to keep
// (on 64-bit Windows xmm6 to xmm15 too), whatever the compiler happens to
// keep in them.
TEST_P(RenderRun, RunKeepsTheCalleeSavedRegisters) {
  TBuffer dest, tex;
  tex.Indexed(16, 1, 4, 0xF, 0);
  dest.RGB(16, 1, 24, 0xFF, 0xFF00, 0xFF0000, 0);
  M->Reset();
  M->Destination = &dest.S;
  DrawStage(M->TextureStages[0], &tex.S, true, 3, 200);
  TRenderNode* draw = DrawTree(*M, bmModulate);
  // A keyed 4-bit texture, two nested blends and a 24-bit destination with red and blue swapped
  // make a routine with conversions on both sides.
  M->Compile(M->NewBlendNode(bmAlphaBlend, draw, M->NewNode(nkDestination)));
  ExpectCompiled();
  if (!M->EntryIsNative()) GTEST_SKIP() << "no generated routine in this configuration";
  M->TextureStages[0].U = 0;
  // The canary calls the entry directly, without Run, so the binding that Run would do is done by
  // hand and has to be undone afterwards, before the check.
  const uint32_t changed = CallWithRegisterCanary(M->Entry, &M->BindRun(16));
  M->UnbindRun();
  EXPECT_EQ(changed, 0u) << "changed: " << RegisterCanaryNames(changed);
}

// The code block is writable or executable, never both.
std::string CodeProtection(const void* p) {
#if defined(_WIN32)
  MEMORY_BASIC_INFORMATION info{};
  // A failed query gives "?", which the r-x comparison in the test does not accept.
  if (!VirtualQuery(p, &info, sizeof info)) return "?";
  switch (info.Protect) {
    case PAGE_READWRITE: return "rw-";
    case PAGE_EXECUTE_READ: return "r-x";
    case PAGE_EXECUTE_READWRITE: return "rwx";
    default: return "other " + std::to_string(info.Protect);
  }
#elif defined(__linux__)
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  // Each line begins with an address range in hexadecimal and four permission letters. The upper
  // end is exclusive, and the fourth letter, private or shared, is cut off: "r-xp" gives "r-x".
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::string range, perms;
    in >> range >> perms;
    const size_t dash = range.find('-');
    const uintptr_t lo = std::stoull(range.substr(0, dash), nullptr, 16);
    const uintptr_t hi = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (at >= lo && at < hi) return perms.substr(0, 3);
  }
  return "?";
#else
  (void)p;
  return "?";
#endif
}

TEST(RenderCodeBlock, NeverWritableAndExecutableAtOnce) {
  if (!NativeAvailable()) GTEST_SKIP() << "no native routines on this build or system";
  auto m = NewMachine(TRenderBackend::Auto);
  ASSERT_NE(m->Code, nullptr);
  EXPECT_NE(CodeProtection(m->Code), "rwx");
  TBuffer dest, tex;
  dest.XRGB32(4, 1);
  tex.XRGB32(4, 1);
  // The second round compiles on a machine that already has a finished routine, so the protection
  // has to come out right after a recompile as well as after the first one.
  for (int round = 0; round < 2; ++round) {
    m->Reset();
    m->Destination = &dest.S;
    DrawStage(m->TextureStages[0], &tex.S, true, 0, 128);
    m->Compile(DrawTree(*m, bmAlphaBlend));
    ASSERT_TRUE(m->EntryIsNative());
    EXPECT_EQ(CodeProtection(m->Entry), "r-x");
    EXPECT_GT(m->CodeUsed(), 0u);
    EXPECT_LE(m->CodeUsed(), m->CodeCapacity());
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RenderRun, AllBackends, BackendParamName);

}  // namespace
