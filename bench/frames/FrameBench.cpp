// Whole saver frames under the real display control: fill of the back
// surface, the fade or spin draw of the logo, and the presentation.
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

#include "display/win32/DXDraws.h"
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

bool LoadBitmapFile(const char* Path, TDIB& Picture) {
  std::ifstream in(Path, std::ios::binary);
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A bitmap file is the packed bitmap behind a 14-byte file header.
  return data.size() > 14 && Picture.LoadFromPackedDIB(data.data() + 14, data.size() - 14);
}

struct TCase {
  const char* Name;
  bool Draw, Spin, Present, VBlank;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: FrameBench <logo.bmp> [frames]\n");
    return 2;
  }
  const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
  TDIB picture;
  if (!LoadBitmapFile(argv[1], picture)) {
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
  return 0;
}
