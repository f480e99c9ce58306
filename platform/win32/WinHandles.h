// Scope guards for the Win32 objects the framework acquires.
#pragma once

#include <windows.h>

#include <utility>

// Owns a single handle and closes it on destruction; Traits supplies the empty value and the
// closing call. It can be moved but not copied, so two guards never close the same handle.
template <class H, class Traits>
class TScopedHandle {
public:
  TScopedHandle() = default;
  explicit TScopedHandle(H h) : FH(h) {}
  ~TScopedHandle() { Reset(); }
  // The source is left empty, so its destructor closes nothing.
  TScopedHandle(TScopedHandle&& o) noexcept : FH(std::exchange(o.FH, Traits::Null())) {}
  TScopedHandle& operator=(TScopedHandle&& o) noexcept {
    // Without this test, moving a guard onto itself would close its handle and leave it empty.
    if (this != &o) {
      Reset();
      FH = std::exchange(o.FH, Traits::Null());
    }
    return *this;
  }
  TScopedHandle(const TScopedHandle&) = delete;
  TScopedHandle& operator=(const TScopedHandle&) = delete;
  H Get() const { return FH; }
  explicit operator bool() const { return FH != Traits::Null(); }
  // The old handle is closed before h is stored, so h must not be the handle already held.
  void Reset(H h = Traits::Null()) {
    if (FH != Traits::Null()) Traits::Close(FH);
    FH = h;
  }
  // Gives up the handle without closing it; closing becomes the caller's duty.
  H Release() { return std::exchange(FH, Traits::Null()); }

private:
  H FH = Traits::Null();
};

// Empty means nullptr here, so a result that may be INVALID_HANDLE_VALUE has to be checked before
// it is wrapped.
struct TKernelHandleTraits {
  static HANDLE Null() { return nullptr; }
  static void Close(HANDLE h) { CloseHandle(h); }
};
// A font must not be deleted while selected into a DC. Declare the TSelectGuard after the font
// guard, so that it ends first.
struct TFontTraits {
  static HFONT Null() { return nullptr; }
  static void Close(HFONT h) { DeleteObject(h); }
};
struct TBrushTraits {
  static HBRUSH Null() { return nullptr; }
  static void Close(HBRUSH h) { DeleteObject(h); }
};
struct TLibraryTraits {
  static HMODULE Null() { return nullptr; }
  static void Close(HMODULE h) { FreeLibrary(h); }
};
struct TRegKeyTraits {
  static HKEY Null() { return nullptr; }
  static void Close(HKEY h) { RegCloseKey(h); }
};

using TScopedKernelHandle = TScopedHandle<HANDLE, TKernelHandleTraits>;
using TScopedFont = TScopedHandle<HFONT, TFontTraits>;
using TScopedBrush = TScopedHandle<HBRUSH, TBrushTraits>;
using TScopedLibrary = TScopedHandle<HMODULE, TLibraryTraits>;
using TScopedRegKey = TScopedHandle<HKEY, TRegKeyTraits>;

// Selects a GDI object into a device context for the guard's scope.
class TSelectGuard {
public:
  TSelectGuard(HDC dc, HGDIOBJ obj) : FDC(dc), FOld(SelectObject(dc, obj)) {}
  ~TSelectGuard() {
    // SelectObject returns null on failure, and then there is nothing to put back.
    if (FOld != nullptr) SelectObject(FDC, FOld);
  }
  TSelectGuard(const TSelectGuard&) = delete;
  TSelectGuard& operator=(const TSelectGuard&) = delete;

private:
  HDC FDC;
  HGDIOBJ FOld;
};

// Keeps a device context's state (origin, clipping, selections) for the
// guard's scope.
class TDCStateGuard {
public:
  explicit TDCStateGuard(HDC dc) : FDC(dc), FState(SaveDC(dc)) {}
  ~TDCStateGuard() {
    if (FState != 0) RestoreDC(FDC, FState);
  }
  TDCStateGuard(const TDCStateGuard&) = delete;
  TDCStateGuard& operator=(const TDCStateGuard&) = delete;

private:
  HDC FDC;
  int FState;
};

// A window's device context (GetDC), kept for as long as it is wanted and
// given back with ReleaseDC: the context of another window, or Reset, gives
// it back.
class TWindowDC {
public:
  TWindowDC() = default;
  ~TWindowDC() { Reset(); }
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;
  // W's context: taken on the first call for W, then the same one.
  HDC Of(HWND W) {
    if (W != FW || FDC == nullptr) {
      Reset();
      if (W != nullptr && (FDC = GetDC(W)) != nullptr) FW = W;
    }
    return FDC;
  }
  void Reset() {
    if (FDC != nullptr) ReleaseDC(FW, FDC);
    FDC = nullptr;
    FW = nullptr;
  }

private:
  HWND FW = nullptr;
  HDC FDC = nullptr;
};

// BeginPaint/EndPaint.
class TPaintGuard {
public:
  // BeginPaint also validates the update region; without it the system would keep sending
  // WM_PAINT.
  explicit TPaintGuard(HWND w) : FW(w) { FDC = BeginPaint(w, &FPS); }
  ~TPaintGuard() { EndPaint(FW, &FPS); }
  TPaintGuard(const TPaintGuard&) = delete;
  TPaintGuard& operator=(const TPaintGuard&) = delete;
  HDC DC() const { return FDC; }
  const PAINTSTRUCT& PS() const { return FPS; }

private:
  HWND FW;
  PAINTSTRUCT FPS{};
  HDC FDC;
};
