// The logo animation's scene over memory surfaces: a back surface in any
// memory format (its own memory, or memory the caller presents from, such as
// an X shared image), the logo item made in that format, dirty regions, and
// a present hook. The frame recorder, the X11 saver and the tests all draw
// through it, so their frames come from the same draws of the same render
// machine. With the dirty regions a frame clears only what the last one drew
// and presents only what changed; the back surface always holds the whole
// frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/ItemScene.h"
#include "surfaces/DirectDrawSurface.h"
#include "surfaces/DirtyRegions.h"
#include "surfaces/MemorySurface.h"
#include "surfaces/PictureCollection.h"

class TMemoryScene : public TItemScene {
 public:
  // Rect is the part of the back surface that differs from the screen and
  // must reach it; frames that change nothing present nothing.
  using TPresentEvent = std::function<void(const TMemorySurface& Back, const TRect& Rect)>;

  TMemoryScene(const TMemoryFormat& Format, const TPictureGraphic& Logo);

  // A new W x H back surface, black, in the scene's format (the display
  // control's surfaces following its size); the logo item is restored and
  // the next frame is cleared and presented whole.
  void MakeSurfaces(int32_t W, int32_t H);
  // The same over the caller's memory: Bits is pixel (0, 0) of rows Pitch
  // bytes apart, and stays the caller's.
  void MakeSurfaces(int32_t W, int32_t H, uint8_t* Bits, int32_t Pitch);
  // The back surface moves to other memory of its size and format (the
  // caller's, as above), with the regions and the logo item as they are:
  // for a caller that shows frames from buffers taking turns. What that
  // memory holds beyond the last frame's drawn box is the caller's to add to
  // Regions (Drawn) before the next frame.
  void MoveBack(uint8_t* Bits, int32_t Pitch);
  // Lost surfaces come back, as the display control restores them: the back
  // surface is cleared, the logo item made anew, the next frame is whole.
  void Restore();
  // The screen lost what was presented (uncovered): the next frame is
  // presented whole.
  void InvalidateScreen() { Regions.InvalidateScreen(); }
  // No back surface: CanDraw is false until the next MakeSurfaces.
  void DropSurfaces();

  // The seam.
  int32_t Width() override { return FW; }
  int32_t Height() override { return FH; }
  bool CanDraw() override { return FBack != nullptr; }
  void Fill(uint32_t Pixel) override;
  void Flip() override;

  TPresentEvent OnPresent;
  // Off: every frame clears and presents the whole surface.
  TDirtyRegions Regions;
  // Frames presented since the last MakeSurfaces.
  int64_t FrameCount = 0;

  const TMemoryFormat& Format() const { return FProvider.Format(); }
  TMemorySurface& Back() const { return *static_cast<TMemorySurface*>(FBack->IDDSurface()); }
  TPictureCollectionItem& Logo() const { return FItems.Items(0); }

 protected:
  TPictureCollectionItem& Item() override { return Logo(); }
  TDirectDrawSurface* Target() override { return FBack.get(); }
  void Drawn(const TRect& Box) override { Regions.Drawn(Box, FW, FH); }

 private:
  void Made(int32_t W, int32_t H);

  TMemorySurfaceProvider FProvider;
  TPictureCollection FItems;
  std::unique_ptr<TDirectDrawSurface> FBack;
  int32_t FW = 0, FH = 0;
};

// The logo bitmap of the program (app/resources/logo.bmp), built in.
TPictureGraphic BuiltInLogo();
