/*
 * Wraps one platform surface as a drawing target with raw pixel access and two blended draws. A
 * draw first rejects what cannot change a pixel, then locks destination and source, turns each
 * checked lock description into a render surface and hands both to a render function, whose box
 * becomes the result. The recorded size is kept apart from the platform surface: it outlives
 * Detach, and ISurface then raises instead of giving nil. GetPixel and SetPixel take locks of
 * their own, so call them with no lock held on the surface.
 */
#include "surfaces/DirectDrawSurface.h"

#include <cstring>

#include "render/DXRenderDraw.h"

// ---------------------------------------------------------------------------
// Locks

bool SurfaceDescUsable(const TSurfaceDesc& Desc) {
  if (Desc.Bits == nullptr || Desc.Width <= 0 || Desc.Height <= 0) return false;
  // Narrower than 8 bits, indexed or RGB as MakeRGBSurface builds it: the
  // machine reads such texels and never writes such pixels.
  switch (Desc.BitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  // Rounds up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2. The product is 64-bit
  // because a width of 2^26 at 32 bits already overflows 32.
  const int64_t row = (static_cast<int64_t>(Desc.Width) * Desc.BitCount + 7) / 8;
  // A bottom-up surface has a negative pitch, so only its magnitude is compared. It is widened
  // before the sign changes, since the lowest 32-bit value has no positive counterpart.
  const int64_t pitch = Desc.Pitch < 0 ? -static_cast<int64_t>(Desc.Pitch) : Desc.Pitch;
  return pitch >= row;
}

bool LockRenderSurface(TPlatformSurface& DDSurface, TSurfaceDesc& Desc, TRenderSurface& Surface) {
  // The lock fills a local description, so Desc and Surface stay untouched on both failing paths.
  TSurfaceDesc d;
  if (!DDSurface.Lock(d)) return false;
  // What the lock reports goes to the render machine as addresses and
  // strides: a description that cannot be right draws nothing, as a failed
  // lock does.
  if (!SurfaceDescUsable(d)) {
    // The platform lock is held here, and a caller that gets false does not unlock, so it must be
    // released before returning.
    DDSurface.Unlock(d.Bits);
    return false;
  }
  Desc = d;
  if (d.PaletteIndexed) {
    // One set bit for each index bit: 8 bits give (1 << 8) - 1 = 255. 32 bits are handled apart
    // because shifting a 32-bit value by 32 is undefined.
    const uint32_t indexMask =
        d.BitCount >= 32 ? 0xFFFFFFFFu : (1u << static_cast<uint32_t>(d.BitCount & 31)) - 1u;
    MakeIndexedSurface(Surface, d.Width, d.Height, d.BitCount, d.Bits, d.Pitch, indexMask, 0);
  } else {
    MakeRGBSurface(Surface, d.Width, d.Height, d.BitCount, d.Bits, d.Pitch, d.RBitMask,
                   d.GBitMask, d.BBitMask, 0);
  }
  return true;
}

bool LockRenderSurface(TPlatformSurface& DDSurface, TRenderSurface& Surface) {
  TSurfaceDesc d;
  return LockRenderSurface(DDSurface, d, Surface);
}

void UnlockRenderSurface(TPlatformSurface& DDSurface, const TRenderSurface& Surface) {
  DDSurface.Unlock(Surface.Bits);
}

namespace {

// Holds a lock for its scope, so that an exception still unlocks.
class TRenderSurfaceLock {
 public:
  // Takes over a lock that is already held; it does not lock. Create it only after
  // LockRenderSurface returned true.
  TRenderSurfaceLock(TPlatformSurface& DDSurface, const TRenderSurface& Surface)
      : FSurface(DDSurface), FRender(Surface) {}
  ~TRenderSurfaceLock() { UnlockRenderSurface(FSurface, FRender); }
  // A copy would unlock the same surface a second time.
  TRenderSurfaceLock(const TRenderSurfaceLock&) = delete;
  TRenderSurfaceLock& operator=(const TRenderSurfaceLock&) = delete;

 private:
  TPlatformSurface& FSurface;
  // Held by reference and read in the destructor, so the render surface must be declared before
  // the guard and outlive it.
  const TRenderSurface& FRender;
};

TRenderRect ToRender(const TRect& r) { return {r.Left, r.Top, r.Right, r.Bottom}; }

// Locks the destination, then the source (keeping its description), chooses
// the blend mode and calls Draw(dest, src, mode, colour key); unlocks the
// source, then the destination, also when Draw raises. A failed lock draws
// nothing.
template <typename TDraw>
TRect WithLockedPair(TPlatformSurface& Dest, TPlatformSurface& Source, int32_t Alpha, TDraw Draw) {
  TRenderSurface dest, src;
  std::memset(static_cast<void*>(&dest), 0, sizeof dest);
  std::memset(static_cast<void*>(&src), 0, sizeof src);
  if (!LockRenderSurface(Dest, dest)) return {};
  TRenderSurfaceLock destLock(Dest, dest);
  TSurfaceDesc desc;
  // Returning here still unlocks the destination through destLock. A surface that refuses a second
  // lock, as TMemorySurface does, ends here when it is drawn onto itself.
  if (!LockRenderSurface(Source, desc, src)) return {};
  TRenderSurfaceLock srcLock(Source, src);
  // An indexed destination gets bmFirst whatever Alpha is, as does Alpha 255 or more. Alpha 128 on
  // an RGB destination gives bmAlphaBlend.
  const TRenderBlendMode mode = (dest.Kind == skIndexed || Alpha >= 255) ? bmFirst : bmAlphaBlend;
  const TRenderRect box = Draw(dest, src, mode, desc.ColorKeyLow);
  return TRect{box.Left, box.Top, box.Right, box.Bottom};
}

// What a draw rejects before any surface is locked: no opacity, an empty
// destination or source (or none).
bool DrawsNothing(const TDirectDrawSurface& Dest, const TDirectDrawSurface* Source, int32_t Alpha) {
  // These are recorded sizes, so a detached surface passes this test and raises later in ISurface.
  return Alpha <= 0 || Dest.Width() == 0 || Dest.Height() == 0 || Source == nullptr || Source->Width() == 0 ||
         Source->Height() == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The surface

TDirectDrawSurface::TDirectDrawSurface(TSurfaceProvider* DDraw) : FDDraw(DDraw) {}

TDirectDrawSurface::~TDirectDrawSurface() = default;

void TDirectDrawSurface::SetSize(int32_t AWidth, int32_t AHeight) {
  // The old surface and size go first, so when creation fails the object is left as not made, with
  // ISurface giving nil, and not with a size that has no surface.
  FSurface.reset();
  FWidth = FHeight = 0;
  std::unique_ptr<TPlatformSurface> s;
  if (FDDraw && AWidth > 0 && AHeight > 0) {
    s = FDDraw->CreateSurface(AWidth, AHeight, SystemMemory);
    if (!s && !SystemMemory) {
      s = FDDraw->CreateSurface(AWidth, AHeight, true);
      // Recorded only on success; later SetSize calls then ask for system memory straight away.
      if (s) SystemMemory = true;
    }
  }
  // Also reached without a provider or with a size of 0 or less, so SetSize(0, 0) raises too.
  if (!s) throw EDirectDrawSurfaceError(L"Surface cannot be made");
  Attach(std::move(s));
  // A new surface has the source colour key 0.
  FSurface->SetColorKey(0);
}

// The size comes from the surface itself. Attaching nil sets it to 0, whereas Detach keeps it.
void TDirectDrawSurface::Attach(std::unique_ptr<TPlatformSurface> Surface) {
  FSurface = std::move(Surface);
  FWidth = FSurface ? FSurface->Width() : 0;
  FHeight = FSurface ? FSurface->Height() : 0;
}

void TDirectDrawSurface::Detach() { FSurface.reset(); }

TPlatformSurface* TDirectDrawSurface::ISurface() const {
  if (!FSurface && (FWidth != 0 || FHeight != 0))
    throw EDirectDrawSurfaceError(L"IDirectDrawSurface not made");
  return FSurface.get();
}

void TDirectDrawSurface::SetColorKey(uint32_t Key) {
  if (TPlatformSurface* s = ISurface()) s->SetColorKey(Key);
}

void TDirectDrawSurface::Fill(uint32_t Pixel) {
  if (TPlatformSurface* s = ISurface()) s->Fill(Pixel);
}

namespace {

// The row of a raw pixel of a locked surface; nil when the pixel is outside
// or the description is not usable.
uint8_t* PixelRow(const TSurfaceDesc& d, int32_t X, int32_t Y) {
  if (X < 0 || Y < 0 || X >= d.Width || Y >= d.Height || !SurfaceDescUsable(d)) return nullptr;
  // The signed pitch walks either way through memory: row 2 at pitch -16 starts 32 bytes before
  // Bits.
  return d.Bits + static_cast<ptrdiff_t>(Y) * d.Pitch;
}

}  // namespace

uint32_t TDirectDrawSurface::GetPixel(int32_t X, int32_t Y) {
  TPlatformSurface* s = ISurface();
  TSurfaceDesc d;
  if (!s || !s->Lock(d)) return 0;
  // The bounds come from the lock's description, so they can be tested only now; a pixel outside
  // still runs on to Unlock.
  const uint8_t* row = PixelRow(d, X, Y);
  const uint32_t v = row ? ReadRowPixel(row, d.BitCount, static_cast<uint32_t>(X)) : 0;
  s->Unlock(d.Bits);
  return v;
}

void TDirectDrawSurface::SetPixel(int32_t X, int32_t Y, uint32_t Pixel) {
  TPlatformSurface* s = ISurface();
  TSurfaceDesc d;
  if (!s || !s->Lock(d)) return;
  if (uint8_t* row = PixelRow(d, X, Y)) WriteRowPixel(row, d.BitCount, static_cast<uint32_t>(X), Pixel);
  s->Unlock(d.Bits);
}

// Lets the platform convert the colour: a 1 x 1 picture is copied onto pixel (0, 0), read back
// raw, and the old pixel is put back. On a 5-6-5 TMemorySurface, plain red 0xFF0000 reads back as
// 0xF800.
uint32_t TDirectDrawSurface::ColorMatch(TColor Color) {
  TPlatformSurface* s = ISurface();
  if (!s) return 0;
  const uint32_t saved = GetPixel(0, 0);
  TPictureGraphic one;
  one.Width = one.Height = 1;
  one.Pixels.assign(1, ColorToPlainRGB(Color));
  s->CopyBitmap(one, TRect{0, 0, 1, 1}, 0, 0);
  const uint32_t result = GetPixel(0, 0);
  SetPixel(0, 0, saved);
  return result;
}

TRect TDirectDrawSurface::DrawBlended(const TRect& DestRect, const TRect& SrcRect,
                                      TDirectDrawSurface* Source, bool Transparent,
                                      int32_t Alpha) {
  if (DrawsNothing(*this, Source, Alpha)) return {};
  TPlatformSurface* dest = ISurface();
  TPlatformSurface* src = Source->ISurface();
  if (!dest || !src) return {};
  const TRenderRect d = ToRender(DestRect), s = ToRender(SrcRect);
  return WithLockedPair(*dest, *src, Alpha,
                        [&](TRenderSurface& D, TRenderSurface& S, TRenderBlendMode Mode, uint32_t Key) {
                          return RenderBlendedStretch(D, S, d, s, Mode, Alpha, Transparent, Key);
                        });
}

TRect TDirectDrawSurface::DrawBlendedRotated(int32_t X, int32_t Y, int32_t AWidth, int32_t AHeight,
                                             const TRect& SrcRect, TDirectDrawSurface* Source,
                                             double PivotX, double PivotY, bool Transparent,
                                             int32_t Angle, int32_t Alpha) {
  // Only a target size of exactly 0 is rejected here; negative sizes go on to
  // RenderBlendedRotated.
  if (DrawsNothing(*this, Source, Alpha) || AWidth == 0 || AHeight == 0) return {};
  TPlatformSurface* dest = ISurface();
  TPlatformSurface* src = Source->ISurface();
  if (!dest || !src) return {};
  const TRenderRect s = ToRender(SrcRect);
  return WithLockedPair(*dest, *src, Alpha,
                        [&](TRenderSurface& D, TRenderSurface& S, TRenderBlendMode Mode, uint32_t Key) {
                          return RenderBlendedRotated(D, S, X, Y, AWidth, AHeight, s, PivotX, PivotY, Angle,
                                                      Mode, Alpha, Transparent, Key);
                        });
}
