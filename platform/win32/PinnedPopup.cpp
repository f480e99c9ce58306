#include "platform/win32/PinnedPopup.h"

#include <algorithm>
#include <vector>

#include "platform/win32/WindowClass.h"
#include "platform/win32/WindowHost.h"

namespace {

// Never destroyed: a popup that outlives it at the program's end (in a
// static owner) still takes itself out.
std::vector<TPinnedPopup*>& Popups() {
  static auto* list = new std::vector<TPinnedPopup*>;
  return *list;
}

}  // namespace

TPinnedPopup::TPinnedPopup(const wchar_t* ClassName, const RECT& Rect, bool Visible, bool Topmost, DWORD ExStyle)
    : FClassName(ClassName), FRect(Rect), FVisible(Visible), FTopmost(Topmost), FExStyle(ExStyle) {
  Popups().push_back(this);
}

TPinnedPopup::~TPinnedPopup() {
  auto& list = Popups();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (FHandle == nullptr) return;
  auto own = FPin.OwnChange();
  FDestroying = true;
  DestroyWindow(FHandle);
  FHandle = nullptr;
}

bool TPinnedPopup::Create(HWND InsertAfter) {
  if (FHandle != nullptr) return true;
  RegisterWindowClass(FClassName, StaticWndProc, 0, true, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  auto own = FPin.OwnChange();
  CreateWindowExW(FExStyle | (FTopmost ? WS_EX_TOPMOST : 0), FClassName, L"", WS_POPUP, FRect.left, FRect.top,
                  FRect.right - FRect.left, FRect.bottom - FRect.top, nullptr, nullptr, ModuleInstance(), this);
  if (FHandle == nullptr) return false;
  HWND after = InsertAfter != nullptr && IsWindow(InsertAfter) ? InsertAfter : (FTopmost ? HWND_TOPMOST : HWND_TOP);
  SetWindowPos(FHandle, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (FVisible ? SWP_SHOWWINDOW : 0));
  return true;
}

void TPinnedPopup::CheckAll() {
  for (TPinnedPopup* p : std::vector<TPinnedPopup*>(Popups())) {
    if (p->FHandle == nullptr || p->FDestroying) continue;
    if (!IsWindow(p->FHandle)) {
      p->FHandle = nullptr;
      p->Create(WindowHost() != nullptr ? WindowHost()->MainWindow() : nullptr);
    }
  }
}

TPinState TPinnedPopup::PinState() {
  TPinState s;
  s.Rect = FRect;
  s.Visible = FVisible;
  s.HoldPlace = FVisible;
  s.Topmost = FTopmost;
  if (FTopmost && WindowHost() != nullptr) s.Below = WindowHost()->MainWindow();
  return s;
}

LRESULT TPinnedPopup::WndProc(UINT Msg, WPARAM W, LPARAM L) {
  switch (Msg) {
    case WM_SETCURSOR:
      SetCursor(nullptr);
      return TRUE;
    case WM_CLOSE:
      // Goes as its owner says, never by itself.
      return 0;
    default:
      return DefWindowProcW(FHandle, Msg, W, L);
  }
}

LRESULT CALLBACK TPinnedPopup::StaticWndProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  auto* self = WindowObject(H, Msg, L, &TPinnedPopup::FHandle);
  if (self == nullptr || self->FHandle != H) return DefWindowProcW(H, Msg, W, L);
  if (Msg == WM_NCDESTROY) {
    // Destroyed from outside, or a notice that anyone may send: the
    // application's next look makes the window anew if it is really gone.
    if (!self->FDestroying && WindowHost() != nullptr) WindowHost()->CheckWindowsLater();
    return DefWindowProcW(H, Msg, W, L);
  }
  return Guarded(H, Msg, W, L, [&]() -> LRESULT {
    if (LRESULT r = 0; self->FPin.Filter(H, Msg, W, L, r)) return r;
    return self->WndProc(Msg, W, L);
  });
}
