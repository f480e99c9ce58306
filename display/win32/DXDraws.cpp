#include "display/win32/DXDraws.h"

#include <algorithm>
#include <cstring>

#include "platform/ScopedValue.h"

// ---------------------------------------------------------------------------
// TDXDraw

TDXDraw::TDXDraw(TComponent* AOwner) : TWinControl(AOwner) {
  FColor = clBlack;
  FDisplay = {1024, 768, 16, true, true, false};
  FSurface = std::make_unique<TDirectDrawSurface>(&FDirectDraw);
}

TDXDraw::~TDXDraw() {
  Finalize();
  Notify(dxntDestroying);
}

void TDXDraw::SetSurfaceSize(int W, int H) {
  FSurfaceWidth = W;
  FSurfaceHeight = H;
}

void TDXDraw::RegisterNotify(TDXDrawNotify* N) {
  if (N && std::find(FNotifies.begin(), FNotifies.end(), N) == FNotifies.end()) FNotifies.push_back(N);
}

void TDXDraw::UnRegisterNotify(TDXDrawNotify* N) {
  FNotifies.erase(std::remove(FNotifies.begin(), FNotifies.end(), N), FNotifies.end());
}

void TDXDraw::Notify(TDXDrawNotifyType NotifyType) {
  const std::vector<TDXDrawNotify*> notifies = FNotifies;  // a notice may unregister
  for (TDXDrawNotify* n : notifies) n->DXDrawNotify(this, NotifyType);
}

void TDXDraw::UpdatePalette() {
  if (FInitialized && FPrimary) {
    FDirectDraw.SetPalette(*FPrimary, ColorTable.data());
    FDirty.InvalidateScreen();
  }
}

TDDSurface* TDXDraw::BackDD() const { return static_cast<TDDSurface*>(FSurface->IDDSurface()); }

void TDXDraw::MakeBackSurface() {
  const int w = FAutoSize ? Width() : FSurfaceWidth;
  const int h = FAutoSize ? Height() : FSurfaceHeight;
  FSurfaceWidth = w;
  FSurfaceHeight = h;
  FSurface = std::make_unique<TDirectDrawSurface>(&FDirectDraw);
  // A frame that goes to the window's device context is read where the
  // draw wrote it, in system memory: a surface of the renderer's own (a
  // texture under Wine's OpenGL one) would be a second copy of the screen's
  // size for nothing.
  FSurface->SystemMemory = (FOptions & doSystemMemory) != 0 || FDirectDraw.PresentsThroughWindow();
  // A control of no area still gets a surface of one pixel, so that the
  // control counts as set up; nothing of it is ever shown.
  FSurface->SetSize(w > 0 ? w : 1, h > 0 ? h : 1);
  FSurface->Fill(0);
  FDirty.Invalidate();
}

void TDXDraw::Initialize() {
  if (FInitTried) return;
  FInitTried = true;
  {
    TScopedValue<bool> calling(FCalling, true);
    try {
      HWND window = Handle();
      if (window == nullptr) throw EDirectDrawError(L"IDirectDraw cannot be made");
      if (!FDirectDraw.Create(window)) throw EDirectDrawError(L"IDirectDraw cannot be made");
      FPrimary = FDirectDraw.CreatePrimary(window);
      if (!FPrimary) throw EDirectDrawSurfaceError(L"Surface cannot be made");
      MakeBackSurface();
      FInitialized = true;
      FDirectDraw.SetPalette(*FPrimary, ColorTable.data());
    } catch (...) {
      FPrimary.reset();
      FSurface = std::make_unique<TDirectDrawSurface>(&FDirectDraw);
      FDirectDraw.Release();
      throw;
    }
    Notify(dxntInitialize);
  }
  if (OnInitialize) OnInitialize(this);
  Restore();
}

void TDXDraw::Finalize() {
  if (!FInitialized) return;
  {
    TScopedValue<bool> calling(FCalling, true);
    Notify(dxntFinalize);
    FInitialized = false;
    FPresentDC.Reset();
    FSurface = std::make_unique<TDirectDrawSurface>(&FDirectDraw);
    FPrimary.reset();
    FDirectDraw.Release();
  }
  if (OnFinalize) OnFinalize(this);
}

void TDXDraw::Restore() {
  if (!FInitialized || FCalling) return;
  {
    TScopedValue<bool> calling(FCalling, true);
    if (FPrimary->IsLost() && !FPrimary->Restore()) return;
    TDDSurface* back = BackDD();
    if (back == nullptr || (back->IsLost() && !back->Restore())) return;
    FSurface->Fill(0);
    // Lost surfaces lose what they showed: the next frame is whole.
    FDirty.Invalidate();
    FDirectDraw.SetPalette(*FPrimary, ColorTable.data());
    Notify(dxntRestore);
  }
  if (OnRestoreSurface) OnRestoreSurface(this);
}

bool TDXDraw::CanDraw() {
  if (!FInitialized || FCalling || !FPrimary || BackDD() == nullptr) return false;
  if (FPrimary->IsLost() || BackDD()->IsLost()) {
    Restore();
    if (FPrimary->IsLost() || BackDD() == nullptr || BackDD()->IsLost()) return false;
  }
  return true;
}

bool TDXDraw::CanPresent() {
  // A hidden control has no area on the screen to present to.
  return CanDraw() && HandleAllocated() && IsWindowVisible(Handle());
}

void TDXDraw::Flip() {
  if (!FInitialized) return;
  if (CanPresent() && Present(TRect{0, 0, FSurface->Width(), FSurface->Height()})) {
    FDirty.Presented();
  } else {
    FDirty.InvalidateScreen();
  }
}

void TDXDraw::FillFrame(std::uint32_t Pixel) {
  if (FInitialized) FDirty.Clear(*FSurface, Pixel);
}

void TDXDraw::FrameDrawn(const TRect& Box) { FDirty.Drawn(Box, FSurface->Width(), FSurface->Height()); }

void TDXDraw::PresentFrame() {
  if (!FInitialized) return;
  // Asked first: a restore on the way makes the whole surface due.
  if (!CanPresent()) {
    FDirty.InvalidateScreen();
    return;
  }
  const TRect r = FDirty.PresentRect(FSurface->Width(), FSurface->Height());
  // Nothing differs from the screen: no copy, no wait.
  if (RectEmpty(r)) return;
  if (Present(r)) {
    FDirty.Presented();
  } else {
    FDirty.InvalidateScreen();
  }
}

bool TDXDraw::Present(const TRect& Rect) {
  if (FOptions & doWaitVBlank) FDirectDraw.WaitForVerticalBlank();
  RECT client;
  GetClientRect(Handle(), &client);
  const int sw = FSurface->Width(), sh = FSurface->Height();
  const int cw = client.right, ch = client.bottom;
  POINT origin = FrameOrigin(cw, ch);
  const TRect src = RectClip(Rect, std::min(sw, cw), std::min(sh, ch));
  if (RectEmpty(src)) return true;  // nothing of it lies in the control's area
  RECT s{src.Left, src.Top, src.Right, src.Bottom};
  if (FDirectDraw.PresentsThroughWindow()) {
    HDC dc = FPresentDC.Of(Handle());
    return dc != nullptr && BackDD()->CopyToDC(dc, s, origin.x + src.Left, origin.y + src.Top);
  }
  ClientToScreen(Handle(), &origin);
  RECT dest{origin.x + src.Left, origin.y + src.Top, origin.x + src.Right, origin.y + src.Bottom};
  return FPrimary->Interface()->Blt(&dest, BackDD()->Interface(), &s, DDBLT_WAIT, nullptr) == DD_OK;
}

POINT TDXDraw::FrameOrigin(int CW, int CH) const {
  // A surface smaller than the control is centred in it; a larger one is cut.
  POINT origin{0, 0};
  if ((FOptions & doCenter) && FSurface->Width() < CW) origin.x = (CW - FSurface->Width()) / 2;
  if ((FOptions & doCenter) && FSurface->Height() < CH) origin.y = (CH - FSurface->Height()) / 2;
  return origin;
}

void TDXDraw::PrintFrame(HDC DC) {
  // The background first: around a centred surface, and all of it before
  // the first frame or when the surface cannot be read.
  TWinControl::Paint(DC);
  if (!FInitialized || FCalling || BackDD() == nullptr || BackDD()->IsLost()) return;
  RECT client;
  GetClientRect(Handle(), &client);
  const POINT origin = FrameOrigin(client.right, client.bottom);
  const TRect src = RectClip(TRect{0, 0, FSurface->Width(), FSurface->Height()}, std::min<int>(FSurface->Width(), client.right),
                             std::min<int>(FSurface->Height(), client.bottom));
  if (RectEmpty(src)) return;
  const RECT s{src.Left, src.Top, src.Right, src.Bottom};
  BackDD()->CopyToDC(DC, s, origin.x, origin.y);
}

void TDXDraw::FormShown(bool First) {
  if ((First || FWindowLost) && FAutoInitialize && !(ComponentState() & csDesigning)) {
    FWindowLost = false;
    Initialize();
  }
}

void TDXDraw::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  const bool resized = AWidth != Width() || AHeight != Height();
  const bool moved = ALeft != Left() || ATop != Top();
  TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // A control that moved or changed size shows its surface at another place
  // (centred, doCenter): the next frame presents the whole surface.
  if (resized || moved) FDirty.InvalidateScreen();
  // The back surface follows the control's size.
  if (resized && FInitialized && FAutoSize && !FCalling) {
    TScopedValue<bool> calling(FCalling, true);
    MakeBackSurface();
  }
}

void TDXDraw::Paint(HDC DC) {
  // Between frames the last one is shown again, whole (an uncovered area
  // needs all of it); before the first, black.
  if (FInitialized && !FCalling) {
    Flip();
    return;
  }
  TWinControl::Paint(DC);
}

LRESULT TDXDraw::WndProc(UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_ERASEBKGND && FInitialized) return 1;  // frames cover the whole area
  if (Msg == WM_PRINTCLIENT) {
    PrintFrame(reinterpret_cast<HDC>(W));
    return 0;
  }
  // A destroy notice proves nothing (anyone may send one): the surfaces go
  // when the window is found gone (HandleGone).
  return TWinControl::WndProc(Msg, W, L);
}

// The surfaces belong to the window: they go with it. A form that makes its
// window anew (a pinned one) shows the control again, which then sets itself
// up anew.
void TDXDraw::HandleGone() {
  Finalize();
  FInitTried = false;
  FWindowLost = true;
}
