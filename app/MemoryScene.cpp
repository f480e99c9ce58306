/*
 * Draws the logo animation into memory, where the scene owns the surface object but the pixels may
 * be the caller's. A frame runs from Fill through the item's draws, which add their boxes to
 * Regions, to Flip, which hands the resulting rectangle to OnPresent. MakeSurfaces must come
 * first, as Fill uses the back surface unchecked.
 */
#include "app/MemoryScene.h"

#include "display/DIB.h"

TMemoryScene::TMemoryScene(const TMemoryFormat& Format, const TPictureGraphic& Logo)
    : FProvider(Format), FItems(&FProvider) {
  TPictureCollectionItem& logo = FItems.Add();
  logo.Name = L"logo";
  logo.Picture = Logo;
  FItems.DoInitialize();
}

void TMemoryScene::MakeSurfaces(int32_t W, int32_t H) {
  FBack = std::make_unique<TDirectDrawSurface>(&FProvider);
  FBack->SystemMemory = true;
  FBack->Attach(std::make_unique<TMemorySurface>(W, H, FProvider.Format()));
  Made(W, H);
}

void TMemoryScene::MakeSurfaces(int32_t W, int32_t H, uint8_t* Bits, int32_t Pitch) {
  FBack = std::make_unique<TDirectDrawSurface>(&FProvider);
  FBack->Attach(std::make_unique<TMemorySurface>(W, H, FProvider.Format(), Bits, Pitch));
  Made(W, H);
}

void TMemoryScene::MoveBack(uint8_t* Bits, int32_t Pitch) {
  if (!FBack) return;
  FBack->Attach(std::make_unique<TMemorySurface>(FW, FH, FProvider.Format(), Bits, Pitch));
}

void TMemoryScene::Made(int32_t W, int32_t H) {
  FW = W;
  FH = H;
  FrameCount = 0;
  FBack->Fill(0);
  // The black fill above bypasses Regions, so what they recorded no longer holds.
  Regions.Invalidate();
  FItems.DoRestore();
}

void TMemoryScene::Restore() {
  if (!FBack) return;
  FBack->Fill(0);
  Regions.Invalidate();
  FItems.DoRestore();
}

void TMemoryScene::DropSurfaces() {
  FBack.reset();
  FW = FH = 0;
}

void TMemoryScene::Fill(uint32_t Pixel) { Regions.Clear(*FBack, Pixel); }

void TMemoryScene::Flip() {
  // Counted before the rectangle is tested, so a frame that changes nothing counts too.
  ++FrameCount;
  const TRect r = Regions.PresentRect(FW, FH);
  if (!RectEmpty(r) && OnPresent) OnPresent(Back(), r);
  // Comes after the rectangle is read, and runs even without a hook, to close the frame.
  Regions.Presented();
}

// The bitmap file's bytes, generated from app/resources/logo.bmp.
extern const uint8_t TessarenLogoBitmap[];
extern const size_t TessarenLogoBitmapSize;

TPictureGraphic BuiltInLogo() {
  TDIB dib;
  // A bitmap that fails to load gives an empty picture, not an error.
  if (!dib.LoadFromBitmapFile(TessarenLogoBitmap, TessarenLogoBitmapSize)) return {};
  return dib.Graphic();
}
