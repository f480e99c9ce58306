#include "app/LogoAnimation.h"

#include "render/DXRenderDraw.h"
#include "render/RenderFloat.h"

namespace {

double FComponentCosTable[256];

// Both tables hold cos(2 pi i / 256) from the same extended computation; the
// render unit's is reached through RenderCos. Filled on first use, which the
// component pack's start-up step makes.
const double* CosTable() {
  static const double* const table = [] {
    for (int i = 0; i < 256; ++i) FComponentCosTable[i] = RenderCos(i);
    return FComponentCosTable;
  }();
  return table;
}

}  // namespace

void ComponentPackStartup() { CosTable(); }

const double (&ComponentCosTable)[256] = FComponentCosTable;

int32_t SpinOpacity(int32_t SpinAngle) {
  TExtendedPrecision extended;
  const long double c = CosTable()[static_cast<uint32_t>(SpinAngle) & 255u];
  return RenderTrunc(c * 126.0L + 127.0L);
}

uint32_t TLogoAnimation::Random(int32_t N) {
  if (N <= 0) return 0;
  // 64-bit linear congruential step; the high half is well mixed.
  FRandomState = FRandomState * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<uint32_t>(((FRandomState >> 32) * static_cast<uint64_t>(N)) >> 32);
}

int32_t TLogoAnimation::ScaledWidth() { return FScene.LogoWidth() / ScaleDivisor; }
int32_t TLogoAnimation::ScaledHeight() { return FScene.LogoHeight() / ScaleDivisor; }

void TLogoAnimation::Initialize(uint64_t Seed) {
  const int32_t w = FScene.LogoWidth();
  const int32_t cw = FScene.Width();
  // The divisor is a byte: a control narrower than 2 pixels stops it at 255,
  // and the draws clip what then does not fit.
  ScaleDivisor = 1;
  while (w / ScaleDivisor > cw && ScaleDivisor < 255) ++ScaleDivisor;
  FRandomState = Seed;
  RangeX = cw - ScaledWidth();
  RangeY = FScene.Height() - ScaledHeight();
  LogoX = static_cast<int32_t>(Random(RangeX));
  LogoY = static_cast<int32_t>(Random(RangeY));
  FadeAlpha = 255;
  FadeFalling = true;
  SpinAngle = 0;
  EffectDone = false;
  EffectPhase = 0;
}

void TLogoAnimation::NextFrame() {
  if (EffectPhase == 0) EffectPhase = 1;
  if (EffectDone) {
    if (EffectPhase == 1) {
      SpinAngle = 1;
      EffectPhase = 2;
      SpinFrame();
    } else if (EffectPhase == 2) {
      EffectPhase = 1;
      FadeFrame();
    }
  } else if (EffectPhase == 1) {
    FadeFrame();
  } else if (EffectPhase == 2) {
    SpinFrame();
  }
}

void TLogoAnimation::FadeFrame() {
  if (!FScene.CanDraw()) return;
  const int32_t left = LogoX, top = LogoY;
  const int32_t right = LogoX + ScaledWidth(), bottom = LogoY + ScaledHeight();
  FScene.Fill(0);
  FadeAlpha += FadeFalling ? -FadeStep : FadeStep;
  if (FadeAlpha == 0 || FadeAlpha == 255) FadeFalling = !FadeFalling;
  if (FadeAlpha == 0) {
    LogoX = static_cast<int32_t>(Random(RangeX));
    LogoY = static_cast<int32_t>(Random(RangeY));
  }
  EffectDone = FadeAlpha == 255;
  FScene.DrawBlended(left, top, right, bottom, FadeAlpha);
  FScene.Flip();
}

void TLogoAnimation::SpinFrame() {
  if (!FScene.CanDraw()) return;
  const int32_t sw = ScaledWidth(), sh = ScaledHeight();
  const int32_t left = LogoX, top = LogoY;
  const int32_t right = LogoX + sw, bottom = LogoY + sh;
  FScene.Fill(0);
  const int32_t alpha = SpinOpacity(SpinAngle);
  FScene.DrawBlendedRotated(left + (right - left) / 2, top + (bottom - top) / 2, sw, sh, 0.5, 0.5, SpinAngle,
                            alpha);
  ++SpinAngle;
  EffectDone = SpinAngle == SpinFrames + 1;
  FScene.Flip();
}
