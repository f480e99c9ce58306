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
// that window's own drawable where its Direct3D renderer is OpenGL (its
// default), and a child window, such as the display control, then shows
// nothing. With its GDI renderer it copies the back surface into the primary
// surface and that on to the desktop's device context, two copies more than
// a copy from the back surface's device context to the window's. Under Wine
// the frames therefore go to the window's device context whatever the
// renderer; on Windows they go through the primary surface.
bool RunsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool FramesGoThroughWindowDC() { return RunsUnderWine() && !TDirectDraw::PresentThroughPrimary; }

// Whether the user's registry sets Wine's Direct3D value Name, for this
// program or for all.
bool WineDirect3DValueSet(const wchar_t* Name) {
  std::vector<std::wstring> keys;
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    std::wstring exe = path;
    exe.erase(0, exe.find_last_of(L"\\/") + 1);
    keys.push_back(L"Software\\Wine\\AppDefaults\\" + exe + L"\\Direct3D");
  }
  keys.push_back(L"Software\\Wine\\Direct3D");
  for (const std::wstring& key : keys) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) continue;
    const bool set = RegQueryValueExW(k, Name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(k);
    if (set) return true;
  }
  return false;
}

using TPutEnv = int(__cdecl*)(const char*, const char*);

// Wine's Direct3D runs its commands on a thread of its own, which after each
// batch polls its empty queue for about ten million turns before it sleeps.
// A frame locks, fills and copies surfaces every 30 ms and waits for each of
// those commands anyway (a lock must be granted before the draw goes on), so
// the thread gains nothing and polls for most of the time between frames:
// 40 % of a core under the OpenGL renderer, against 2 % without it. Wine
// reads this choice once, when ddraw.dll loads its Direct3D library, from
// WINE_D3D_CONFIG before the registry; this scope sets it for that load
// (through the C runtime that library reads its environment from) and puts
// the variable back afterwards. A choice the user made stands.
class TWineCommandThreadOff {
 public:
  TWineCommandThreadOff() {
    if (!RunsUnderWine() || WineDirect3DValueSet(L"csmt")) return;
    char current[1024] = {};
    const DWORD n = GetEnvironmentVariableA(kName, current, sizeof current);
    if (n >= sizeof current) return;  // too long to be the user's: left alone
    FHadValue = n > 0;
    FOld = FHadValue ? current : "";
    const std::string value = WineConfigWithoutCommandThread(FOld);
    if (value == FOld) return;
    const std::wstring path = SystemLibraryPath(L"ucrtbase.dll");
    if (path.empty()) return;
    FRuntime.Reset(LoadLibraryW(path.c_str()));
    if (!FRuntime) return;
    FPutEnv = reinterpret_cast<TPutEnv>(reinterpret_cast<void*>(GetProcAddress(FRuntime.Get(), "_putenv_s")));
    if (FPutEnv && FPutEnv(kName, value.c_str()) == 0) FSet = true;
  }
  ~TWineCommandThreadOff() {
    // An empty value takes the variable out again.
    if (FSet) FPutEnv(kName, FHadValue ? FOld.c_str() : "");
  }
  TWineCommandThreadOff(const TWineCommandThreadOff&) = delete;
  TWineCommandThreadOff& operator=(const TWineCommandThreadOff&) = delete;

 private:
  static constexpr const char* kName = "WINE_D3D_CONFIG";
  TScopedLibrary FRuntime;
  TPutEnv FPutEnv = nullptr;
  bool FSet = false, FHadValue = false;
  std::string FOld;
};

}  // namespace

std::string WineConfigWithoutCommandThread(const std::string& Config) {
  // Entries are "name=value", separated by commas.
  size_t start = 0;
  while (start <= Config.size()) {
    size_t end = Config.find(',', start);
    if (end == std::string::npos) end = Config.size();
    const std::string entry = Config.substr(start, end - start);
    if (entry.substr(0, entry.find('=')) == "csmt") return Config;
    start = end + 1;
  }
  return Config.empty() ? "csmt=0" : Config + ",csmt=0";
}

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

bool TDDSurface::CopyToDC(HDC Dest, const RECT& Src, int32_t X, int32_t Y) {
  HDC src = nullptr;
  if (FSurface->GetDC(&src) != DD_OK) return false;
  const bool copied = BitBlt(Dest, X, Y, Src.right - Src.left, Src.bottom - Src.top, src, Src.left, Src.top, SRCCOPY) != 0;
  FSurface->ReleaseDC(src);
  return copied;
}

bool TDDSurface::IsLost() const { return FSurface->IsLost() == DDERR_SURFACELOST; }

bool TDDSurface::Restore() { return FSurface->Restore() == DD_OK; }

// ---------------------------------------------------------------------------
// TDirectDraw

bool TDirectDraw::Create(HWND Window) {
  Release();
  const std::wstring path = SystemLibraryPath(L"ddraw.dll");
  if (path.empty()) return false;
  {
    TWineCommandThreadOff commandThreadOff;
    FLibrary.Reset(LoadLibraryW(path.c_str()));
  }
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
  FPresentsThroughWindow = FramesGoThroughWindowDC();
  return true;
}

void TDirectDraw::Release() {
  FPalette.Reset();
  FClipper.Reset();
  FDraw.Reset();
  FLibrary.Reset();
  FPresentsThroughWindow = false;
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
  // Nothing is copied to it where the frames go to the window, and a
  // clipper bound to the window would have Wine's OpenGL renderer take the
  // window over for its own drawing, hiding what the window's device
  // context draws.
  if (FPresentsThroughWindow) return primary;
  if (FDraw->CreateClipper(0, FClipper.Out(), nullptr) == DD_OK && FClipper) {
    FClipper->SetHWnd(0, ClipWindow);
    s->SetClipper(FClipper.Get());
  }
  return primary;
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
  // A surface in system memory keeps its device context: the back surface
  // is copied out through it every frame, and a context made anew for each
  // copy costs the system a round of its own (under Wine, graphics contexts
  // made and freed on the X server). Where that is refused, without.
  if (SystemMemory) {
    d.ddsCaps.dwCaps |= DDSCAPS_OWNDC;
    if (FDraw->CreateSurface(&d, &s, nullptr) != DD_OK || !s) {
      s = nullptr;
      d.ddsCaps.dwCaps &= ~static_cast<DWORD>(DDSCAPS_OWNDC);
    }
  }
  if (s == nullptr && (FDraw->CreateSurface(&d, &s, nullptr) != DD_OK || !s)) return nullptr;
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
