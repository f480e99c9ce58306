// The work of the draws benchmarks, shared by the peer benchmark and the
// self-timed harness that also runs in the Windows builds: the 600 x 173
// logo (about three quarters black, the colour key) on 1024 x 768 surfaces.
#pragma once

#include <cstdint>

#include "render/DXRenderDraw.h"
#include "surfaces/DirectDrawSurface.h"
#include "surfaces/MemorySurface.h"
#include "surfaces/PictureCollection.h"
#include "surfaces/SurfaceProvider.h"

namespace benchlogo {

constexpr int32_t LogoW = 600, LogoH = 173, ScreenW = 1024, ScreenH = 768;
constexpr int32_t SpinAngle = 37, SpinAlpha = 127, FadeAlpha = 128;

enum TWork { wkFade1, wkFade2, wkSpin };
inline const char* const WorkNames[] = {"fade_1to1", "fade_2to1", "spin_37"};

// Black background with a band of bright strokes, about a quarter of the
// pixels coloured.
inline const TPictureGraphic& LogoPicture() {
  static const TPictureGraphic logo = [] {
    TPictureGraphic g;
    g.Width = LogoW;
    g.Height = LogoH;
    g.Pixels.assign(static_cast<size_t>(LogoW * LogoH), 0);
    for (int32_t y = 0; y < LogoH; ++y)
      for (int32_t x = 0; x < LogoW; ++x) {
        const bool stroke = ((x / 10) % 3 == 0 && y >= 25 && y < 150) ||
                            ((y / 12) % 4 == 1 && x >= 40 && x < 560 && (x / 40) % 2 == 0);
        if (!stroke) continue;
        const uint32_t r = 40 + static_cast<uint32_t>(x * 215 / LogoW);
        const uint32_t gr = 60 + static_cast<uint32_t>(y * 190 / LogoH);
        g.Pixels[static_cast<size_t>(y * LogoW + x)] = (r << 16) | (gr << 8) | 200;
      }
    return g;
  }();
  return logo;
}

// Destination pixels covered by the logo: the figures are per such pixel.
inline int64_t LogoPixels(TWork w) { return w == wkFade2 ? int64_t{300} * 86 : int64_t{LogoW} * LogoH; }

struct TBox {
  int32_t Left, Top, Right, Bottom;
};

inline TBox FadeRect(TWork w) {
  if (w == wkFade2) return {362, 341, 662, 427};
  return {212, 297, 812, 470};
}

// Our draw as the animation takes it: the logo item of a picture collection
// over a memory display of 32 or 16 bits, into a black back surface of the
// screen's size.
struct TLogoDraw {
  TMemorySurfaceProvider Display;
  TPictureCollection List;
  TPictureCollectionItem& Logo;
  TDirectDrawSurface Back;
  TRect Rect;
  TWork Work;

  TLogoDraw(TWork W, int Bits)
      : Display(Bits == 16 ? TMemoryFormat::RGB565() : TMemoryFormat::RGB32()), List(&Display), Logo(List.Add()),
        Back(&Display), Work(W) {
    Logo.Name = L"logo";
    Logo.Picture = LogoPicture();
    List.DoInitialize();
    List.DoRestore();
    Back.SetSize(ScreenW, ScreenH);
    Back.Fill(0);
    const TBox b = FadeRect(W);
    Rect = {b.Left, b.Top, b.Right, b.Bottom};
  }
  void operator()() {
    if (Work == wkSpin)
      Logo.DrawBlendedRotated(&Back, 512, 384, LogoW, LogoH, 0, 0.5, 0.5, SpinAngle, SpinAlpha);
    else
      Logo.DrawBlended(&Back, Rect, 0, FadeAlpha);
  }
};

}  // namespace benchlogo
