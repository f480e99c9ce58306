// The part of the animation's scene that every face shares: the logo item's
// pattern 0 drawn into a back surface, the box that each draw may have
// changed passed on to the face's frame (which clears and presents only what
// the frames change). The display control's scene and the memory scene fill
// in the surface, the frame and the clock.
#pragma once

#include <cstdint>

#include "app/LogoAnimation.h"
#include "surfaces/DirectDrawSurface.h"
#include "surfaces/PictureCollection.h"

class TItemScene : public TLogoScene {
 public:
  int32_t LogoWidth() override { return Item().Width(); }
  int32_t LogoHeight() override { return Item().Height(); }
  void DrawBlended(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t Alpha) override {
    Drawn(Item().DrawBlended(Target(), TRect{Left, Top, Right, Bottom}, 0, Alpha));
  }
  void DrawBlendedRotated(int32_t X, int32_t Y, int32_t Width, int32_t Height, double PivotX, double PivotY,
                          int32_t Angle, int32_t Alpha) override {
    Drawn(Item().DrawBlendedRotated(Target(), X, Y, Width, Height, 0, PivotX, PivotY, Angle, Alpha));
  }

 protected:
  // The logo item and the back surface it is drawn into.
  virtual TPictureCollectionItem& Item() = 0;
  virtual TDirectDrawSurface* Target() = 0;
  // The box a draw may have changed (empty when it drew nothing).
  virtual void Drawn(const TRect& Box) = 0;
};
