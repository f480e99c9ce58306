// DirectDraw for the display pack, loaded at run time from the system's
// ddraw.dll: the drawing object of the display control and its surfaces, as
// the surface provider that the draws and the picture item use.
#pragma once

#include <windows.h>
#include <ddraw.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/win32/WinHandles.h"
#include "surfaces/SurfaceProvider.h"

// Wine's Direct3D settings (WINE_D3D_CONFIG, "name=value" entries separated
// by commas) with its command thread switched off: csmt=0 added, unless the
// settings name csmt already.
std::string WineConfigWithoutCommandThread(const std::string& Config);

// Holds one reference to a COM interface.
template <class T>
class TComRef {
 public:
  TComRef() = default;
  explicit TComRef(T* p) : FP(p) {}
  ~TComRef() { Reset(); }
  TComRef(TComRef&& o) noexcept : FP(std::exchange(o.FP, nullptr)) {}
  TComRef& operator=(TComRef&& o) noexcept {
    if (this != &o) {
      Reset();
      FP = std::exchange(o.FP, nullptr);
    }
    return *this;
  }
  TComRef(const TComRef&) = delete;
  TComRef& operator=(const TComRef&) = delete;
  T* Get() const { return FP; }
  T* operator->() const { return FP; }
  explicit operator bool() const { return FP != nullptr; }
  T** Out() {
    Reset();
    return &FP;
  }
  void Reset() {
    if (FP) FP->Release();
    FP = nullptr;
  }

 private:
  T* FP = nullptr;
};

// One DirectDraw surface.
class TDDSurface : public TPlatformSurface {
 public:
  explicit TDDSurface(IDirectDrawSurface* Surface);  // takes the reference

  int32_t Width() const override { return FWidth; }
  int32_t Height() const override { return FHeight; }
  bool Lock(TSurfaceDesc& Desc) override;
  void Unlock(void* Bits) override;
  bool SetColorKey(uint32_t Key) override;
  bool Fill(uint32_t Pixel) override;
  bool FillRect(const TRect& Rect, uint32_t Pixel) override;
  bool CopyBitmap(const TPictureGraphic& Picture, const TRect& SrcRect, int32_t DestX,
                  int32_t DestY) override;

  // Copies Src of this surface through the system's drawing interface to
  // X, Y of a device context (a window's, or a bitmap's to print to).
  bool CopyToDC(HDC Dest, const RECT& Src, int32_t X, int32_t Y);

  bool IsLost() const;
  bool Restore();
  IDirectDrawSurface* Interface() const { return FSurface.Get(); }

 private:
  TComRef<IDirectDrawSurface> FSurface;
  int32_t FWidth = 0, FHeight = 0;
  uint32_t FColorKey = 0;
};

// The display control's DirectDraw object in windowed operation.
class TDirectDraw : public TSurfaceProvider {
 public:
  // Loads ddraw.dll by its full path in the system directory and makes the
  // drawing object for windowed operation; false when DirectDraw cannot be had.
  bool Create(HWND Window);
  void Release();

  bool Initialized() const override { return static_cast<bool>(FDraw); }
  std::unique_ptr<TPlatformSurface> CreateSurface(int32_t Width, int32_t Height,
                                                  bool SystemMemory) override;

  // The visible surface, clipped to ClipWindow where the frames go through
  // it (not PresentsThroughWindow).
  std::unique_ptr<TDDSurface> CreatePrimary(HWND ClipWindow);
  // True where a frame is to go to the window through the system's drawing
  // interface rather than through the primary surface (see Create).
  bool PresentsThroughWindow() const { return FPresentsThroughWindow; }
  // Sends the frames through the primary surface under Wine too, as on
  // Windows (for the tests of that path; only Wine's GDI renderer shows a
  // child window's frames that way). Read when the object is made.
  static inline bool PresentThroughPrimary = false;
  std::unique_ptr<TDDSurface> CreateOffscreen(int32_t Width, int32_t Height, bool SystemMemory);
  // The display's bits per pixel (0 when unknown).
  int32_t DisplayBitCount() const;
  // Applies 256 entries of blue, green, red, zero to the primary surface's
  // palette; only displays of 8 bits per pixel have one.
  void SetPalette(TDDSurface& Primary, const uint8_t* Entries);
  void WaitForVerticalBlank();
  IDirectDraw* Interface() const { return FDraw.Get(); }

 private:
  // Declared first, so released last: the interfaces below live in it.
  TScopedLibrary FLibrary;
  TComRef<IDirectDraw> FDraw;
  TComRef<IDirectDrawClipper> FClipper;
  TComRef<IDirectDrawPalette> FPalette;
  bool FPresentsThroughWindow = false;
};
