#include "platform/win32/WinControl.h"

#include "platform/win32/Graphics.h"
#include "platform/win32/WinHandles.h"
#include "platform/win32/WindowClass.h"
#include "platform/win32/WindowHost.h"

// ---- TWinControl -----------------------------------------------------------

TWinControl::~TWinControl() { DestroyHandle(); }

void TWinControl::CreateHandle(HWND ParentWnd) {
  if (FHandle != nullptr || ParentWnd == nullptr) return;
  RegisterWindowClass(kControlClass, StaticWndProc, CS_DBLCLKS);
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (FVisible ? WS_VISIBLE : 0);
  auto own = FPin.OwnChange();
  FParentWnd = ParentWnd;
  CreateWindowExW(0, kControlClass, Name().c_str(), style, FLeft, FTop, FWidth, FHeight, ParentWnd, nullptr, ModuleInstance(), this);
}

void TWinControl::DestroyHandle() {
  if (FHandle == nullptr) return;
  HWND h = FHandle;
  FHandle = nullptr;
  SetWindowLongPtrW(h, GWLP_USERDATA, 0);
  DestroyWindow(h);
}

void TWinControl::CheckHandle() {
  if (FHandle == nullptr || IsWindow(FHandle)) return;
  FHandle = nullptr;
  HandleGone();
}

bool TWinControl::PinActive() {
  return FHandle != nullptr && FParent != nullptr && FParent->Pinned() && FParent->Visible();
}

TPinState TWinControl::PinState() {
  TPinState s;
  s.Parent = FParentWnd;
  s.Rect = RECT{FLeft, FTop, FLeft + FWidth, FTop + FHeight};
  s.Visible = FVisible;
  return s;
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  auto own = FPin.OwnChange();
  if (FHandle != nullptr) MoveWindow(FHandle, ALeft, ATop, AWidth, AHeight, TRUE);
}

void TWinControl::SetVisible(bool Value) {
  TControl::SetVisible(Value);
  auto own = FPin.OwnChange();
  if (FHandle != nullptr) ShowWindow(FHandle, Value ? SW_SHOWNA : SW_HIDE);
}

void TWinControl::Invalidate() {
  if (FHandle != nullptr) InvalidateRect(FHandle, nullptr, TRUE);
}

void TWinControl::Paint(HDC DC) {
  RECT r;
  GetClientRect(FHandle, &r);
  TScopedBrush b(CreateSolidBrush(ColorToRGB(FColor)));
  FillRect(DC, &r, b.Get());
}

LRESULT TWinControl::WndProc(UINT Msg, WPARAM W, LPARAM L) {
  if (LRESULT r = 0; FPin.Filter(FHandle, Msg, W, L, r)) return r;
  switch (Msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      TPaintGuard pg(FHandle);
      Paint(pg.DC());
      return 0;
    }
    case WM_PRINTCLIENT:
      Paint(reinterpret_cast<HDC>(W));
      return 0;
    case WM_CHAR:
      // A form with KeyPreview sees the character before its control; a key
      // that the form's handler sets to 0 is used up there.
      if (FParent != nullptr && FParent->KeyPreview()) {
        wchar_t key = static_cast<wchar_t>(W);
        if (FParent->OnKeyPress) FParent->OnKeyPress(FParent, key);
        if (key == 0) return 0;
        W = static_cast<WPARAM>(key);
      }
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      // The other key messages go to the form window: the system's own keys
      // (Alt+F4, the window menu) act on it, whichever control has the focus.
      if (FParentWnd != nullptr && IsWindow(FParentWnd)) return SendMessageW(FParentWnd, Msg, W, L);
      break;
    case WM_CLOSE:
      // A close request to a control is one to its form (the default would
      // destroy the control's window and leave the form without it).
      if (FParentWnd != nullptr && IsWindow(FParentWnd)) SendMessageW(FParentWnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_DESTROY:
      // Anyone may send the notice: the form's loop looks afterwards whether
      // the window is really gone.
      if (WindowHost() != nullptr) WindowHost()->CheckWindowsLater();
      return 0;
    default:
      break;
  }
  return DefaultHandler(Msg, W, L);
}

LRESULT CALLBACK TWinControl::StaticWndProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  auto* self = WindowObject(H, Msg, L, &TWinControl::FHandle);
  if (self == nullptr || self->FHandle != H) return DefWindowProcW(H, Msg, W, L);
  if (Msg == WM_NCDESTROY) {
    // Destroyed with its form's window (a preview host that went away), or
    // a notice from outside: the form's loop looks afterwards.
    if (WindowHost() != nullptr) WindowHost()->CheckWindowsLater();
    return DefWindowProcW(H, Msg, W, L);
  }
  return Guarded(H, Msg, W, L, [&] { return self->WndProc(Msg, W, L); });
}
