// The animation's scene over the display control: its back surface and
// frames with dirty regions, and the logo as item 0 of an image list. The
// main form's saver face draws through it, and so does the frame benchmark.
#pragma once

#include <cstdint>

#include "app/ItemScene.h"
#include "display/win32/DXDraws.h"
#include "display/win32/DXImageList.h"

class TDXDrawScene : public TItemScene {
 public:
  // The components it draws with.
  void Attach(TDXDraw* Draw, TDXImageList* Images);

  int32_t Width() override { return FDraw->Width(); }
  int32_t Height() override { return FDraw->Height(); }
  bool CanDraw() override { return FDraw->CanDraw(); }
  // The display control clears and presents only what the frames change.
  void Fill(uint32_t Pixel) override { FDraw->FillFrame(Pixel); }
  void Flip() override { FDraw->PresentFrame(); }

 protected:
  TPictureCollectionItem& Item() override { return FImages->Items().Items(0); }
  TDirectDrawSurface* Target() override { return FDraw->Surface(); }
  void Drawn(const TRect& Box) override { FDraw->FrameDrawn(Box); }

 private:
  TDXDraw* FDraw = nullptr;
  TDXImageList* FImages = nullptr;
};
