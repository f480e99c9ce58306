// Whole saver frames under the real display control: fill of the back
// surface, the fade or spin draw of the logo, and the presentation; then the
// saver's own frames over one animation cycle, with dirty regions and with
// whole frames, and the processor time of the frame timer's idle waits.
// Run full-screen on the display to measure (scripts/bench-frames.sh).
//
//   FrameBench.exe <logo.bmp> [frames]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/DXDrawScene.h"
#include "app/LogoAnimation.h"
#include "display/win32/DXClass.h"
#include "display/win32/DXDraws.h"
#include "display/win32/DXImageList.h"
#include "platform/win32/Application.h"

namespace {

double Now() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / static_cast<double>(freq.QuadPart);
}


struct TCase {
  const char* Name;
  bool Draw, Spin, Present, VBlank;
};

double ProcessSeconds() {
  FILETIME c, e, k, u;
  GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
  auto v = [](const FILETIME& f) {
    return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime) * 1e-7;
  };
  return v(k) + v(u);
}

// Counts ticks of the frame timer and ends the loop after a number of them.
struct TIdleTicks : TObject {
  int Ticks = 0, Stop = 200;
  TDXTimer* Timer = nullptr;
  void Tick(TObject*, std::int32_t) {
    if (++Ticks == Stop) {
      Timer->SetEnabled(false);
      Application->Terminate();
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: FrameBench <logo.bmp> [frames]\n");
    return 2;
  }
  const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
  TDIB picture;
  if (!picture.LoadFromFile(argv[1])) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }

  TApplication app;
  Application->Initialize();
  auto* form = new TForm(Application);
  form->SetBorderStyle(bsNone);
  form->SetBounds(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  auto* draw = new TDXDraw(form);
  draw->SetParent(form);
  draw->SetAlign(alClient);
  auto* images = new TDXImageList(form);
  images->SetDXDraw(draw);
  TPictureCollectionItem& logo = images->Items().Add();
  logo.Name = L"logo";
  images->SetPicture(logo, picture);
  form->AfterConstruction();
  form->Show();
  Application->ProcessMessages();
  if (!draw->CanDraw()) {
    std::fprintf(stderr, "display control not ready\n");
    return 1;
  }
  TDirectDrawSurface* back = draw->Surface();
  const int cw = back->Width(), ch = back->Height();
  const TRect place{(cw - 600) / 2, (ch - 173) / 2, (cw - 600) / 2 + 600, (ch - 173) / 2 + 173};

  const TCase cases[] = {
      {"fill", false, false, false, false},       {"fill+fade", true, false, false, false},
      {"fill+spin", true, true, false, false},    {"fill+fade+present", true, false, true, false},
      {"fill+spin+present", true, true, true, false}, {"fill+fade+present+vblank", true, false, true, true},
  };
  std::printf("screen %dx%d, display %d bits, %d frames per case\n", cw, ch, draw->DisplayBitCount(), frames);
  for (const TCase& c : cases) {
    draw->SetOptions(c.VBlank ? (draw->Options() | doWaitVBlank) : (draw->Options() & ~doWaitVBlank));
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
      const double t0 = Now();
      back->Fill(0);
      if (c.Draw && c.Spin)
        logo.DrawBlendedRotated(back, (place.Left + place.Right) / 2, (place.Top + place.Bottom) / 2, 600, 173, 0, 0.5,
                                0.5, 37 + i, 127);
      else if (c.Draw)
        logo.DrawBlended(back, place, 0, 128);
      if (c.Present) draw->Flip();
      times.push_back(Now() - t0);
      Application->ProcessMessages();
    }
    std::sort(times.begin(), times.end());
    std::printf("%-26s median %8.3f ms   p90 %8.3f ms\n", c.Name, times[times.size() / 2] * 1e3,
                times[times.size() * 9 / 10] * 1e3);
  }

  // The saver's frames as it draws them: one cycle of the animation (fade
  // out, fade in, spin), waiting for the vertical blank, with
  // dirty regions and with whole frames.
  draw->SetOptions(draw->Options() | doWaitVBlank);
  for (const bool dirty : {true, false}) {
    draw->DirtyRegions().Enabled = dirty;
    draw->DirtyRegions().Invalidate();
    TDXDrawScene scene;
    scene.Attach(draw, images);
    TLogoAnimation animation(scene);
    animation.Initialize(4242);
    std::vector<double> times;
    const double cpu0 = ProcessSeconds();
    for (int i = 0; i < TLogoAnimation::CycleFrames; ++i) {
      const double t0 = Now();
      animation.NextFrame();
      times.push_back(Now() - t0);
      Application->ProcessMessages();
    }
    const double cpu = ProcessSeconds() - cpu0;
    std::sort(times.begin(), times.end());
    std::printf("%-26s median %8.3f ms   p90 %8.3f ms   max %8.3f ms   (%.2f ms processor per frame)\n",
                dirty ? "saver frame, dirty" : "saver frame, whole", times[times.size() / 2] * 1e3,
                times[times.size() * 9 / 10] * 1e3, times.back() * 1e3, cpu / TLogoAnimation::CycleFrames * 1e3);
  }
  draw->DirtyRegions().Enabled = true;

  // Between ticks the loop waits for the timer's wake-up: 200 ticks of the
  // animation's interval that draw nothing cost only the wake-ups (the process times count in
  // steps of 10 ms or so, hence the long run).
  {
    TIdleTicks idle;
    auto* timer = new TDXTimer(Application);
    idle.Timer = timer;
    timer->SetActiveOnly(false);
    timer->SetInterval(TLogoAnimation::FrameInterval);
    timer->OnTimer = TDXTimerEvent(&idle, &TIdleTicks::Tick);
    const double cpu0 = ProcessSeconds(), wall0 = Now();
    timer->SetEnabled(true);
    Application->Run();
    const double cpu = std::max(0.0, ProcessSeconds() - cpu0), wall = Now() - wall0;
    std::printf("idle between ticks: %d ticks in %.2f s, %.3f s processor time (%.2f %% of one core)\n", idle.Ticks,
                wall, cpu, wall > 0 ? cpu / wall * 100 : 0.0);
  }
  return 0;
}
