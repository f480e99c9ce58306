// tessaren: the saver's animation in an X11 window, following the
// conventions of XScreenSaver's programs. The host (display/x11) owns the
// options, the window and the loop; this file gives it the animation over
// the memory scene, whose frames are the recorder's.
//
//   tessaren [-window | -root | -window-id ID] [-fps] [-seed S] [-delay USEC]
//            [-shm | -no-shm] [-geometry WxH] [-stop-after N] [-display NAME]
//            [-help] [-version]
#include <memory>

#include "app/MemoryScene.h"
#include "app/Version.h"
#include "display/x11/X11Host.h"
#include "render/DXRenderDraw.h"

namespace {

// The animation's frame interval in microseconds.
constexpr int64_t FrameIntervalUs = int64_t{TLogoAnimation::FrameInterval} * 1000;

// The logo animation over the memory scene, drawn into the host's image.
class TLogoFrames : public TX11Animation {
 public:
  TLogoFrames(const TMemoryFormat& Format, uint64_t Seed) : FScene(Format, BuiltInLogo()), FAnimation(FScene) {
    FScene.Seed = Seed;
    FScene.OnPresent = [this](const TMemorySurface&, const TRect& R) { FChanged = R; };
  }
  ~TLogoFrames() override { FScene.DropSurfaces(); }

  void Start(int32_t W, int32_t H, uint8_t* Bits, int32_t Pitch) override {
    FScene.DropSurfaces();
    FScene.MakeSurfaces(W, H, Bits, Pitch);
    FAnimation.Initialize();
  }
  int64_t Step(TRect& Changed) override {
    FChanged = TRect{};
    FAnimation.NextFrame();
    Changed = FChanged;
    return FrameIntervalUs;
  }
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
  TX11Program program;
  program.Name = "tessaren";
  program.Class = "Tessaren";
  program.Title = TESSAREN_PRODUCT_NAME;
  program.VersionLine = "tessaren (" TESSAREN_PRODUCT_NAME ") " TESSAREN_VERSION;
  program.FrameIntervalUs = FrameIntervalUs;
  program.Make = [](const TMemoryFormat& Format, uint64_t Seed) { return std::make_unique<TLogoFrames>(Format, Seed); };
  return RunX11Host(argc, argv, program);
}
