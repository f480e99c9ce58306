#include "display/win32/DirectDraw.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/SystemLibrary.h"

namespace {

using TDirectDrawCreate = HRESULT(WINAPI*)(GUID*, LPDIRECTDRAW*, IUnknown*);

DDSURFACEDESC Describe(IDirectDrawSurface* s) {
  DDSURFACEDESC d;
  std::memset(&d, 0, sizeof d);
  d.dwSize = sizeof d;
  if (s->GetSurfaceDesc(&d) != DD_OK) std::memset(&d, 0, sizeof d);
  return d;
}

// Wine copies to a primary surface whose clipper is bound to a window through
// that window's own drawable where its renderer is OpenGL (its default), and
// a child window, such as the display control, then shows nothing. A clip
// list goes through the screen on every renderer, so under Wine the primary
// gets the window's visible area as a list, taken anew for every copy. On
// Windows the clipper stays bound to the window: the system follows the
// window itself.
bool ClipByList() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// TDDSurface

TDDSurface::TDDSurface(IDirectDrawSurface* Surface) : FSurface(Surface) {
  const DDSURFACEDESC d = Describe(Surface);
  FWidth = static_cast<int32_t>(d.dwWidth);
  FHeight = static_cast<int32_t>(d.dwHeight);
}

bool TDDSurface::Lock(TSurfaceDesc& Desc) {
  DDSURFACEDESC d;
  std::memset(&d, 0, sizeof d);
  d.dwSize = sizeof d;  // 108 bytes
  if (FSurface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return false;
  Desc = TSurfaceDesc{};
  Desc.Width = static_cast<int32_t>(d.dwWidth);
  Desc.Height = static_cast<int32_t>(d.dwHeight);
  Desc.Pitch = static_cast<int32_t>(d.lPitch);
  Desc.Bits = static_cast<uint8_t*>(d.lpSurface);
  const DDPIXELFORMAT& pf = d.ddpfPixelFormat;
  Desc.BitCount = static_cast<int32_t>(pf.dwRGBBitCount);
  Desc.PaletteIndexed = (pf.dwFlags & (DDPF_PALETTEINDEXED1 | DDPF_PALETTEINDEXED2 | DDPF_PALETTEINDEXED4 |
                                       DDPF_PALETTEINDEXED8)) != 0;
  Desc.RBitMask = pf.dwRBitMask;
  Desc.GBitMask = pf.dwGBitMask;
  Desc.BBitMask = pf.dwBBitMask;
  // The lock's description carries the source key where the system fills it
  // in; otherwise the key this surface was given.
  Desc.ColorKeyLow = (d.dwFlags & DDSD_CKSRCBLT) ? d.ddckCKSrcBlt.dwColorSpaceLowValue : FColorKey;
  return true;
}

void TDDSurface::Unlock(void* Bits) { FSurface->Unlock(Bits); }

bool TDDSurface::SetColorKey(uint32_t Key) {
  DDCOLORKEY ck;
  ck.dwColorSpaceLowValue = Key;
  ck.dwColorSpaceHighValue = Key;
  if (FSurface->SetColorKey(DDCKEY_SRCBLT, &ck) != DD_OK) return false;
  FColorKey = Key;
  return true;
}

bool TDDSurface::Fill(uint32_t Pixel) {
  DDBLTFX fx;
  std::memset(&fx, 0, sizeof fx);
  fx.dwSize = sizeof fx;
  fx.dwFillColor = Pixel;
  return FSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) == DD_OK;
}

bool TDDSurface::FillRect(const TRect& Rect, uint32_t Pixel) {
  // The colour fill takes only rectangles inside the surface.
  RECT r{Rect.Left < 0 ? 0 : Rect.Left, Rect.Top < 0 ? 0 : Rect.Top, Rect.Right > FWidth ? FWidth : Rect.Right,
         Rect.Bottom > FHeight ? FHeight : Rect.Bottom};
  if (r.right <= r.left || r.bottom <= r.top) return true;
  DDBLTFX fx;
  std::memset(&fx, 0, sizeof fx);
  fx.dwSize = sizeof fx;
  fx.dwFillColor = Pixel;
  return FSurface->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) == DD_OK;
}

bool TDDSurface::CopyBitmap(const TPictureGraphic& Picture, const TRect& SrcRect, int32_t DestX,
                            int32_t DestY) {
  if (Picture.Empty()) return false;
  // Clip the source rectangle to the picture; the system clips to the surface.
  const int32_t l = SrcRect.Left < 0 ? 0 : SrcRect.Left;
  const int32_t t = SrcRect.Top < 0 ? 0 : SrcRect.Top;
  const int32_t r = SrcRect.Right > Picture.Width ? Picture.Width : SrcRect.Right;
  const int32_t b = SrcRect.Bottom > Picture.Height ? Picture.Height : SrcRect.Bottom;
  if (r <= l || b <= t) return false;
  HDC dc = nullptr;
  if (FSurface->GetDC(&dc) != DD_OK) return false;
  BITMAPINFO bi;
  std::memset(&bi, 0, sizeof bi);
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = Picture.Width;
  bi.bmiHeader.biHeight = -Picture.Height;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  // A top-down picture counts its source rows from the top.
  const int copied = StretchDIBits(dc, DestX + (l - SrcRect.Left), DestY + (t - SrcRect.Top), r - l, b - t, l, t,
                                   r - l, b - t, Picture.Pixels.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
  FSurface->ReleaseDC(dc);
  return copied != 0 && copied != static_cast<int>(GDI_ERROR);
}

bool TDDSurface::IsLost() const { return FSurface->IsLost() == DDERR_SURFACELOST; }

bool TDDSurface::Restore() { return FSurface->Restore() == DD_OK; }

// ---------------------------------------------------------------------------
// TDirectDraw

bool TDirectDraw::Create(HWND Window) {
  Release();
  const std::wstring path = SystemLibraryPath(L"ddraw.dll");
  if (path.empty()) return false;
  FLibrary.Reset(LoadLibraryW(path.c_str()));
  if (!FLibrary) return false;
  const auto create = reinterpret_cast<TDirectDrawCreate>(
      reinterpret_cast<void*>(GetProcAddress(FLibrary.Get(), "DirectDrawCreate")));
  if (!create || create(nullptr, FDraw.Out(), nullptr) != DD_OK || !FDraw) {
    Release();
    return false;
  }
  // Windowed operation hooks no window: the clipper ties the primary surface
  // to the control's window.
  (void)Window;
  if (FDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL) != DD_OK) {
    Release();
    return false;
  }
  return true;
}

void TDirectDraw::Release() {
  FPalette.Reset();
  FWindowClipper.Reset();
  FClipper.Reset();
  FClipsByList = false;
  FDraw.Reset();
  FLibrary.Reset();
}

std::unique_ptr<TDDSurface> TDirectDraw::CreatePrimary(HWND ClipWindow) {
  if (!FDraw) return nullptr;
  DDSURFACEDESC d;
  std::memset(&d, 0, sizeof d);
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS;
  d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface* s = nullptr;
  if (FDraw->CreateSurface(&d, &s, nullptr) != DD_OK || !s) return nullptr;
  auto primary = std::make_unique<TDDSurface>(s);
  FWindowClipper.Reset();
  FClipsByList = false;
  if (FDraw->CreateClipper(0, FClipper.Out(), nullptr) == DD_OK && FClipper) {
    if (ClipByList() && FDraw->CreateClipper(0, FWindowClipper.Out(), nullptr) == DD_OK && FWindowClipper &&
        FWindowClipper->SetHWnd(0, ClipWindow) == DD_OK) {
      FClipsByList = true;
    } else {
      FWindowClipper.Reset();
      FClipper->SetHWnd(0, ClipWindow);
    }
    s->SetClipper(FClipper.Get());
  }
  return primary;
}

TClipResult TDirectDraw::ClipTo(const RECT& Dest) {
  if (!FClipsByList) return crVisible;
  // The window's visible area within Dest. It may grow between asking its
  // size and fetching it: then it is asked again.
  const size_t header = (sizeof(RGNDATAHEADER) + sizeof(RECT) - 1) / sizeof(RECT);
  RECT dest = Dest;
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD size = 0;
    if (FWindowClipper->GetClipList(&dest, nullptr, &size) != DD_OK) return crFailed;
    if (size < sizeof(RGNDATAHEADER)) return crNothingVisible;
    // Room for a few more rectangles than asked, for the same reason.
    FClipData.resize((size + sizeof(RECT) - 1) / sizeof(RECT) + 8);
    DWORD room = static_cast<DWORD>(FClipData.size() * sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(FClipData.data());
    const HRESULT hr = FWindowClipper->GetClipList(&dest, data, &room);
    if (hr == DDERR_REGIONTOOSMALL || (hr == DD_OK && room == 0)) continue;
    if (hr != DD_OK) return crFailed;
    const RGNDATAHEADER& h = data->rdh;
    if (h.dwSize < sizeof(RGNDATAHEADER) || h.iType != RDH_RECTANGLES ||
        h.nCount > FClipData.size() - header)
      return crFailed;
    if (h.nCount == 0) return crNothingVisible;
    return FClipper->SetClipList(data, 0) == DD_OK ? crVisible : crFailed;
  }
  return crFailed;
}

std::unique_ptr<TDDSurface> TDirectDraw::CreateOffscreen(int32_t Width, int32_t Height, bool SystemMemory) {
  if (!FDraw || Width <= 0 || Height <= 0) return nullptr;
  DDSURFACEDESC d;
  std::memset(&d, 0, sizeof d);
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  d.dwWidth = static_cast<DWORD>(Width);
  d.dwHeight = static_cast<DWORD>(Height);
  d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | (SystemMemory ? DDSCAPS_SYSTEMMEMORY : 0);
  IDirectDrawSurface* s = nullptr;
  if (FDraw->CreateSurface(&d, &s, nullptr) != DD_OK || !s) return nullptr;
  return std::make_unique<TDDSurface>(s);
}

std::unique_ptr<TPlatformSurface> TDirectDraw::CreateSurface(int32_t Width, int32_t Height, bool SystemMemory) {
  return CreateOffscreen(Width, Height, SystemMemory);
}

int32_t TDirectDraw::DisplayBitCount() const {
  if (!FDraw) return 0;
  DDSURFACEDESC d;
  std::memset(&d, 0, sizeof d);
  d.dwSize = sizeof d;
  if (FDraw->GetDisplayMode(&d) != DD_OK) return 0;
  return static_cast<int32_t>(d.ddpfPixelFormat.dwRGBBitCount);
}

void TDirectDraw::SetPalette(TDDSurface& Primary, const uint8_t* Entries) {
  if (!FDraw || DisplayBitCount() != 8) return;
  PALETTEENTRY pe[256];
  for (int i = 0; i < 256; ++i) {
    pe[i].peBlue = Entries[4 * i];
    pe[i].peGreen = Entries[4 * i + 1];
    pe[i].peRed = Entries[4 * i + 2];
    pe[i].peFlags = 0;
  }
  if (!FPalette) {
    if (FDraw->CreatePalette(DDPCAPS_8BIT, pe, FPalette.Out(), nullptr) != DD_OK) return;
  } else {
    FPalette->SetEntries(0, 0, 256, pe);
  }
  Primary.Interface()->SetPalette(FPalette.Get());
}

void TDirectDraw::WaitForVerticalBlank() {
  if (FDraw) FDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
}
