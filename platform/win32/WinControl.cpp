#include "platform/win32/WinControl.h"

#include "platform/win32/Forms.h"
#include "platform/win32/Graphics.h"
#include "platform/win32/WinHandles.h"
#include "platform/win32/WindowClass.h"

// ---- TWinControl -----------------------------------------------------------

TWinControl::~TWinControl() { DestroyHandle(); }

void TWinControl::CreateHandle(HWND ParentWnd) {
  if (FHandle != nullptr || ParentWnd == nullptr) return;
  RegisterWindowClass(kControlClass, StaticWndProc, CS_DBLCLKS);
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (FVisible ? WS_VISIBLE : 0);
  CreateWindowExW(0, kControlClass, Name().c_str(), style, FLeft, FTop, FWidth, FHeight, ParentWnd, nullptr, ModuleInstance(), this);
}

void TWinControl::DestroyHandle() {
  if (FHandle == nullptr) return;
  HWND h = FHandle;
  FHandle = nullptr;
  SetWindowLongPtrW(h, GWLP_USERDATA, 0);
  DestroyWindow(h);
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (FHandle != nullptr) MoveWindow(FHandle, ALeft, ATop, AWidth, AHeight, TRUE);
}

void TWinControl::SetVisible(bool Value) {
  TControl::SetVisible(Value);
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
    case WM_CHAR:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      // Keys belong to the form (its KeyPreview decides what it sees).
      if (FParent != nullptr) {
        if (auto* f = dynamic_cast<TForm*>(FParent); f != nullptr && f->HandleAllocated())
          return SendMessageW(f->FHandle, Msg, W, L);
      }
      break;
    default:
      break;
  }
  return DefaultHandler(Msg, W, L);
}

LRESULT CALLBACK TWinControl::StaticWndProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  auto* self = WindowObject(H, Msg, L, &TWinControl::FHandle);
  if (self == nullptr || self->FHandle != H) return DefWindowProcW(H, Msg, W, L);
  if (Msg == WM_NCDESTROY) {
    // Destroyed with its form's window (a preview host that went away).
    self->FHandle = nullptr;
    SetWindowLongPtrW(H, GWLP_USERDATA, 0);
    return DefWindowProcW(H, Msg, W, L);
  }
  return Guarded(H, Msg, W, L, [&] { return self->WndProc(Msg, W, L); });
}
