// tessaren-wayland: the saver's animation on a Wayland desktop, started by
// the desktop's idle daemon (swayidle and the like). It covers every output,
// ends on input or when the compositor closes it, and never locks: the
// locker is another program. The host (display/wayland) owns the options,
// the outputs and the loop; this file gives it the animation over the
// memory scene.
#include <map>
#include <memory>

#include "app/LogoAnimation.h"
#include "app/MemoryScene.h"
#include "display/wayland/WaylandHost.h"
#include "render/DXRenderDraw.h"
#include "surfaces/DirtyRegions.h"

namespace {

// The frame timer's interval of the saver: one animation step per 30 ms.
constexpr int64_t FrameIntervalUs = 30000;

// The animation over the memory scene, as the recorder and the X11 saver
// draw it: the same draws of the same render machine, so the same frames.
// The scene's back surface is whichever buffer the host hands it. A buffer
// that comes round again still holds the frame drawn into it last, two or
// more frames ago: what that frame drew joins the scene's drawn box, so that
// the next clear takes it away too, and no pixel is copied between buffers.
class TAnimationSource : public TFrameSource {
 public:
  TAnimationSource(const TMemoryFormat& Format, uint64_t Seed) : FScene(Format, BuiltInLogo()), FAnimation(FScene) {
    FScene.Seed = Seed;
    FScene.OnPresent = [this](const TMemorySurface&, const TRect& R) { FChanged = R; };
  }
  ~TAnimationSource() override { FScene.DropSurfaces(); }

  void Start(int32_t W, int32_t H, uint8_t* Bits, int32_t Pitch) override {
    FScene.DropSurfaces();
    FScene.MakeSurfaces(W, H, Bits, Pitch);
    FBack = Bits;
    FW = W, FH = H;
    FDrawn.clear();
    FAnimation.Initialize();
  }
  TRect Step(uint8_t* Bits, int32_t Pitch) override {
    if (Bits != FBack) {
      FDrawn[FBack] = FScene.Regions.DrawnBox();
      FScene.MoveBack(Bits, Pitch);
      FBack = Bits;
      // New memory is black; known memory holds its last frame's draws.
      if (const auto it = FDrawn.find(Bits); it != FDrawn.end() && !RectEmpty(it->second))
        FScene.Regions.Drawn(it->second, FW, FH);
    }
    FChanged = TRect{};
    FAnimation.NextFrame();
    return FChanged;
  }
  int64_t Frames() const override { return FScene.FrameCount; }

 private:
  TMemoryScene FScene;
  TLogoAnimation FAnimation;
  uint8_t* FBack = nullptr;
  int32_t FW = 0, FH = 0;
  // What each buffer other than the back one holds beyond black.
  std::map<const uint8_t*, TRect> FDrawn;
  TRect FChanged;
};

}  // namespace

int main(int argc, char** argv) {
  RenderUnitStartup();
  ComponentPackStartup();
  TWaylandProgram program;
  program.Name = "tessaren-wayland";
  program.Version = "1.0.0.3";
  program.FrameIntervalUs = FrameIntervalUs;
  program.Make = [](const TMemoryFormat& Format, uint64_t Seed) {
    return std::make_unique<TAnimationSource>(Format, Seed);
  };
  return RunWaylandHost(argc, argv, program);
}
