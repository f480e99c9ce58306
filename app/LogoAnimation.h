// The logo animation of the saver face: the logo fades out where it stands,
// fades in at a random place, spins once about its centre with a pulsing
// opacity, and fades out again, one step per frame tick.
//
// The state machine keeps the form's animation fields and reaches the display
// control and the logo item through TLogoScene, so that its rules can be
// exercised without a screen. The seed of its place generator and the frame
// timer that steps it belong to its host.
#pragma once

#include <cstdint>

class TLogoScene {
 public:
  virtual ~TLogoScene() = default;
  // The display control's size, which its back surface follows.
  virtual int32_t Width() = 0;
  virtual int32_t Height() = 0;
  // The logo item's width and height.
  virtual int32_t LogoWidth() = 0;
  virtual int32_t LogoHeight() = 0;
  // True when a frame can be drawn (lost surfaces are restored first).
  virtual bool CanDraw() = 0;
  // Clears the whole back surface to a raw pixel value. (A scene may fill
  // only what the last frame drew, as long as the picture is the same.)
  virtual void Fill(uint32_t Pixel) = 0;
  // The logo item's pattern 0, stretched into the rectangle.
  virtual void DrawBlended(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t Alpha) = 0;
  // The logo item's pattern 0, scaled and turned about the pivot.
  virtual void DrawBlendedRotated(int32_t X, int32_t Y, int32_t Width, int32_t Height, double PivotX,
                                  double PivotY, int32_t Angle, int32_t Alpha) = 0;
  // Waits for the vertical blank and shows the back surface. (A scene may
  // present only what changed, as long as the screen shows the same.)
  virtual void Flip() = 0;
};

// The component pack's cosine table: entry i = cos(2 pi i / 256), computed at
// start in 80-bit extended precision and stored as double.
extern const double (&ComponentCosTable)[256];
// The component pack's start-up step: fills its cosine table.
void ComponentPackStartup();

// trunc(cos(Angle) x 126 + 127) in extended precision: 252 at 1 and 255, 127
// at 64 and 192, 1 at 128.
int32_t SpinOpacity(int32_t SpinAngle);

class TLogoAnimation {
 public:
  // The animation's clock, which every host reads: one step at most every
  // FrameInterval milliseconds (the frame timer's interval), and one whole
  // cycle of a place (fade-out, fade-in, spin) in CycleFrames steps.
  static constexpr uint32_t FrameInterval = 30;
  static constexpr int32_t FadeStep = 3;
  static constexpr int32_t FadeFrames = 255 / FadeStep;  // 255 to 0, or 0 to 255
  static constexpr int32_t SpinFrames = 255;             // SpinAngle 1 to 255
  static constexpr int32_t CycleFrames = 2 * FadeFrames + SpinFrames;
  static_assert(255 % FadeStep == 0, "the fade must reach 0 and 255 exactly");

  explicit TLogoAnimation(TLogoScene& Scene) : FScene(Scene) {}

  // The display control's OnInitialize: scale, first place (the place
  // generator seeded with Seed), start values. The host switches its frame
  // timer on afterwards.
  void Initialize(uint64_t Seed);
  // One animation step per tick, however late it comes.
  void NextFrame();

  // Uniform in 0 .. N - 1 for N > 0; 0 otherwise.
  uint32_t Random(int32_t N);

  // The animation fields, as the form keeps them.
  uint8_t ScaleDivisor = 0;
  uint8_t EffectPhase = 0;  // 0 before the first tick, 1 fade, 2 spin
  int32_t LogoX = 0, LogoY = 0;
  int32_t RangeX = 0, RangeY = 0;
  int32_t FadeAlpha = 0;  // 0 to 255 in steps of FadeStep
  int32_t SpinAngle = 0;
  bool FadeFalling = false;
  bool EffectDone = false;

 private:
  void FadeFrame();
  void SpinFrame();
  int32_t ScaledWidth();
  int32_t ScaledHeight();

  TLogoScene& FScene;
  uint64_t FRandomState = 0;
};
