#include "platform/win32/WinControl.h"

#include "platform/win32/Forms.h"
#include "platform/win32/Graphics.h"
#include "platform/win32/WinHandles.h"
#include "platform/win32/WindowClass.h"

namespace {

// A control's own message: put a minimised control back. Whoever posts it
// only causes that.
constexpr UINT kRestoreControl = WM_APP + 0x204;

class TCountGuard {
public:
  explicit TCountGuard(int& C) : FC(C) { ++FC; }
  ~TCountGuard() { --FC; }
  TCountGuard(const TCountGuard&) = delete;
  TCountGuard& operator=(const TCountGuard&) = delete;

private:
  int& FC;
};

}  // namespace

// ---- TWinControl -----------------------------------------------------------

TWinControl::~TWinControl() { DestroyHandle(); }

void TWinControl::CreateHandle(HWND ParentWnd) {
  if (FHandle != nullptr || ParentWnd == nullptr) return;
  RegisterWindowClass(kControlClass, StaticWndProc, CS_DBLCLKS);
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (FVisible ? WS_VISIBLE : 0);
  TCountGuard own(FOwnChange);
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

bool TWinControl::Pinned() const {
  return FOwnChange == 0 && FParent != nullptr && FParent->Pinned() && FParent->Visible();
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  TCountGuard own(FOwnChange);
  if (FHandle != nullptr) MoveWindow(FHandle, ALeft, ATop, AWidth, AHeight, TRUE);
}

void TWinControl::SetVisible(bool Value) {
  TControl::SetVisible(Value);
  TCountGuard own(FOwnChange);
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
      if (auto* f = dynamic_cast<TForm*>(FParent); f != nullptr && f->KeyPreview()) {
        wchar_t key = static_cast<wchar_t>(W);
        f->KeyPress(key);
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
      if (FParent != nullptr) {
        if (auto* f = dynamic_cast<TForm*>(FParent); f != nullptr && f->HandleAllocated())
          return SendMessageW(f->FHandle, Msg, W, L);
      }
      break;
    case WM_CLOSE:
      // A close request to a control is one to its form (the default would
      // destroy the control's window and leave the form without it).
      if (FParent != nullptr) {
        if (auto* f = dynamic_cast<TForm*>(FParent); f != nullptr) f->Close();
      }
      return 0;
    case WM_DESTROY:
      // Anyone may send the notice: the form's loop looks afterwards whether
      // the window is really gone.
      if (Application != nullptr) Application->CheckWindowsLater();
      return 0;
    case WM_WINDOWPOSCHANGING:
      // On a pinned form the control stays where and as it is placed.
      if (Pinned()) {
        auto* wp = reinterpret_cast<WINDOWPOS*>(L);
        wp->flags |= SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
        if (FVisible) wp->flags &= ~SWP_HIDEWINDOW;
      }
      break;
    case WM_WINDOWPOSCHANGED:
      // What cannot be refused beforehand (a minimised control) is put back.
      if (Pinned() && IsIconic(FHandle)) PostMessageW(FHandle, kRestoreControl, 0, 0);
      break;
    case kRestoreControl:
      if (FParent != nullptr && FParent->Pinned() && IsIconic(FHandle)) {
        TCountGuard own(FOwnChange);
        ShowWindow(FHandle, FVisible ? SW_SHOWNOACTIVATE : SW_HIDE);
        ShowWindow(FHandle, SW_RESTORE);
        MoveWindow(FHandle, FLeft, FTop, FWidth, FHeight, TRUE);
        if (!FVisible) ShowWindow(FHandle, SW_HIDE);
      }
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
    if (Application != nullptr) Application->CheckWindowsLater();
    return DefWindowProcW(H, Msg, W, L);
  }
  return Guarded(H, Msg, W, L, [&] { return self->WndProc(Msg, W, L); });
}
