// The display pack's display control over DirectDraw.
//
// The display control draws in a window: it makes a primary surface clipped
// to its window and a back surface of its own size, and presents a frame by
// copying the back surface into its area of the screen (only what changed
// since the frame before); under Wine the copy goes to the window's device
// context instead (see TDirectDraw::PresentsThroughWindow). What follows its notices (the image list) is told
// when it initializes, restores and finalizes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/win32/DirectDraw.h"
#include "surfaces/DirectDrawSurface.h"
#include "surfaces/DirtyRegions.h"
#include "platform/win32/Application.h"
#include "platform/win32/WinHandles.h"

enum TDXDrawOption : std::uint16_t {
  doFullScreen = 1 << 0,
  doNoWindowChange = 1 << 1,
  doAllowReboot = 1 << 2,
  doWaitVBlank = 1 << 3,
  doAllowPalette256 = 1 << 4,
  doSystemMemory = 1 << 5,
  doStretch = 1 << 6,
  doCenter = 1 << 7,
  doFlip = 1 << 8,
  do3D = 1 << 9,
  doDirectX7Mode = 1 << 10,
  doRetainedMode = 1 << 11,
  doHardware = 1 << 12,
  doSelectDriver = 1 << 13,
  doZBuffer = 1 << 14,
};
using TDXDrawOptions = std::uint16_t;

struct TDXDrawDisplay {
  int Width = 640;
  int Height = 480;
  int BitCount = 8;
  bool FixedBitCount = true;
  bool FixedRatio = true;
  bool FixedSize = false;
};

// 256 entries of blue, green, red, zero.
using TRGBQuads = std::array<std::uint8_t, 1024>;

class EDirectDrawError : public Exception {
 public:
  using Exception::Exception;
};

class TDXDraw;

enum TDXDrawNotifyType { dxntInitialize, dxntFinalize, dxntRestore, dxntDestroying };

// What follows a display control's notices (the image list).
class TDXDrawNotify {
 public:
  virtual ~TDXDrawNotify() = default;
  virtual void DXDrawNotify(TDXDraw* Sender, TDXDrawNotifyType NotifyType) = 0;
};

class TDXDraw : public TWinControl {
 public:
  explicit TDXDraw(TComponent* AOwner);
  ~TDXDraw() override;

  TDXDrawOptions Options() const { return FOptions; }
  void SetOptions(TDXDrawOptions Value) { FOptions = Value; }
  bool AutoInitialize() const { return FAutoInitialize; }
  void SetAutoInitialize(bool Value) { FAutoInitialize = Value; }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value) { FAutoSize = Value; }
  int SurfaceWidth() const { return FSurfaceWidth; }
  int SurfaceHeight() const { return FSurfaceHeight; }
  void SetSurfaceSize(int W, int H);
  TDXDrawDisplay& Display() { return FDisplay; }

  TRGBQuads ColorTable{};
  TRGBQuads DefColorTable{};
  // Applies ColorTable to the palette of an 8-bit display; before the
  // control has initialized the tables are kept for its initialization.
  void UpdatePalette();

  // Sets the control up, once: the DirectDraw object, the primary and the
  // back surface; then the notices and OnInitialize, and a first restore.
  // A failure raises and leaves the control uninitialized.
  void Initialize();
  void Finalize();
  bool Initialized() const { return FInitialized; }
  // True when a frame can be drawn: initialized, not in its own set-up, tear-
  // down or restore, and both surfaces there and not lost (lost surfaces are
  // restored first).
  bool CanDraw();
  // Restores lost surfaces; the items then make their surfaces anew.
  void Restore();
  // Waits for the vertical blank (doWaitVBlank), then copies the back surface
  // into the control's area of the screen (centred when smaller, doCenter).
  void Flip();

  // A frame with dirty regions: FillFrame clears the back surface to a raw
  // pixel value (only what the last frame drew, when that is known),
  // FrameDrawn records the box a draw may have changed, and PresentFrame
  // presents only what changed since the last present, after the vertical
  // blank; when nothing changed it presents nothing and does not wait. The
  // picture on the screen is that of Fill, draw, Flip.
  void FillFrame(std::uint32_t Pixel);
  void FrameDrawn(const TRect& Box);
  void PresentFrame();
  TDirtyRegions& DirtyRegions() { return FDirty; }

  // The back surface (size 0 until initialized) and the drawing object.
  TDirectDrawSurface* Surface() { return FSurface.get(); }
  TSurfaceProvider* DDraw() { return FInitialized ? &FDirectDraw : nullptr; }
  int32_t DisplayBitCount() const { return FDirectDraw.DisplayBitCount(); }

  void RegisterNotify(TDXDrawNotify* Notify);
  void UnRegisterNotify(TDXDrawNotify* Notify);

  TNotifyEvent OnInitialize;
  TNotifyEvent OnFinalize;
  TNotifyEvent OnRestoreSurface;

  void FormShown(bool First) override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

 protected:
  void Paint(HDC DC) override;
  LRESULT WndProc(UINT Msg, WPARAM W, LPARAM L) override;
  void HandleGone() override;

 private:
  void Notify(TDXDrawNotifyType NotifyType);
  void MakeBackSurface();
  // Copies Rect of the back surface to the same place of the control's area
  // on the screen; false when nothing could be presented.
  bool Present(const TRect& Rect);
  // Where the back surface stands in a client area of CW x CH (doCenter).
  POINT FrameOrigin(int CW, int CH) const;
  // WM_PRINTCLIENT: the last frame into DC, as the screen shows it.
  void PrintFrame(HDC DC);
  bool CanPresent();
  TDDSurface* BackDD() const;

  TDXDrawOptions FOptions = doWaitVBlank | doCenter | doDirectX7Mode | doHardware | doSelectDriver;
  bool FAutoInitialize = true;
  bool FAutoSize = true;
  int FSurfaceWidth = 0, FSurfaceHeight = 0;
  TDXDrawDisplay FDisplay;
  bool FInitialized = false;
  bool FInitTried = false;
  bool FWindowLost = false;  // the window went without the control's doing
  bool FCalling = false;  // inside its own set-up, tear-down or restore
  TDirectDraw FDirectDraw;
  std::unique_ptr<TDDSurface> FPrimary;
  std::unique_ptr<TDirectDrawSurface> FSurface;
  std::vector<TDXDrawNotify*> FNotifies;
  TDirtyRegions FDirty;
  // The window's context that frames are copied into, kept while the control
  // is set up: taken anew each frame, it costs the system a round of its own
  // (under Wine, its clipping sent to the X server every time).
  TWindowDC FPresentDC;
};
