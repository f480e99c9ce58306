// The blended draws of the logo animation, timed by the program itself: the
// harness that runs in every build (the Windows ones under Wine, where the
// peer libraries of the native benchmark are not at hand). The same work as
// the draws benchmark: fade one to one and 2:1 at Alpha 128, spin at Angle
// 37 and Alpha 127, into 1024 x 768 surfaces of 32 (8-8-8) and 16 (5-6-5)
// bits. Each figure is the best of several batches, in ns per logo pixel.
// Then the cost of setting up and compiling one draw, for a routine whose
// bytes stay (the opacity or the turn changes from frame to frame, or the
// destination among eight of one format) and for one that changes every
// time, with the parts of the latter.
//
// Output, one line per figure:  <work> <bits> <ns per logo pixel>
//                               setup <case> <microseconds per draw set-up>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/BenchLogo.h"
#include "render/DXRenderDraw.h"
#include "render/RenderCompileTimes.h"
#include "render/RenderLevels.h"
#include "surfaces/DirectDrawSurface.h"
#include "surfaces/MemorySurface.h"
#include "surfaces/PictureCollection.h"


using namespace benchlogo;

namespace {

using TClock = std::chrono::steady_clock;

template <typename F>
double BestSeconds(F&& once, int perBatch) {
  double best = 1e30;
  for (int batch = 0; batch < 7; ++batch) {
    const auto t0 = TClock::now();
    for (int i = 0; i < perBatch; ++i) once();
    best = std::min(best, std::chrono::duration<double>(TClock::now() - t0).count() / perBatch);
  }
  return best;
}

void Draws(const char* only) {
  for (int w = 0; w < 3; ++w)
    for (const int bits : {32, 16}) {
      if (only && !std::strstr(WorkNames[w], only)) continue;
      TLogoDraw once(static_cast<TWork>(w), bits);
      for (int i = 0; i < 20; ++i) once();
      const double s = BestSeconds(once, 100);
      std::printf("%s %d %.3f\n", WorkNames[w], bits, s * 1e9 / static_cast<double>(LogoPixels(static_cast<TWork>(w))));
    }
}

// A draw of a shape that the machine keeps no routine for: 32 shapes in
// turn (blend mode, key on or off, four classes of StepU, StepV 0 or not),
// more than the code block keeps.
void ChangingShape(TRenderSurface& dest, TRenderSurface& src, int frame, int32_t alpha) {
  static const int32_t stepsU[] = {0x10000, 0x20000, 0x18000, 0};
  const int k = frame % 32;
  PrepareBlendRun(dest, src, k & 1 ? bmAlphaBlend : bmFirst, alpha, stepsU[(k >> 2) & 3], k & 16 ? 0x1000 : 0,
                  (k & 2) != 0, 0);
}

// PrepareBlendRun as the animation calls it, frame after frame.
void Setups() {
  std::vector<uint32_t> destPixels(static_cast<size_t>(ScreenW) * 4), srcPixels(static_cast<size_t>(LogoW) * 4);
  TRenderSurface dest, src;
  MakeRGBSurface(dest, ScreenW, 4, 32, destPixels.data(), ScreenW * 4, 0xFF0000, 0xFF00, 0xFF, 0);
  MakeRGBSurface(src, LogoW, 4, 32, srcPixels.data(), LogoW * 4, 0xFF0000, 0xFF00, 0xFF, 0);
  // Eight destinations of the one format, of other sizes, each drawn at another place.
  std::vector<std::vector<uint32_t>> eightPixels(8);
  TRenderSurface eight[8];
  for (int i = 0; i < 8; ++i) {
    const int32_t w = ScreenW - 16 * i, h = 4 + i;
    eightPixels[i].assign(static_cast<size_t>(w + 8) * static_cast<size_t>(h), 0);
    MakeRGBSurface(eight[i], w, h, 32, eightPixels[i].data(), (w + 8) * 4, 0xFF0000, 0xFF00, 0xFF, 0);
  }
  struct TSetup {
    const char* Name;
    int Kind;  // 0: fade, opacity changes; 1: spin, turn and opacity change; 2: two routines in turn;
               // 3: eight destinations in turn; 4: the routine changes every time
  };
  const TSetup setups[] = {{"fade_alpha_changes", 0}, {"spin_angle_changes", 1}, {"two_routines_in_turn", 2},
                           {"eight_destinations", 3}, {"routine_changes", 4}};
  TDXRMachine& M = RenderMachine();
  for (const TSetup& su : setups) {
    int frame = 0;
    auto once = [&] {
      ++frame;
      const int32_t alpha = 20 + frame % 200;
      switch (su.Kind) {
        case 0: PrepareBlendRun(dest, src, bmAlphaBlend, alpha, 0x10000, 0, true, 0); break;
        case 1: PrepareBlendRun(dest, src, bmAlphaBlend, alpha, 0xF000 + (frame & 255) * 16, 0x2000 + (frame & 255), true, 0); break;
        case 2: PrepareBlendRun(dest, src, frame & 1 ? bmAlphaBlend : bmFirst, alpha, 0x10000, 0, true, 0); break;
        case 3:
          PrepareBlendRun(eight[frame & 7], src, bmAlphaBlend, alpha, 0x10000, 0, true, 0);
          M.DestX = frame & 63;
          M.DestY = frame & 3;
          break;
        default: ChangingShape(dest, src, frame, alpha); break;
      }
    };
    for (int i = 0; i < 100; ++i) once();
    const uint64_t generated = M.RoutinesGenerated();
    const double seconds = BestSeconds(once, 2000);
    std::printf("setup %s %.3f\n", su.Name, seconds * 1e6);
    if (su.Kind == 3)
      std::printf("setup eight_destinations_generated %.3f\n",
                  static_cast<double>(M.RoutinesGenerated() - generated));
  }
  // The parts of a compile that generates: encoding, writing into the code
  // block, the two page-right switches, and the routine's first call.
  RenderCompileTimes = {};
  double firstCall = 0;
  const int n = 2000;
  for (int frame = 0; frame < n; ++frame) {
    ChangingShape(dest, src, frame, 128);
    M.DestX = M.DestY = 0;
    M.TextureStages[0].U = M.TextureStages[0].V = 0;
    const auto t0 = TClock::now();
    M.Run(1);
    firstCall += std::chrono::duration<double>(TClock::now() - t0).count();
  }
  const double count = RenderCompileTimes.Count ? static_cast<double>(RenderCompileTimes.Count) : 1.0;
  std::printf("setup part_encoding %.3f\n", RenderCompileTimes.Encode / count * 1e6);
  std::printf("setup part_writing %.3f\n", RenderCompileTimes.Write / count * 1e6);
  std::printf("setup part_protection %.3f\n", RenderCompileTimes.Protect / count * 1e6);
  std::printf("setup part_first_call %.3f\n", firstCall / n * 1e6);
  // What one reading of the clock costs (each part above holds one).
  double clock = 0;
  for (int i = 0; i < n; ++i) {
    const auto t0 = TClock::now();
    const auto t1 = TClock::now();
    clock += std::chrono::duration<double>(t1 - t0).count();
  }
  std::printf("setup clock_read %.3f\n", clock / n * 1e6);
}

}  // namespace

// An argument keeps only the draws whose name holds it ("spin"), and no set-ups.
int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : nullptr;
  RenderUnitStartup();
  std::printf("# tessaren self-timed draws, %d-bit build, levels %s, %s\n", static_cast<int>(sizeof(void*) * 8),
              RenderLevelsText(RenderLevels()).c_str(), RenderMachine().Backend == TRenderBackend::Evaluator ? "evaluator" : "native code");
  Draws(only);
  if (!only) Setups();
  return 0;
}
