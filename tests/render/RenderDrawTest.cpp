// The render side of the blended draws: multiply-divide, clipping, the
// stretched mapping, the cosine table, the rotated geometry and runs, and the
// run check that keeps extreme parameters inside both surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "render/DXRenderDraw.h"
#include "tests/render/DrawTestSupport.h"

using dtest::FillIds;
using dtest::IdColumn;
using dtest::IdRow;
using dtest::TexelId;

namespace {

// ---------------------------------------------------------------------------
// MulDivTrunc

struct MulDivCase {
  int32_t A, B, C, Expected;
};

TEST(MulDivTrunc, TruncatesTowardZeroIn64Bits) {
  const MulDivCase cases[] = {
      {600, 65536, 300, 131072},
      {173, 65536, 86, 131834},   // 131834.05 cut
      {-7, 1, 2, -3},             // toward zero, not down
      {7, 1, -2, -3},
      {-7, -1, 2, 3},
      {65535, 65536, 3, 1431633920},  // product beyond 32 bits
      {600, -65536, 600, -65536},
      {5, 5, 0, 0},  // no division by zero
      {INT32_MIN, -1, 1, INT32_MIN},  // 2^31 kept to 32 bits
  };
  for (const auto& c : cases)
    EXPECT_EQ(MulDivTrunc(c.A, c.B, c.C), c.Expected) << c.A << " " << c.B << " " << c.C;
}

// ---------------------------------------------------------------------------
// ClipDestRect

struct ClipCase {
  const char* Name;
  int32_t L, T, R, B;
  bool Ok;
  int32_t EL, ET, ER, EB, CutX, CutY;
};

TEST(ClipDestRect, EveryEdge) {
  TFramed dest(100, 50, 32);
  const ClipCase cases[] = {
      {"inside", 10, 5, 20, 15, true, 10, 5, 20, 15, 0, 0},
      {"left", -7, 5, 20, 15, true, 0, 5, 20, 15, 7, 0},
      {"top", 10, -3, 20, 15, true, 10, 0, 20, 15, 0, 3},
      {"right", 90, 5, 130, 15, true, 90, 5, 100, 15, 0, 0},
      {"bottom", 10, 40, 20, 99, true, 10, 40, 20, 50, 0, 0},
      {"all round", -1, -2, 101, 52, true, 0, 0, 100, 50, 1, 2},
      {"right at 0", -10, 5, 0, 15, false, 0, 5, 0, 15, 10, 0},
      {"left at width", 100, 5, 120, 15, false, 100, 5, 100, 15, 0, 0},
      {"bottom at 0", 10, -5, 20, 0, false, 10, 0, 20, 0, 0, 5},
      {"top at height", 10, 50, 20, 60, false, 10, 50, 20, 50, 0, 0},
      {"empty", 10, 5, 10, 15, false, 10, 5, 10, 15, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t L = c.L, T = c.T, R = c.R, B = c.B, cx = 0, cy = 0;
    EXPECT_EQ(ClipDestRect(dest.S, L, T, R, B, cx, cy), c.Ok) << c.Name;
    if (!c.Ok) continue;
    EXPECT_EQ(L, c.EL) << c.Name;
    EXPECT_EQ(T, c.ET) << c.Name;
    EXPECT_EQ(R, c.ER) << c.Name;
    EXPECT_EQ(B, c.EB) << c.Name;
    EXPECT_EQ(cx, c.CutX) << c.Name;
    EXPECT_EQ(cy, c.CutY) << c.Name;
  }
}

// ---------------------------------------------------------------------------
// Stretched draw: which texel lands where. Opaque copies of a source whose
// texels name their place show the mapping directly.

struct StretchCase {
  const char* Name;
  TRenderRect DestRect, SrcRect;
  bool Draws;
  int32_t DU, DV;  // for the mapping check
};

class StretchMapping : public ::testing::TestWithParam<StretchCase> {};

TEST_P(StretchMapping, MapsTopLeftCornersWithTheDesignedSteps) {
  const StretchCase& c = GetParam();
  TFramed src(600, 173, 32), dest(320, 200, 32);
  FillIds(src);
  RenderBlendedStretch(dest.S, src.S, c.DestRect, c.SrcRect, bmFirst, 255, false, 0);
  EXPECT_TRUE(dest.FrameIntact());
  EXPECT_EQ(RenderDrawStats.Skipped, 0);
  int32_t L = c.DestRect.Left, T = c.DestRect.Top, R = c.DestRect.Right, B = c.DestRect.Bottom;
  int32_t cx = 0, cy = 0;
  const bool clipped = ClipDestRect(dest.S, L, T, R, B, cx, cy);
  int changed = 0;
  for (int32_t y = 0; y < dest.Height; ++y) {
    for (int32_t x = 0; x < dest.Width; ++x) {
      const uint32_t v = dest.Get(x, y);
      const bool inBox = c.Draws && clipped && x >= L && x < R && y >= T && y < B;
      if (!inBox) {
        ASSERT_EQ(v, 0u) << c.Name << " at " << x << "," << y;
        continue;
      }
      ++changed;
      const int64_t u = static_cast<int64_t>(cx + (x - L)) * c.DU + int64_t{c.SrcRect.Left} * 65536;
      const int64_t w = static_cast<int64_t>(cy + (y - T)) * c.DV + int64_t{c.SrcRect.Top} * 65536;
      ASSERT_EQ(IdColumn(v), u >> 16) << c.Name << " at " << x << "," << y;
      ASSERT_EQ(IdRow(v), w >> 16) << c.Name << " at " << x << "," << y;
    }
  }
  if (c.Draws) {
    EXPECT_GT(changed, 0) << c.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StretchMapping,
    ::testing::Values(
        StretchCase{"one to one", {0, 0, 300, 173}, {0, 0, 300, 173}, true, 65536, 65536},
        StretchCase{"logo into 300 x 86", {0, 0, 300, 86}, {0, 0, 600, 173}, true, 131072, 131834},
        StretchCase{"enlarged", {0, 0, 320, 200}, {100, 50, 180, 100}, true, 16384, 16384},
        StretchCase{"cut at left", {-37, 3, 263, 89}, {0, 0, 600, 173}, true, 131072, 131834},
        StretchCase{"cut at top", {5, -20, 305, 66}, {0, 0, 600, 173}, true, 131072, 131834},
        StretchCase{"cut at right and bottom", {100, 150, 700, 323}, {0, 0, 600, 173}, true, 65536,
                    65536},
        StretchCase{"cut all round", {-140, -10, 460, 210}, {0, 0, 600, 173}, true, 65536, 51535},
        StretchCase{"right at 0", {-300, 0, 0, 86}, {0, 0, 600, 173}, false, 0, 0},
        StretchCase{"left at width", {320, 0, 620, 86}, {0, 0, 600, 173}, false, 0, 0},
        StretchCase{"left = right", {10, 0, 10, 86}, {0, 0, 600, 173}, false, 0, 0},
        StretchCase{"inverted", {50, 0, 10, 86}, {0, 0, 600, 173}, false, 0, 0},
        StretchCase{"source right at width", {0, 0, 100, 100}, {500, 0, 600, 100}, true, 65536, 65536},
        StretchCase{"source one column more", {0, 0, 100, 100}, {501, 0, 601, 100}, false, 0, 0},
        StretchCase{"source left below 0", {0, 0, 100, 100}, {-1, 0, 99, 100}, false, 0, 0},
        StretchCase{"source bottom beyond", {0, 0, 100, 100}, {0, 74, 100, 174}, false, 0, 0},
        StretchCase{"source empty", {0, 0, 100, 100}, {10, 10, 10, 20}, false, 0, 0}),
    [](const auto& info) {
      std::string n = info.param.Name;
      for (char& ch : n) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

// The blend of a translucent draw, the colour key, and the indexed destination.
TEST(StretchBlend, AlphaAndKey) {
  struct Case {
    const char* Name;
    TRenderBlendMode Mode;
    int32_t Alpha;
    bool Transparent;
    uint32_t Texel, Under, Expected;
  };
  const Case cases[] = {
      {"half over", bmAlphaBlend, 128, true, 0xC8C8C8, 0x646464, 0x959596},  // 149, 149, 150
      {"white over white", bmAlphaBlend, 128, true, 0xFFFFFF, 0xFFFFFF, 0xFEFEFF},
      {"key is transparent", bmAlphaBlend, 128, true, 0x000000, 0x646464, 0x646464},
      {"key off draws the key", bmAlphaBlend, 128, false, 0x000000, 0x646464, 0x313132},
      {"opaque keeps the key", bmFirst, 255, true, 0x000000, 0x646464, 0x646464},
      {"opaque copy", bmFirst, 255, true, 0x123456, 0x646464, 0x123456},
      {"opaque key off", bmFirst, 255, false, 0x000000, 0x646464, 0x000000},
  };
  for (const auto& c : cases) {
    TFramed src(4, 4, 32), dest(4, 4, 32);
    src.Fill(c.Texel);
    dest.Fill(c.Under);
    RenderBlendedStretch(dest.S, src.S, {0, 0, 4, 4}, {0, 0, 4, 4}, c.Mode, c.Alpha, c.Transparent, 0);
    EXPECT_EQ(dest.Get(2, 3), c.Expected) << c.Name;
    EXPECT_TRUE(dest.FrameIntact()) << c.Name;
  }
}

// ---------------------------------------------------------------------------
// The cosine table

uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

TEST(RenderCosTable, SignificantEntriesArePinned) {
  // Bit patterns of cos(fl(i / 256 x 2 x pi)) rounded to double, with pi the
  // nearest extended value.
  const struct {
    int Index;
    double Value;
  } pinned[] = {
      {0, 1.0},
      {1, 0x1.ffd886084cd0dp-1},
      {32, 0x1.6a09e667f3bcdp-1},
      {37, 0x1.3affa292050b9p-1},
      {63, 0x1.92155f7a3667ep-6},
      {64, -0x1.d9cceba3f91f2p-66},  // tiny, not zero
      {65, -0x1.92155f7a3667ep-6},
      {128, -1.0},
      {192, 0x1.b1acd85d7d6bbp-63},  // tiny, not zero
      {219, 0x1.3affa292050b9p-1},
      {255, 0x1.ffd886084cd0dp-1},
  };
  for (const auto& p : pinned)
    EXPECT_EQ(Bits(RenderCosTable[p.Index]), Bits(p.Value)) << "entry " << p.Index;
  for (int i = 0; i < 256; ++i)
    EXPECT_NEAR(RenderCosTable[i], std::cos(i * 2 * 3.14159265358979323846 / 256), 1e-15) << i;
}

TEST(RenderCosTable, AnglesWrapAndSineIsAQuarterOn) {
  EXPECT_EQ(RenderCos(256), RenderCos(0));
  EXPECT_EQ(RenderCos(-1), RenderCos(255));
  EXPECT_EQ(RenderCos(INT32_MIN), RenderCos(0));
  EXPECT_EQ(RenderSin(64), 1.0);
  EXPECT_EQ(RenderSin(-64), -1.0);
  EXPECT_EQ(RenderSin(1), RenderCosTable[193]);
}

TEST(RenderTrunc, CutsTowardZeroAndKeepsLow32Bits) {
  EXPECT_EQ(RenderTrunc(-86.5L), -86);
  EXPECT_EQ(RenderTrunc(86.9999L), 86);
  EXPECT_EQ(RenderTrunc(3000000000.0L), static_cast<int32_t>(3000000000u));
  EXPECT_EQ(RenderTrunc(std::numeric_limits<long double>::quiet_NaN()), 0);
  EXPECT_EQ(RenderTrunc(std::numeric_limits<long double>::infinity()), 0);
  EXPECT_EQ(RenderTrunc(-1e30L), 0);
}

// ---------------------------------------------------------------------------
// Rotated geometry

struct StepsCase {
  int32_t Angle;
  int32_t C, S, UX, VX, UY, VY;
};

TEST(RotatedSteps, InverseTurnAtSignificantAngles) {
  TFramed dest(1024, 768, 32);
  const StepsCase cases[] = {
      {0, 65536, 0, 65536, 0, 0, 65536},
      {64, 0, -65536, 0, -65536, -65536, 0},
      {128, -65536, 0, -65536, 0, 0, -65536},
      {192, 0, 65536, 0, 65536, 65536, 0},
      {256, 65536, 0, 65536, 0, 0, 65536},
      {1, 65516, -1608, 65516, -1608, -1608, 65516},
      {32, 46340, -46340, 46340, -46340, -46340, 46340},
      {-1, 65516, 1608, 65516, 1608, 1608, 65516},
  };
  for (const auto& c : cases) {
    TRotatedSteps st;
    ASSERT_TRUE(RotatedSteps(dest.S, 512, 384, 600, 173, {0, 0, 600, 173}, 0.5, 0.5, c.Angle, st));
    EXPECT_EQ(st.C, c.C) << c.Angle;
    EXPECT_EQ(st.S, c.S) << c.Angle;
    EXPECT_EQ(st.UX, c.UX) << c.Angle;
    EXPECT_EQ(st.VX, c.VX) << c.Angle;
    EXPECT_EQ(st.UY, c.UY) << c.Angle;
    EXPECT_EQ(st.VY, c.VY) << c.Angle;
  }
}

// At Angle 0 the sine entry is a tiny positive number: in 80-bit arithmetic
// -86 + 300 x 1.8e-19 stays above -86 and is cut to -85, in 64-bit doubles
// it would round to -86. The draw sets extended precision itself, so the
// processor's precision control as left by the start-up does not matter.
TEST(RotateCorner, ExtendedPrecisionWhateverTheControlWord) {
  const TRenderPoint expected[] = {{-299, -86}, {300, -85}, {-300, 85}, {299, 86}};
  const int32_t px[] = {0, 600, 0, 600}, py[] = {0, 0, 173, 173};
#if defined(__i386__) || defined(__x86_64__)
  uint16_t saved;
  asm volatile("fnstcw %0" : "=m"(saved));
  const uint16_t doublePrecision = static_cast<uint16_t>((saved & ~0x0300u) | 0x0200u);
  asm volatile("fldcw %0" : : "m"(doublePrecision));
#endif
  TRenderPoint got[4];
  for (int i = 0; i < 4; ++i) got[i] = RotateCorner(px[i], py[i], 0, 0, 600, 173, 0.5, 0.5, 0);
#if defined(__i386__) || defined(__x86_64__)
  uint16_t after;
  asm volatile("fnstcw %0" : "=m"(after));
  asm volatile("fldcw %0" : : "m"(saved));
  EXPECT_EQ(after, doublePrecision);  // put back as it was
#endif
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].X, expected[i].X) << i;
    EXPECT_EQ(got[i].Y, expected[i].Y) << i;
  }
}

TEST(RotatedBounds, CornersAreCutTowardThePivot) {
  TFramed dest(1024, 768, 32);
  int32_t L, T, R, B;
  ASSERT_TRUE(RotatedBounds(dest.S, 512, 384, 600, 173, 0.5, 0.5, 0, L, T, R, B));
  EXPECT_EQ(L, 212);
  EXPECT_EQ(R, 812);
  EXPECT_EQ(T, 384 - 86);
  EXPECT_EQ(B, 384 + 86);  // 172 rows
  // Off every edge: clipped, or nothing left.
  ASSERT_TRUE(RotatedBounds(dest.S, 0, 0, 600, 173, 0.5, 0.5, 0, L, T, R, B));
  EXPECT_EQ(L, 0);
  EXPECT_EQ(T, 0);
  EXPECT_EQ(R, 300);
  EXPECT_EQ(B, 86);
  EXPECT_FALSE(RotatedBounds(dest.S, -301, 100, 600, 173, 0.5, 0.5, 0, L, T, R, B));
  EXPECT_FALSE(RotatedBounds(dest.S, 1324, 100, 600, 173, 0.5, 0.5, 0, L, T, R, B));
  EXPECT_FALSE(RotatedBounds(dest.S, 100, -87, 600, 173, 0.5, 0.5, 0, L, T, R, B));
  EXPECT_FALSE(RotatedBounds(dest.S, 100, 768 + 87, 600, 173, 0.5, 0.5, 0, L, T, R, B));
}

// Draws the 600 x 173 id source rotated and returns the texel id per pixel.
struct RotatedDraw {
  TFramed Src{600, 173, 32};
  TFramed Dest{1024, 768, 32};
  RotatedDraw() { FillIds(Src); }
  void Draw(int32_t X, int32_t Y, int32_t W, int32_t H, double px, double py, int32_t Angle,
            TRenderRect SrcRect = {0, 0, 600, 173}) {
    RenderBlendedRotated(Dest.S, Src.S, X, Y, W, H, SrcRect, px, py, Angle, bmFirst, 255, false, 0);
  }
};

TEST(RotatedDraw, AngleZeroCopiesOneToOneWithout173rdRow) {
  RotatedDraw d;
  d.Draw(512, 384, 600, 173, 0.5, 0.5, 0);
  EXPECT_EQ(RenderDrawStats.Skipped, 0);
  std::set<int32_t> rows;
  for (int32_t y = 0; y < 768; ++y)
    for (int32_t x = 0; x < 1024; ++x) {
      const uint32_t v = d.Dest.Get(x, y);
      if (v == 0) continue;
      rows.insert(y);
      ASSERT_EQ(IdColumn(v), x - 212) << x << "," << y;
      ASSERT_EQ(IdRow(v), y - 298) << x << "," << y;
    }
  EXPECT_EQ(rows.size(), 172u);
  EXPECT_EQ(*rows.begin(), 298);
  EXPECT_TRUE(d.Dest.FrameIntact());
}

TEST(RotatedDraw, QuarterTurnPutsLeftColumnOnTop) {
  RotatedDraw d;
  d.Draw(512, 384, 600, 173, 0.5, 0.5, 64);
  EXPECT_EQ(RenderDrawStats.Skipped, 0);
  // The topmost drawn row reads source column 0, from the picture's bottom
  // at its left end to its top at its right end.
  int32_t top = -1;
  for (int32_t y = 0; y < 768 && top < 0; ++y)
    for (int32_t x = 0; x < 1024; ++x)
      if (d.Dest.Get(x, y) != 0) {
        top = y;
        break;
      }
  ASSERT_GE(top, 0);
  int32_t first = -1, last = -1;
  for (int32_t x = 0; x < 1024; ++x) {
    const uint32_t v = d.Dest.Get(x, top);
    if (v == 0) continue;
    EXPECT_EQ(IdColumn(v), 0) << x;
    if (first < 0) first = x;
    if (last >= 0) {
      EXPECT_EQ(IdRow(v), IdRow(d.Dest.Get(last, top)) - 1) << x;  // rows run up
    }
    last = x;
  }
  EXPECT_GT(IdRow(d.Dest.Get(first, top)), 165);
  EXPECT_LT(IdRow(d.Dest.Get(last, top)), 5);
  EXPECT_TRUE(d.Dest.FrameIntact());
}

TEST(RotatedDraw, NegativeSizesMirror) {
  RotatedDraw d;
  d.Draw(512, 384, -600, 173, 0.5, 0.5, 0);
  EXPECT_EQ(RenderDrawStats.Skipped, 0);
  const int32_t y = 384;
  for (int32_t x = 213; x < 812; ++x) EXPECT_EQ(IdColumn(d.Dest.Get(x, y)), 599 - (x - 213)) << x;
  EXPECT_EQ(d.Dest.Get(212, y), 0u);  // column 0 sits exactly on the far edge
  RotatedDraw e;
  e.Draw(512, 384, 600, -173, 0.5, 0.5, 0);
  EXPECT_EQ(IdRow(e.Dest.Get(512, 385)), IdRow(e.Dest.Get(512, 386)) + 1);
}

TEST(RotatedDraw, RunStopsWhenTheNextStepWouldLeave) {
  // Half scale: two destination pixels per texel; the run ends where the
  // point one step further still lies on the far edge.
  RotatedDraw d;
  d.Draw(0, 0, 1200, 346, 0.0, 0.0, 0);
  for (int32_t x = 0; x < 1024; ++x) EXPECT_EQ(IdColumn(d.Dest.Get(x, 10)), x / 2);
  RotatedDraw e;
  e.Draw(0, 0, 300, 86, 0.0, 0.0, 0);
  // 600 / 300 x 65536 = 131072 per pixel: 300 pixels fit, the 300th step lands on the edge.
  EXPECT_EQ(IdColumn(e.Dest.Get(299, 10)), 598);
  EXPECT_EQ(e.Dest.Get(300, 10), 0u);
}

// Pixel-exact against a plain model of the runs: on a row, destination
// pixel k (counted from the box's left edge) is drawn when its source point
// p(k) lies inside the source rectangle and the point one step further,
// p(k + 1), lies inside or on the rectangle's edge; it then shows the texel
// at p(k). The model works in 64 bits and never searches for run ends.
TEST(RotatedDraw, MatchesThePerPixelModel) {
  struct Case {
    int32_t X, Y, W, H;
    double px, py;
    TRenderRect SrcRect;
  };
  const Case cases[] = {
      {512, 384, 600, 173, 0.5, 0.5, {0, 0, 600, 173}},
      {300, 200, 450, 260, 0.2, 0.9, {0, 0, 600, 173}},
      {700, 500, -350, 120, 0.5, 0.5, {120, 20, 480, 150}},
      {-40, 760, 600, 173, 0.5, 0.5, {0, 0, 600, 173}},
  };
  for (const auto& c : cases) {
    for (int32_t angle = 0; angle < 256; angle += 9) {
      RotatedDraw d;
      d.Draw(c.X, c.Y, c.W, c.H, c.px, c.py, angle, c.SrcRect);
      TRotatedSteps st;
      ASSERT_TRUE(RotatedSteps(d.Dest.S, c.X, c.Y, c.W, c.H, c.SrcRect, c.px, c.py, angle, st));
      const int64_t nu = int64_t{c.SrcRect.Left} << 16, fu = int64_t{c.SrcRect.Right} << 16;
      const int64_t nv = int64_t{c.SrcRect.Top} << 16, fv = int64_t{c.SrcRect.Bottom} << 16;
      int mismatches = 0;
      for (int32_t y = 0; y < 768; ++y)
        for (int32_t x = 0; x < 1024; ++x) {
          uint32_t expected = 0;
          if (y >= st.T && y < st.B && x >= st.L) {
            const int64_t k = x - st.L, r = y - st.T;
            const int64_t u = st.U0 + k * st.UX - r * st.UY, v = st.V0 + k * st.VX + r * st.VY;
            const int64_t u1 = u + st.UX, v1 = v + st.VX;
            if (u >= nu && u < fu && v >= nv && v < fv && u1 >= nu && u1 <= fu && v1 >= nv && v1 <= fv)
              expected = TexelId(static_cast<int32_t>(u >> 16), static_cast<int32_t>(v >> 16));
          }
          if (d.Dest.Get(x, y) != expected && ++mismatches <= 3)
            ADD_FAILURE() << "angle " << angle << " X " << c.X << " at " << x << "," << y << ": "
                          << std::hex << d.Dest.Get(x, y) << " instead of " << expected;
        }
      EXPECT_EQ(mismatches, 0) << "angle " << angle << " X " << c.X;
    }
  }
}

struct EdgeCase {
  const char* Name;
  int32_t X, Y, Angle;
};

TEST(RotatedDraw, TurnedPartlyOffEveryEdge) {
  const EdgeCase cases[] = {
      {"left", 20, 384, 37},   {"right", 1000, 384, 37}, {"top", 512, 10, 37},
      {"bottom", 512, 760, 37}, {"corner", 0, 0, 200},    {"far corner", 1023, 767, 100},
  };
  for (const auto& c : cases) {
    RotatedDraw d;
    d.Draw(c.X, c.Y, 600, 173, 0.5, 0.5, c.Angle);
    EXPECT_GT(RenderDrawStats.Runs, 0) << c.Name;
    EXPECT_EQ(RenderDrawStats.Skipped, 0) << c.Name;  // the check never fires for sane input
    EXPECT_TRUE(d.Dest.FrameIntact()) << c.Name;
    // Every drawn pixel is an exact source texel of the rectangle.
    for (int32_t y = 0; y < 768; y += 7)
      for (int32_t x = 0; x < 1024; ++x) {
        const uint32_t v = d.Dest.Get(x, y);
        if (v == 0) continue;
        ASSERT_LT(IdColumn(v), 600) << c.Name;
        ASSERT_LT(IdRow(v), 173) << c.Name;
      }
  }
}

TEST(RotatedDraw, SubRectangleIsNeverLeft) {
  // A source rectangle inside a bigger surface: texels around it are never read.
  for (int32_t angle = 0; angle < 256; angle += 5) {
    RotatedDraw d;
    d.Draw(512, 384, 173, 91, 0.37, 0.61, angle, {200, 40, 373, 131});
    EXPECT_EQ(RenderDrawStats.Skipped, 0) << angle;
    for (int32_t y = 0; y < 768; y += 3)
      for (int32_t x = 0; x < 1024; ++x) {
        const uint32_t v = d.Dest.Get(x, y);
        if (v == 0) continue;
        ASSERT_TRUE(IdColumn(v) >= 200 && IdColumn(v) < 373 && IdRow(v) >= 40 && IdRow(v) < 131)
            << angle << " at " << x << "," << y;
      }
  }
}

// Parameters whose 32-bit arithmetic wraps. The first cases, found by the
// fuzz run, make the unchecked runs reach outside the source rectangle or the
// destination row: the run check drops those runs. In every case nothing
// outside the pixels changes and every drawn texel comes from the rectangle.
struct WrapCase {
  const char* Name;
  int32_t DW, DH, SW, SH;
  TRenderRect SrcRect;
  bool Rotated;
  TRenderRect DestRect;  // stretched
  int32_t X, Y, W, H;    // rotated
  double px, py;
  int32_t Angle;
  bool Dropped;  // the check must fire
};

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

const WrapCase WrapCases[] = {
    {"nan pivot, far row", 47, 16, 27, 27, {20, 3, 23, 23}, true, {}, 25, INT32_MIN, 36, -75, 0.5, NaN, 201, true},
    {"huge width, far row", 29, 9, 32, 25, {5, 12, 27, 16}, true, {}, -26, INT32_MIN, 788225163, 37, 0.5,
     -0x1.8342e75227f6p-1, 67, true},
    {"huge height", 32, 12, 18, 9, {6, 8, 8, 9}, true, {}, -32, -2147483647, 7, 1541552535, 0.5, 0.5, 97, true},
    {"huge pivot, wild angle", 19, 38, 30, 24, {6, 9, 21, 20}, true, {}, -5, INT32_MIN, -55, -22, -0x1p+314,
     0x1.37535010bc2e8p-1, -1847625764, true},
    {"stretch over all rows", 1, 7, 21, 12, {14, 7, 19, 9}, false, {0, INT32_MIN, 2, 2147483646}, 0, 0, 0, 0, 0, 0,
     0, true},
    {"huge pivot", 1024, 768, 600, 173, {0, 0, 600, 173}, true, {}, 512, 384, 600, 173, 3.0e5, 0.5, 37, false},
    {"nan pivots", 1024, 768, 600, 173, {0, 0, 600, 173}, true, {}, 512, 384, 600, 173, NaN, NaN, 37, false},
    {"infinite pivots", 1024, 768, 600, 173, {0, 0, 600, 173}, true, {}, 512, 384, 600, 173, Inf, -Inf, 10, false},
    {"huge size", 1024, 768, 600, 173, {0, 0, 600, 173}, true, {}, 512, 384, INT32_MAX, 173, 0.5, 0.5, 3, false},
    {"most negative size", 1024, 768, 600, 173, {0, 0, 600, 173}, true, {}, 512, 384, INT32_MIN, INT32_MIN, 0.5,
     0.5, 77, false},
    {"far position", 1024, 768, 600, 173, {0, 0, 600, 173}, true, {}, INT32_MAX - 5, INT32_MIN + 5, 600, 173, 0.5,
     0.5, 37, false},
    {"stretch from far left", 1024, 768, 600, 173, {0, 0, 600, 173}, false, {INT32_MIN, 0, 100, 173}, 0, 0, 0, 0, 0, 0, 0, false},
    {"stretch over everything", 1024, 768, 600, 173, {0, 0, 600, 173}, false,
     {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0, 0, 0, 0, 0, 0, 0, false},
    {"stretch far up left", 1024, 768, 600, 173, {0, 0, 600, 173}, false, {-70000, -70000, 5, 5}, 0, 0, 0, 0, 0, 0, 0, false},
    {"stretch wide", 1024, 768, 600, 173, {0, 0, 600, 173}, false, {-1, 0, INT32_MAX, 10}, 0, 0, 0, 0, 0, 0, 0, false},
};

TEST(Hardening, WrappingParametersStayInside) {
  for (const auto& c : WrapCases) {
    TFramed src(c.SW, c.SH, 32), dest(c.DW, c.DH, 32);
    FillIds(src);
    if (c.Rotated)
      RenderBlendedRotated(dest.S, src.S, c.X, c.Y, c.W, c.H, c.SrcRect, c.px, c.py, c.Angle, bmFirst, 255,
                           false, 0);
    else
      RenderBlendedStretch(dest.S, src.S, c.DestRect, c.SrcRect, bmFirst, 255, false, 0);
    if (c.Dropped) {
      EXPECT_GT(RenderDrawStats.Skipped, 0) << c.Name;
    }
    EXPECT_TRUE(dest.FrameIntact()) << c.Name;
    for (int32_t y = 0; y < dest.Height; ++y)
      for (int32_t x = 0; x < dest.Width; ++x) {
        const uint32_t v = dest.Get(x, y);
        if (v == 0) continue;
        ASSERT_TRUE(IdColumn(v) >= c.SrcRect.Left && IdColumn(v) < c.SrcRect.Right &&
                    IdRow(v) >= c.SrcRect.Top && IdRow(v) < c.SrcRect.Bottom)
            << c.Name << " at " << x << "," << y;
      }
  }
}

// The run check of one axis against its definition in 64-bit integers: the
// first and the last unwrapped coordinate inside [Lo x 65536, min(Hi x 65536,
// 2^32)).
bool AxisInsideModel(uint32_t Start, int32_t Step, int32_t Count, int32_t Lo, int32_t Hi) {
  if (Count <= 0) return false;
  const int64_t lo = int64_t{Lo} * 65536;
  const int64_t hi = std::min<int64_t>(int64_t{Hi} * 65536, int64_t{1} << 32);
  const int64_t first = Start, last = first + int64_t{Step} * (int64_t{Count} - 1);
  return first >= lo && first < hi && last >= lo && last < hi;
}

struct AxisCase {
  uint32_t Start;
  int32_t Step, Count, Lo, Hi;
  bool Inside;
};

TEST(Hardening, AxisCheckAtItsEdges) {
  const AxisCase cases[] = {
      {0, 0x10000, 600, 0, 600, true},                 // texels 0 .. 599
      {0, 0x10000, 601, 0, 600, false},                // one past the far edge
      {0x257FFFF, 0, 1, 0, 600, true},                 // last raw value of texel 599
      {0x2580000, 0, 1, 0, 600, false},
      {0x4FFFF, 0, 1, 5, 10, false},                   // just before the near edge
      {0x50000, -1, 1, 5, 10, true},                   // one pixel never moves
      {0x50001, -1, 2, 5, 10, true},                   // steps down onto the near edge
      {0x50001, -1, 3, 5, 10, false},
      {0xFFFFFFFFu, 0, 1, 0, 70000, true},             // the far edge past 2^32: no wrap allowed
      {0xFFFFFFFFu, 1, 2, 0, 70000, false},            // would wrap to 0
      {0, -1, 2, 0, 70000, false},                     // would wrap below 0
      {0, 0, 1, 65536, 65537, false},                  // the near edge beyond 2^32
      {0x10000, 0, 1, 3, 3, false},                    // empty span
      {0x10000, 0, 1, 3, 1, false},                    // reversed span
      {0x10000, 0, 0, 0, 10, false},                   // no pixel
      {0x10000, 0, -5, 0, 10, false},
      {0x7FFFFFFF, INT32_MIN, 2, 0, 65536, false},     // the widest step goes below 0
      {0x80000000u, INT32_MIN, 2, 0, 65536, true},     // ... and lands on 0
      {0, INT32_MAX, INT32_MAX, 0, 65536, false},      // travel far beyond 32 bits
      {0, 1, INT32_MAX, 0, 65536, true},               // 2^31 - 2 raw steps fit
      {5, 0, 1, -3, 1, true},                          // a near edge below 0 counts as 0
      {0, -1, 2, -3, 1, false},                        // ... so no run reaches below 0
  };
  for (const AxisCase& c : cases)
    EXPECT_EQ(RenderAxisInside(c.Start, c.Step, c.Count, c.Lo, c.Hi), c.Inside)
        << c.Start << " " << c.Step << " " << c.Count << " [" << c.Lo << ", " << c.Hi << ")";
}

TEST(Hardening, AxisCheckMatchesItsDefinition) {
  // Values near the edges that matter: texel edges, 2^31, 2^32 and the
  // surface sizes in use; a near edge of 0 or more, as every draw has.
  uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const int32_t edges[] = {0, 1, 2, 172, 173, 599, 600, 32767, 32768, 65535, 65536, 65537, INT32_MAX};
  const int32_t steps[] = {0, 1, -1, 0x10000, -0x10000, 0xB000, -0x6000, 0x7FFFFFFF, INT32_MIN, 3, -3};
  int inside = 0;
  for (int i = 0; i < 200000; ++i) {
    const uint64_t r = next();
    int32_t lo = edges[r % 13], hi = edges[(r >> 8) % 13];
    if (r & (1u << 16)) lo = static_cast<int32_t>((r >> 20) % 700);
    const int32_t step = (r >> 40) & 1 ? steps[(r >> 32) % 11] : static_cast<int32_t>(next());
    const int32_t count = (r >> 41) & 1 ? static_cast<int32_t>((r >> 44) % 1100) - 2
                                        : static_cast<int32_t>(next() & 0x7FFFFFFF);
    // Starts on and around the span's raw edges, or anywhere.
    const uint32_t around[] = {static_cast<uint32_t>(lo) << 16, (static_cast<uint32_t>(hi) << 16) - 1u};
    uint32_t start = static_cast<uint32_t>(next());
    if ((r >> 42) & 1) start = around[(r >> 43) & 1] + static_cast<uint32_t>(static_cast<int32_t>(r >> 56) - 128);
    const bool model = AxisInsideModel(start, step, count, lo, hi);
    ASSERT_EQ(RenderAxisInside(start, step, count, lo, hi), model)
        << start << " " << step << " " << count << " [" << lo << ", " << hi << ")";
    inside += model ? 1 : 0;
  }
  EXPECT_GT(inside, 5000);  // both answers well represented
}

// ---------------------------------------------------------------------------
// The boxes a draw may change (what a frame clears and presents)

// The box of the pixels that differ from 0 (nothing drawn: empty).
TRenderRect ChangedBox(TFramed& f) {
  TRenderRect b{0, 0, 0, 0};
  bool any = false;
  for (int32_t y = 0; y < f.Height; ++y)
    for (int32_t x = 0; x < f.Width; ++x) {
      if (f.Get(x, y) == 0) continue;
      if (!any) b = {x, y, x + 1, y + 1};
      any = true;
      b = {std::min(b.Left, x), std::min(b.Top, y), std::max(b.Right, x + 1), std::max(b.Bottom, y + 1)};
    }
  return b;
}

bool SameRect(const TRenderRect& a, const TRenderRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

TEST(DrawBox, RotatedBoxIsExactlyWhatTheRunsWrite) {
  // An opaque source with no black texel: every run leaves its mark, so the
  // box must equal the changed pixels, to the pixel, at every angle; the
  // turned logo's rounded corners and each edge's clipping included.
  struct TPlace {
    const char* Name;
    int32_t X, Y, W, H;
    double px, py;
  } places[] = {
      {"centre", 200, 150, 173, 61, 0.5, 0.5}, {"odd pivot", 190, 140, 91, 37, 0.37, 0.61},
      {"left edge", 5, 150, 173, 61, 0.5, 0.5}, {"bottom right", 398, 298, 173, 61, 0.5, 0.5},
      {"scaled up", 200, 150, 301, 87, 0.5, 0.5}, {"mirrored", 200, 150, -173, 61, 0.5, 0.5},
  };
  TFramed src(173, 61, 32);
  FillIds(src);
  for (const TPlace& p : places) {
    for (int32_t angle = 0; angle < 256; angle += 3) {
      TFramed dest(400, 300, 32);
      const TRenderRect box = RenderBlendedRotated(dest.S, src.S, p.X, p.Y, p.W, p.H, {0, 0, 173, 61}, p.px, p.py,
                                                   angle, bmFirst, 255, false, 0);
      const bool any = box.Right > box.Left;
      const TRenderRect changed = ChangedBox(dest);
      ASSERT_TRUE(SameRect(box, changed))
          << p.Name << " angle " << angle << ": box " << box.Left << "," << box.Top << "," << box.Right << ","
          << box.Bottom << " changed " << changed.Left << "," << changed.Top << "," << changed.Right << ","
          << changed.Bottom;
      ASSERT_EQ(any, changed.Right > changed.Left) << p.Name << " angle " << angle;
    }
  }
}

TEST(DrawBox, StretchedBoxIsTheClippedRectangleAndNothingLeftIsEmpty) {
  const struct {
    TRenderRect Dest, Box;
    bool Any;
  } cases[] = {
      {{10, 20, 70, 37}, {10, 20, 70, 37}, true},      {{-5, -3, 20, 9}, {0, 0, 20, 9}, true},
      {{390, 290, 460, 320}, {390, 290, 400, 300}, true}, {{400, 10, 460, 30}, {0, 0, 0, 0}, false},
      {{30, 30, 30, 60}, {0, 0, 0, 0}, false},          {{50, 60, 40, 70}, {0, 0, 0, 0}, false},
  };
  TFramed src(60, 17, 32);
  FillIds(src);
  for (const auto& c : cases) {
    TFramed dest(400, 300, 32);
    const TRenderRect box = RenderBlendedStretch(dest.S, src.S, c.Dest, {0, 0, 60, 17}, bmFirst, 255, false, 0);
    EXPECT_EQ(box.Right > box.Left, c.Any);
    EXPECT_TRUE(SameRect(box, c.Box)) << c.Dest.Left << "," << c.Dest.Top;
    EXPECT_TRUE(SameRect(ChangedBox(dest), c.Box)) << c.Dest.Left << "," << c.Dest.Top;
  }
  // A destination of no size, or a draw of no size, has no box.
  TFramed none(1, 1, 32);
  none.S.Width = none.S.Height = 0;
  TFramed dest(400, 300, 32);
  EXPECT_TRUE(SameRect(RenderBlendedRotated(none.S, src.S, 0, 0, 600, 173, {0, 0, 60, 17}, 0.5, 0.5, 10, bmFirst, 255,
                                            false, 0),
                       {0, 0, 0, 0}));
  EXPECT_TRUE(SameRect(RenderBlendedRotated(dest.S, src.S, 100, 100, 0, 173, {0, 0, 60, 17}, 0.5, 0.5, 10, bmFirst,
                                            255, false, 0),
                       {0, 0, 0, 0}));
}

}  // namespace
