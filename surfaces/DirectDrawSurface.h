// The surface wrapper with the two blended draws, and the locks that turn a
// platform surface into a render surface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "render/DXRender.h"
#include "surfaces/SurfaceProvider.h"

class EDirectDrawSurfaceError : public Exception {
 public:
  using Exception::Exception;
};

// Whether a lock's description can be drawn on: pixel memory there, a
// size, a bit count the surfaces support (1, 2 and 4 bits only for palette
// indexes) and rows that fit into the pitch.
bool SurfaceDescUsable(const TSurfaceDesc& Desc);

// Locks the whole surface and describes it as a render surface; a
// description that is not usable counts as a failed lock (the surface is
// unlocked again); the first
// form keeps the platform's description (for the source colour key). False
// when the lock fails; the render surface is then left as it was.
bool LockRenderSurface(TPlatformSurface& DDSurface, TSurfaceDesc& Desc, TRenderSurface& Surface);
bool LockRenderSurface(TPlatformSurface& DDSurface, TRenderSurface& Surface);
void UnlockRenderSurface(TPlatformSurface& DDSurface, const TRenderSurface& Surface);

class TDirectDrawSurface {
 public:
  // DDraw is the drawing object that makes the surface; it may be nil for a
  // surface that is only attached.
  explicit TDirectDrawSurface(TSurfaceProvider* DDraw = nullptr);
  ~TDirectDrawSurface();
  TDirectDrawSurface(const TDirectDrawSurface&) = delete;
  TDirectDrawSurface& operator=(const TDirectDrawSurface&) = delete;

  // Make the surface in system memory.
  bool SystemMemory = false;

  // Makes an offscreen plain surface of the display's format; when it cannot
  // be made where asked, once more in system memory (recording the wish).
  // Raises EDirectDrawSurfaceError "Surface cannot be made" when that fails too.
  void SetSize(int32_t AWidth, int32_t AHeight);
  // Takes a platform surface made elsewhere (the display control's back surface).
  void Attach(std::unique_ptr<TPlatformSurface> Surface);
  // Lets the platform surface go but keeps the recorded size, as a surface
  // whose platform object was lost does.
  void Detach();

  // Recorded size; 0 when not made.
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // The platform surface, or nil.
  TPlatformSurface* IDDSurface() const { return FSurface.get(); }
  // The platform surface; raises EDirectDrawSurfaceError "IDirectDrawSurface
  // not made" when the recorded size is not 0 but none stands behind it.
  // Nil for a surface that is not made.
  TPlatformSurface* ISurface() const;

  void SetColorKey(uint32_t Key);
  void Fill(uint32_t Pixel);
  // Raw pixels under a lock (1, 4, 8, 16, 24 or 32 bits); outside, or when
  // the lock fails, reading gives 0 and writing does nothing.
  uint32_t GetPixel(int32_t X, int32_t Y);
  void SetPixel(int32_t X, int32_t Y, uint32_t Pixel);
  // The raw pixel value that Color has in this surface; 0 when not made.
  uint32_t ColorMatch(TColor Color);

  // The draws return the box of the pixels they may have changed (empty when
  // they reject the draw or draw nothing): the dirty region.
  TRect DrawBlended(const TRect& DestRect, const TRect& SrcRect, TDirectDrawSurface* Source,
                    bool Transparent, int32_t Alpha);
  TRect DrawBlendedRotated(int32_t X, int32_t Y, int32_t AWidth, int32_t AHeight,
                           const TRect& SrcRect, TDirectDrawSurface* Source, double PivotX,
                           double PivotY, bool Transparent, int32_t Angle, int32_t Alpha);

 private:
  TSurfaceProvider* FDDraw;
  std::unique_ptr<TPlatformSurface> FSurface;
  int32_t FWidth = 0, FHeight = 0;
};
