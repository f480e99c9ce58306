/*
 * Steps the animation into whichever picture the host passes and reports the changed box, which
 * the present hook leaves in FChanged. Start must precede Step: it makes the surface and seeds the
 * places.
 */
#include "app/LogoFrames.h"

#include <memory>

#include "app/Version.h"
#include "surfaces/DirtyRegions.h"

TLogoFrames::TLogoFrames(const TMemoryFormat& Format, uint64_t Seed)
    : FScene(Format, BuiltInLogo()), FAnimation(FScene), FSeed(Seed) {
  FScene.OnPresent = [this](const TMemorySurface&, const TRect& R) { FChanged = R; };
}

TLogoFrames::~TLogoFrames() { FScene.DropSurfaces(); }

void TLogoFrames::Start(int32_t W, int32_t H, uint8_t* Bits, int32_t Pitch) {
  FScene.DropSurfaces();
  FScene.MakeSurfaces(W, H, Bits, Pitch);
  FBack = Bits;
  FW = W, FH = H;
  // Boxes from an earlier start could otherwise match a reused address.
  FDrawn.clear();
  FAnimation.Initialize(FSeed);
}

int64_t TLogoFrames::Step(uint8_t* Bits, int32_t Pitch, TRect& Changed) {
  if (Bits != FBack) {
    // Saved before the move, while the regions still describe the old picture: with A and B
    // alternating, A's box is stored when B arrives and joined again when A returns.
    FDrawn[FBack] = FScene.Regions.DrawnBox();
    FScene.MoveBack(Bits, Pitch);
    FBack = Bits;
    // New memory is black; known memory holds its last frame's draws.
    if (const auto it = FDrawn.find(Bits); it != FDrawn.end() && !RectEmpty(it->second))
      FScene.Regions.Drawn(it->second, FW, FH);
  }
  // Emptied first, so a step that presents nothing reports an empty box.
  FChanged = TRect{};
  FAnimation.NextFrame();
  Changed = FChanged;
  // 30 ms x 1000 = 30000 microseconds.
  return int64_t{TLogoAnimation::FrameInterval} * 1000;
}

THostProgram LogoProgram(const std::string& Name, const std::string& Class) {
  THostProgram program;
  program.Name = Name;
  program.Class = Class;
  program.Title = TESSAREN_PRODUCT_NAME;
  program.VersionLine = Name + " (" TESSAREN_PRODUCT_NAME ") " TESSAREN_VERSION;
  program.FrameIntervalUs = int64_t{TLogoAnimation::FrameInterval} * 1000;
  program.Make = [](const TMemoryFormat& Format, uint64_t Seed) { return std::make_unique<TLogoFrames>(Format, Seed); };
  return program;
}
