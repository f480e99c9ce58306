// Dirty regions of a display's frames: which part of the back surface a
// frame must clear and which part of the screen it must present, so that the
// picture is the same as clearing the whole surface, drawing, and presenting
// the whole surface, while the work follows what was drawn, not the screen.
//
// Two boxes are kept. The drawn box holds every pixel of the back surface
// that may differ from the background pixel of the last clear; the stale box
// holds every pixel of the back surface that may differ from the screen.
// Clearing fills the drawn box and makes it stale; a draw adds its box to
// both; presenting shows the stale box (the last frame's box and the new
// one) and forgets it. Whatever makes a box unknown (a new or restored
// surface, a lost or uncovered screen, a clear to another pixel) widens it to
// the whole surface for one frame.
#pragma once

#include <cstdint>

#include "platform/Classes.h"

class TDirectDrawSurface;

class TDirtyRegions {
 public:
  // False: every frame clears and presents the whole surface.
  bool Enabled = true;

  // The back surface's content is unknown (made, resized, restored): the next
  // clear fills all of it and the next present shows all of it.
  void Invalidate();
  // The screen's content is unknown (uncovered, lost, a present skipped):
  // the next present shows the whole surface.
  void InvalidateScreen() { FScreenUnknown = true; }

  // Clears the back surface to the raw pixel value: only the drawn box, or
  // the whole surface when that box is unknown, the pixel is new or the
  // regions are off.
  void Clear(TDirectDrawSurface& Back, uint32_t Pixel);
  // A draw may have changed Box (surface coordinates; clipped here).
  void Drawn(const TRect& Box, int32_t Width, int32_t Height);
  // The rectangle of a Width x Height back surface to present now; empty
  // when nothing on the surface differs from the screen. Call Presented once
  // it is on the screen, or InvalidateScreen when the present was skipped.
  TRect PresentRect(int32_t Width, int32_t Height) const;
  void Presented();

  const TRect& DrawnBox() const { return FDrawn; }

 private:
  TRect FDrawn, FStale;
  bool FSurfaceUnknown = true, FScreenUnknown = true;
  bool FHavePixel = false;
  uint32_t FPixel = 0;
  int32_t FWidth = 0, FHeight = 0;  // the back surface's size at the last clear
};

// Rectangle helpers in the half-open sense.
bool RectEmpty(const TRect& R);
TRect RectUnion(const TRect& A, const TRect& B);
TRect RectClip(const TRect& R, int32_t Width, int32_t Height);
