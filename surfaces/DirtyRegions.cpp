/*
 * Keeps both boxes as unions of clipped rectangles. A frame runs Clear, Drawn for each draw,
 * PresentRect, then Presented. The surface flag falls only in Clear and the screen flag only in
 * Presented; while either is up, PresentRect gives the whole surface.
 */
#include "surfaces/DirtyRegions.h"

#include "surfaces/DirectDrawSurface.h"

bool RectEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

TRect RectUnion(const TRect& A, const TRect& B) {
  // An empty box is dropped, not joined: its zero corner would otherwise stretch {50, 50, 60, 60}
  // back to the origin.
  if (RectEmpty(A)) return RectEmpty(B) ? TRect{} : B;
  if (RectEmpty(B)) return A;
  return TRect{A.Left < B.Left ? A.Left : B.Left, A.Top < B.Top ? A.Top : B.Top,
               A.Right > B.Right ? A.Right : B.Right, A.Bottom > B.Bottom ? A.Bottom : B.Bottom};
}

TRect RectClip(const TRect& R, int32_t Width, int32_t Height) {
  const TRect c{R.Left < 0 ? 0 : R.Left, R.Top < 0 ? 0 : R.Top, R.Right > Width ? Width : R.Right,
                R.Bottom > Height ? Height : R.Bottom};
  return RectEmpty(c) ? TRect{} : c;
}

void TDirtyRegions::Invalidate() {
  FSurfaceUnknown = true;
  FScreenUnknown = true;
}

void TDirtyRegions::Clear(TDirectDrawSurface& Back, uint32_t Pixel) {
  const int32_t w = Back.Width(), h = Back.Height();
  const TRect whole{0, 0, w, h};
  if (!Enabled || FSurfaceUnknown || !FHavePixel || Pixel != FPixel || w != FWidth || h != FHeight) {
    Back.Fill(Pixel);
    FStale = whole;
  } else {
    const TRect box = RectClip(FDrawn, w, h);
    if (!RectEmpty(box)) {
      if (TPlatformSurface* s = Back.ISurface()) s->FillRect(box, Pixel);
    }
    // The erased box must reach the screen as well. If the last frame drew {10, 10, 20, 20} and
    // was presented, that box turns stale here, and a draw at {12, 10, 22, 20} widens it to {10,
    // 10, 22, 20}.
    FStale = RectClip(RectUnion(FStale, box), w, h);
  }
  // A surface not made fills nothing; its size is 0 and so is every box.
  FSurfaceUnknown = false;
  FWidth = w;
  FHeight = h;
  FHavePixel = true;
  FPixel = Pixel;
  FDrawn = TRect{};
}

void TDirtyRegions::Drawn(const TRect& Box, int32_t Width, int32_t Height) {
  const TRect box = RectClip(Box, Width, Height);
  FDrawn = RectUnion(FDrawn, box);
  FStale = RectUnion(FStale, box);
}

TRect TDirtyRegions::PresentRect(int32_t Width, int32_t Height) const {
  if (!Enabled || FScreenUnknown || FSurfaceUnknown || Width != FWidth || Height != FHeight) return RectClip(TRect{0, 0, Width, Height}, Width, Height);
  return RectClip(FStale, Width, Height);
}

void TDirtyRegions::Presented() {
  FStale = TRect{};
  FScreenUnknown = false;
}
