#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "app/LogoAnimation.h"

namespace {

constexpr uint64_t kSeed = 12345;

// The double's two draws fill this by position, so the field order matters: Angle and Alpha
// swapped here would still compile and mix up the records.
struct TFrame {
  bool Rotated;
  int32_t A, B, C, D;  // stretched: rectangle; rotated: X, Y, Width, Height
  int32_t Angle;
  int32_t Alpha;
};

class TSceneDouble : public TLogoScene {
 public:
  TSceneDouble(int32_t w, int32_t h) : W(w), H(h) {}
  int32_t W, H;
  bool Ready = true;
  int Fills = 0, Flips = 0;
  std::vector<TFrame> Frames;

  int32_t Width() override { return W; }
  int32_t Height() override { return H; }
  int32_t LogoWidth() override { return 600; }
  int32_t LogoHeight() override { return 173; }
  bool CanDraw() override { return Ready; }
  void Fill(uint32_t Pixel) override {
    EXPECT_EQ(Pixel, 0u);
    ++Fills;
  }
  void DrawBlended(int32_t L, int32_t T, int32_t R, int32_t B, int32_t Alpha) override {
    Frames.push_back({false, L, T, R, B, 0, Alpha});
  }
  void DrawBlendedRotated(int32_t X, int32_t Y, int32_t Width, int32_t Height, double PivotX, double PivotY,
                          int32_t Angle, int32_t Alpha) override {
    EXPECT_EQ(PivotX, 0.5);
    EXPECT_EQ(PivotY, 0.5);
    Frames.push_back({true, X, Y, Width, Height, Angle, Alpha});
  }
  void Flip() override {
    ++Flips;
    EXPECT_EQ(Flips, Fills) << "every drawn frame is cleared once and presented once";
  }
};

struct TStartCase {
  int32_t W, H;
  int ScaleDivisor;
  int32_t RangeX, RangeY;
};

class LogoAnimationStart : public testing::TestWithParam<TStartCase> {};

TEST_P(LogoAnimationStart, ScaleRangesAndStartValues) {
  const TStartCase& c = GetParam();
  TSceneDouble scene(c.W, c.H);
  TLogoAnimation a(scene);
  a.Initialize(kSeed);
  EXPECT_EQ(a.ScaleDivisor, c.ScaleDivisor);
  EXPECT_EQ(a.RangeX, c.RangeX);
  EXPECT_EQ(a.RangeY, c.RangeY);
  EXPECT_GE(a.LogoX, 0);
  EXPECT_LT(a.LogoX, c.RangeX > 0 ? c.RangeX : 1);
  EXPECT_GE(a.LogoY, 0);
  EXPECT_LT(a.LogoY, c.RangeY > 0 ? c.RangeY : 1);
  EXPECT_EQ(a.FadeAlpha, 255);
  EXPECT_TRUE(a.FadeFalling);
  EXPECT_EQ(a.SpinAngle, 0);
  EXPECT_FALSE(a.EffectDone);
  EXPECT_EQ(a.EffectPhase, 0);
  EXPECT_TRUE(scene.Frames.empty());
}

// The ranges are the control's size less the logo's size divided by ScaleDivisor, in whole
// numbers: at 152 x 112 a third of 600 is 200 and too wide, a quarter is 150, so the ranges are
// 152 - 150 = 2 and 112 - 43 = 69. Width alone decides the divisor, as 1024 x 100 keeps 1 despite
// its negative RangeY.
INSTANTIATE_TEST_SUITE_P(Controls, LogoAnimationStart,
                         testing::Values(TStartCase{1024, 768, 1, 424, 595}, TStartCase{640, 480, 1, 40, 307},
                                         TStartCase{600, 480, 1, 0, 307}, TStartCase{599, 480, 2, 299, 394},
                                         TStartCase{152, 112, 4, 2, 69},
                                         // Left open by the rules: a control too narrow for any
                                         // divisor, and one lower than the logo.
                                         TStartCase{1, 1, 255, -1, 1}, TStartCase{0, 0, 255, -2, 0},
                                         TStartCase{1024, 100, 1, 424, -73}));

// The places come from the seed alone: a host that passes the same seed gets
// the same run, another seed another one.
TEST(LogoAnimation, TheSeedDecidesThePlaces) {
  auto places = [](uint64_t Seed) {
    TSceneDouble scene(1024, 768);
    TLogoAnimation a(scene);
    a.Initialize(Seed);
    std::vector<std::pair<int32_t, int32_t>> p{{a.LogoX, a.LogoY}};
    for (int i = 0; i < 3 * TLogoAnimation::CycleFrames; ++i) {
      a.NextFrame();
      if (a.FadeAlpha == 0) p.emplace_back(a.LogoX, a.LogoY);
    }
    return p;
  };
  const auto first = places(kSeed);
  EXPECT_EQ(first.size(), 4u);
  EXPECT_EQ(places(kSeed), first);
  EXPECT_NE(places(kSeed + 1), first);
}

TEST(LogoAnimation, RandomIsUniformInRangeAndZeroForEmptyRanges) {
  TSceneDouble scene(1024, 768);
  TLogoAnimation a(scene);
  a.Initialize(kSeed);
  EXPECT_EQ(a.Random(0), 0u);
  EXPECT_EQ(a.Random(-5), 0u);
  EXPECT_EQ(a.Random(1), 0u);
  std::vector<int> seen(3);
  for (int i = 0; i < 3000; ++i) {
    const uint32_t r = a.Random(3);
    ASSERT_LT(r, 3u);
    ++seen[r];
  }
  for (int n : seen) EXPECT_GT(n, 800);
}

TEST(LogoAnimation, SpinOpacityAndCosineTable) {
  SpinOpacity(0);  // the table is filled at the latest by its first use
  EXPECT_EQ(ComponentCosTable[0], 1.0);
  EXPECT_EQ(ComponentCosTable[128], -1.0);
  EXPECT_EQ(ComponentCosTable[32], std::sqrt(0.5));
  // The quarter turns are tiny values of the exact cosine of the extended
  // argument, not zero.
  EXPECT_LT(ComponentCosTable[64], 0.0);
  // The tolerance is narrow enough to refuse a cosine taken of a double argument, which would be
  // about 6e-17 here.
  EXPECT_NEAR(ComponentCosTable[64], -2.5e-20, 0.1e-20);
  EXPECT_GT(ComponentCosTable[192], 0.0);
  EXPECT_NEAR(ComponentCosTable[192], 1.8e-19, 0.1e-19);
  const struct {
    int32_t Angle, Opacity;
  } cases[] = {{1, 252}, {255, 252}, {64, 127}, {192, 127}, {128, 1}, {0, 253}, {256, 253}, {32, 216}};
  // The expected values fit 126 * (cos + 1) + 1 with the fraction cut off: angle 1 gives 252.96,
  // hence 252 and not 253. Angle 256 wraps round to 0.
  for (const auto& c : cases) EXPECT_EQ(SpinOpacity(c.Angle), c.Opacity) << "angle " << c.Angle;
}

class LogoAnimationCycle : public testing::Test {
 protected:
  TSceneDouble Scene{1024, 768};
  TLogoAnimation A{Scene};
  void SetUp() override { A.Initialize(kSeed); }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) A.NextFrame();
  }
};

TEST_F(LogoAnimationCycle, OneFullCycleOfOpacitiesPlacesAndAngles) {
  const int32_t x0 = A.LogoX, y0 = A.LogoY;
  // The one tick beyond the cycle shows the wrap back into the fade-out.
  Ticks(425 + 1);
  ASSERT_EQ(Scene.Frames.size(), 426u);
  // Fade-out where it stands: 252 down to 0, all at the first place.
  for (int i = 0; i < 85; ++i) {
    const TFrame& f = Scene.Frames[i];
    EXPECT_FALSE(f.Rotated);
    // The step of 3 comes before the draw, so the starting 255 is never drawn: i = 0 gives 252 and
    // i = 84 gives 0.
    EXPECT_EQ(f.Alpha, 252 - 3 * i);
    EXPECT_EQ(f.A, x0);
    EXPECT_EQ(f.B, y0);
    EXPECT_EQ(f.C, x0 + 600);
    EXPECT_EQ(f.D, y0 + 173);
  }
  // The 0-opacity frame (drawn at the old place) picked the new one.
  const int32_t x1 = A.LogoX, y1 = A.LogoY;
  // Without a move the checks below could not tell the new place from the old one.
  ASSERT_TRUE(x1 != x0 || y1 != y0);
  for (int i = 85; i < 170; ++i) {
    const TFrame& f = Scene.Frames[i];
    EXPECT_FALSE(f.Rotated);
    EXPECT_EQ(f.Alpha, 3 * (i - 84));
    EXPECT_EQ(f.A, x1);
    EXPECT_EQ(f.B, y1);
  }
  // The spin about the centre of the new place, angles 1 .. 255.
  for (int i = 170; i < 425; ++i) {
    const TFrame& f = Scene.Frames[i];
    const int32_t angle = i - 169;
    ASSERT_TRUE(f.Rotated);
    EXPECT_EQ(f.Angle, angle);
    EXPECT_EQ(f.Alpha, SpinOpacity(angle));
    EXPECT_EQ(f.A, x1 + 300);
    // Half of 173 is cut down to 86.
    EXPECT_EQ(f.B, y1 + 86);
    EXPECT_EQ(f.C, 600);
    EXPECT_EQ(f.D, 173);
  }
  EXPECT_EQ(Scene.Frames[170].Alpha, 252);
  EXPECT_EQ(Scene.Frames[170 + 63].Alpha, 127);
  EXPECT_EQ(Scene.Frames[170 + 127].Alpha, 1);
  EXPECT_EQ(Scene.Frames[170 + 191].Alpha, 127);
  EXPECT_EQ(Scene.Frames[424].Alpha, 252);
  // Then the fade-out again, from 255 falling, unrotated at the spin's place.
  const TFrame& next = Scene.Frames[425];
  EXPECT_FALSE(next.Rotated);
  EXPECT_EQ(next.Alpha, 252);
  EXPECT_EQ(next.A, x1);
  EXPECT_EQ(A.EffectPhase, 1);
  // The clock the hosts read (the frame timer, the X11 saver's delay, the
  // recorder's cycle) is the one these steps make.
  EXPECT_EQ(TLogoAnimation::CycleFrames, 425);
  EXPECT_EQ(TLogoAnimation::FrameInterval, 30u);
}

TEST_F(LogoAnimationCycle, SkippedFrameChangesNothing) {
  Ticks(10);
  // A snapshot that is only read, never ticked. After ten ticks its FadeAlpha is 255 - 30 = 225,
  // so the first frame after the pause must have 222.
  const TLogoAnimation before = A;
  Scene.Ready = false;
  Ticks(5);
  EXPECT_EQ(Scene.Frames.size(), 10u);
  EXPECT_EQ(Scene.Fills, 10);
  EXPECT_EQ(A.FadeAlpha, before.FadeAlpha);
  EXPECT_EQ(A.LogoX, before.LogoX);
  EXPECT_EQ(A.EffectPhase, before.EffectPhase);
  Scene.Ready = true;
  Ticks(1);
  EXPECT_EQ(Scene.Frames.back().Alpha, before.FadeAlpha - 3);
}

TEST_F(LogoAnimationCycle, SkippedTicksWhileDoneKeepSwitchingEffects) {
  Ticks(170);  // through the opaque end of the fade-in
  ASSERT_TRUE(A.EffectDone);
  ASSERT_EQ(Scene.Frames.back().Alpha, 255);
  Scene.Ready = false;
  Ticks(1);  // switches to the spin, draws nothing
  EXPECT_EQ(A.EffectPhase, 2);
  EXPECT_EQ(A.SpinAngle, 1);
  // The phase switches before the scene is asked whether it can draw, but the flag falls only with
  // a drawn frame, so the next tick switches again.
  EXPECT_TRUE(A.EffectDone);
  Scene.Ready = true;
  Ticks(1);  // switches back: the fade continues, the spin of this cycle is lost
  EXPECT_EQ(A.EffectPhase, 1);
  EXPECT_FALSE(Scene.Frames.back().Rotated);
  EXPECT_EQ(Scene.Frames.back().Alpha, 252);
  EXPECT_EQ(Scene.Frames.size(), 171u);
}

// The second skipped tick undoes the first one's switch, so the third enters the spin afresh. Each
// entry sets the angle to 1 rather than advancing it, so no angle is lost.
TEST_F(LogoAnimationCycle, TwoSkippedTicksWhileDoneStartTheSpinAtAngleOne) {
  Ticks(170);
  Scene.Ready = false;
  Ticks(2);
  EXPECT_EQ(A.EffectPhase, 1);
  Scene.Ready = true;
  Ticks(1);
  ASSERT_TRUE(Scene.Frames.back().Rotated);
  EXPECT_EQ(Scene.Frames.back().Angle, 1);
  EXPECT_EQ(Scene.Frames.back().Alpha, 252);
}

TEST(LogoAnimation, DegenerateControlsStillAnimate) {
  for (const auto& size : {std::pair{1, 1}, std::pair{0, 0}, std::pair{1024, 100}}) {
    TSceneDouble scene(size.first, size.second);
    TLogoAnimation a(scene);
    a.Initialize(kSeed);
    for (int i = 0; i < 425; ++i) a.NextFrame();
    EXPECT_EQ(scene.Frames.size(), 425u);
    if (a.RangeX <= 0) {
      EXPECT_EQ(a.LogoX, 0);
    }
    if (a.RangeY <= 0) {
      EXPECT_EQ(a.LogoY, 0);
    }
  }
}

}  // namespace
