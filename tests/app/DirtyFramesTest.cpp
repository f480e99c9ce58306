// The logo animation over the shared memory scene, once with dirty regions and once
// with whole frames (fill all, draw, present all), side by side: after every
// frame of a whole cycle the presented screens must be identical, through
// the first frame, a restore of lost surfaces and a size change.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <memory>
#include <ostream>

#include "app/MemoryScene.h"
#include "surfaces/DirectDrawSurface.h"
#include "surfaces/DirtyRegions.h"
#include "surfaces/MemorySurface.h"

namespace {

// A logo of the real size whose texels reach every edge (so that the turned
// draw's outermost pixels count), with black holes for the colour key.
TPictureGraphic EdgeToEdgeLogo() {
  TPictureGraphic g;
  g.Width = 600;
  g.Height = 173;
  g.Pixels.resize(600 * 173);
  for (int32_t y = 0; y < 173; ++y)
    for (int32_t x = 0; x < 600; ++x) {
      const bool hole = x > 2 && y > 2 && x < 597 && y < 170 && (x / 7 + y / 5) % 4 == 0;
      g.Pixels[static_cast<size_t>(y) * 600 + static_cast<size_t>(x)] =
          hole ? 0 : (0x400000u + static_cast<uint32_t>(x % 200) * 0x10000u) | static_cast<uint32_t>(y) << 8 | 0x3F;
    }
  return g;
}

// The shared memory scene with the screen it presents to (the same size, at
// the same place), counting the presents and those that are whole.
class TScreenScene : public TMemoryScene {
 public:
  TScreenScene(const TMemoryFormat& Format, bool Dirty) : TMemoryScene(Format, EdgeToEdgeLogo()) {
    Regions.Enabled = Dirty;
    OnPresent = [this](const TMemorySurface& Back, const TRect& r) {
      ++Presents;
      if (r == TRect{0, 0, Width(), Height()}) ++WholePresents;
      const int32_t bytes = Back.Format().BitCount / 8;
      for (int32_t y = r.Top; y < r.Bottom; ++y)
        std::memcpy(FScreen->Bits() + static_cast<ptrdiff_t>(y) * FScreen->Pitch() + r.Left * bytes,
                    Back.Bits() + static_cast<ptrdiff_t>(y) * Back.Pitch() + r.Left * bytes,
                    static_cast<size_t>((r.Right - r.Left) * bytes));
    };
  }

  // A new back surface and screen (AutoSize following the control); the
  // screen starts with what was there before: not black.
  void MakeSurfaces(int32_t W, int32_t H) {
    TMemoryScene::MakeSurfaces(W, H);
    FScreen = std::make_unique<TMemorySurface>(W, H, Format());
    FScreen->Fill(0x55);
  }
  // Lost surfaces come back with undefined content: the control fills the
  // back surface, the items make theirs anew, the screen shows garbage.
  void Restore() {
    Back().Fill(0x77);
    TMemoryScene::Restore();
    FScreen->Fill(0x33);
  }

  TMemorySurface& Screen() { return *FScreen; }

  int32_t Presents = 0, WholePresents = 0;

 private:
  std::unique_ptr<TMemorySurface> FScreen;
};

// True when two surfaces of one size hold the same pixels; else the first
// pixel that differs.
bool SameSurface(const TMemorySurface& A, const TMemorySurface& B, int32_t& X, int32_t& Y) {
  const size_t row = static_cast<size_t>(A.Width()) * static_cast<size_t>(A.Format().BitCount / 8);
  for (Y = 0; Y < A.Height(); ++Y) {
    if (std::memcmp(A.Bits() + static_cast<ptrdiff_t>(Y) * A.Pitch(), B.Bits() + static_cast<ptrdiff_t>(Y) * B.Pitch(),
                    row) == 0)
      continue;
    for (X = 0; X < A.Width(); ++X)
      if (A.RawPixel(X, Y) != B.RawPixel(X, Y)) return false;
  }
  X = Y = -1;
  return true;
}

struct TCycleCase {
  const char* Name;
  TMemoryFormat Format;
  int32_t W, H;    // the control at start
  int32_t W2, H2;  // after the size change
  bool LogoCoversAll;  // the turned logo can cover the whole surface
};

void PrintTo(const TCycleCase& c, std::ostream* os) { *os << c.Name; }

class DirtyFrames : public testing::TestWithParam<TCycleCase> {};

TEST_P(DirtyFrames, PresentTheSameScreenAsWholeFramesOverACycle) {
  const TCycleCase& c = GetParam();
  TScreenScene dirty(c.Format, true), whole(c.Format, false);
  dirty.MakeSurfaces(c.W, c.H);
  whole.MakeSurfaces(c.W, c.H);
  TLogoAnimation a(dirty), b(whole);
  const uint64_t seed = 0x5EED0000u + static_cast<uint64_t>(c.W);
  a.Initialize(seed);
  b.Initialize(seed);
  // A cycle is 425 ticks: 85 fading out, 85 fading in, 255 turning. The
  // surfaces are lost during the spin, the control changes size in the
  // second fade-out, and the animation goes on into the next fade-in.
  const int kTicks = 425 + 130, kRestoreAt = 300, kResizeAt = 470;
  bool spun = false, moved = false;
  for (int tick = 1; tick <= kTicks; ++tick) {
    if (tick == kRestoreAt) {
      ASSERT_EQ(a.EffectPhase, 2) << "the restore is meant to come during the spin";
      dirty.Restore();
      whole.Restore();
    }
    if (tick == kResizeAt) {
      dirty.MakeSurfaces(c.W2, c.H2);
      whole.MakeSurfaces(c.W2, c.H2);
    }
    const int32_t x = a.LogoX;
    a.NextFrame();
    b.NextFrame();
    spun |= a.EffectPhase == 2;
    moved |= a.LogoX != x;
    int32_t px, py;
    ASSERT_TRUE(SameSurface(dirty.Screen(), whole.Screen(), px, py))
        << c.Name << ": tick " << tick << " (phase " << int(a.EffectPhase) << ", alpha " << a.FadeAlpha
        << ", angle " << a.SpinAngle << ") differs at " << px << ", " << py;
  }
  EXPECT_TRUE(spun && (moved || a.RangeX <= 1));
  // Whole frames only where the content was unknown: the first frame, after
  // the restore and after the size change.
  if (c.LogoCoversAll) {
    EXPECT_GE(dirty.WholePresents, 3) << c.Name;
  } else {
    EXPECT_EQ(dirty.WholePresents, 3) << c.Name;
  }
  EXPECT_EQ(whole.WholePresents, kTicks) << c.Name;
  // The dirty side filled whole surfaces on those three frames only.
  EXPECT_LE(dirty.Back().FillCalls, 2);  // since the size change: its making and its first frame
}

INSTANTIATE_TEST_SUITE_P(
    Displays, DirtyFrames,
    testing::Values(TCycleCase{"1024x768 32-bit", TMemoryFormat::RGB32(), 1024, 768, 800, 600, false},
                    // The turned logo is cut at the top and bottom edges.
                    TCycleCase{"640x480 5-6-5", TMemoryFormat::RGB565(), 640, 480, 700, 300, false},
                    // Drawn at half size; an 8-bit palette display draws opaque.
                    TCycleCase{"599x300 palette", TMemoryFormat::Indexed8(), 599, 300, 320, 240, false},
                    TCycleCase{"152x112 24-bit", TMemoryFormat::RGB24(), 152, 112, 151, 113, true}),
    [](const testing::TestParamInfo<TCycleCase>& i) {
      std::string n = i.param.Name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(DirtyRegions, AFrameThatChangesNothingPresentsNothing) {
  TMemorySurfaceProvider provider(TMemoryFormat::RGB32());
  TDirectDrawSurface back(&provider);
  back.SetSize(64, 48);
  TDirtyRegions r;
  EXPECT_EQ(r.PresentRect(64, 48), (TRect{0, 0, 64, 48})) << "the first frame is whole";
  r.Clear(back, 0);
  r.Presented();
  // Nothing drawn, nothing to clear: nothing to present, no fill at all.
  auto& mem = *static_cast<TMemorySurface*>(back.IDDSurface());
  const int32_t fills = mem.FillCalls, rects = mem.FillRectCalls;
  r.Clear(back, 0);
  EXPECT_TRUE(RectEmpty(r.PresentRect(64, 48)));
  EXPECT_EQ(mem.FillCalls, fills);
  EXPECT_EQ(mem.FillRectCalls, rects);
  // A box off the surface counts as nothing; one partly on it is clipped.
  r.Drawn(TRect{70, 10, 90, 20}, 64, 48);
  EXPECT_TRUE(RectEmpty(r.PresentRect(64, 48)));
  r.Drawn(TRect{-5, 40, 10, 60}, 64, 48);
  EXPECT_EQ(r.PresentRect(64, 48), (TRect{0, 40, 10, 48}));
  r.Presented();
  // The next frame clears that box and presents it with the new one.
  r.Clear(back, 0);
  r.Drawn(TRect{30, 5, 40, 9}, 64, 48);
  EXPECT_EQ(r.PresentRect(64, 48), (TRect{0, 5, 40, 48}));
  r.Presented();
  // A clear to another pixel, a screen that went, a surface of another size:
  // whole again.
  r.Clear(back, 7);
  EXPECT_EQ(r.PresentRect(64, 48), (TRect{0, 0, 64, 48}));
  r.Presented();
  r.InvalidateScreen();
  EXPECT_EQ(r.PresentRect(64, 48), (TRect{0, 0, 64, 48}));
  r.Presented();
  EXPECT_EQ(r.PresentRect(65, 48), (TRect{0, 0, 65, 48}));
}

}  // namespace
