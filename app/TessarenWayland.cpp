// tessaren-wayland: the saver's animation on a Wayland desktop, started by
// the desktop's idle daemon (swayidle and the like). It covers every output,
// ends on input or when the compositor closes it, and never locks: the
// locker is another program. The host (display/wayland) owns the options,
// the outputs and the loop; this file gives it the animation over the
// memory scene.
#include <memory>

#include "app/LogoAnimation.h"
#include "app/MemoryScene.h"
#include "display/wayland/WaylandHost.h"
#include "render/DXRenderDraw.h"

namespace {

// The frame timer's interval of the saver: one animation step per 30 ms.
constexpr int64_t FrameIntervalUs = 30000;

// The animation over the memory scene, as the recorder and the X11 saver
// draw it: the same draws of the same render machine, so the same frames.
class TAnimationSource : public TFrameSource {
 public:
  TAnimationSource(const TMemoryFormat& Format, uint64_t Seed) : FScene(Format, BuiltInLogo()), FAnimation(FScene) {
    FScene.Seed = Seed;
    FScene.OnPresent = [this](const TMemorySurface&, const TRect& R) { FChanged = R; };
  }
  ~TAnimationSource() override { FScene.DropSurfaces(); }

  void Start(int32_t W, int32_t H) override {
    FScene.DropSurfaces();
    FScene.MakeSurfaces(W, H);
    FAnimation.Initialize();
  }
  TRect Step() override {
    FChanged = TRect{};
    FAnimation.NextFrame();
    return FChanged;
  }
  const TMemorySurface& Picture() const override { return FScene.Back(); }
  int64_t Frames() const override { return FScene.FrameCount; }

 private:
  TMemoryScene FScene;
  TLogoAnimation FAnimation;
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
