// The framework's window classes and the binding of each window to the
// object that made it; every window procedure of the framework runs under
// the default error handling.
#pragma once

#include <windows.h>

#include "platform/Classes.h"
#include "platform/win32/WindowHost.h"

extern const wchar_t* const kAppClass;
extern const wchar_t* const kFormClass;
extern const wchar_t* const kControlClass;

// The program's module.
HINSTANCE ModuleInstance();
// Registers the class once per process: the arrow cursor over it unless
// NoCursor, its background erased with Background (nullptr: none).
void RegisterWindowClass(const wchar_t* Name, WNDPROC Proc, UINT Style, bool NoCursor = false,
                         HBRUSH Background = nullptr);

// The framework's shift state of a mouse message's key flags.
inline UINT ShiftStateOf(WPARAM W) {
  UINT s = 0;
  if (W & MK_SHIFT) s |= ssShift;
  if (W & MK_CONTROL) s |= ssCtrl;
  if (W & MK_LBUTTON) s |= ssLeft;
  if (W & MK_RBUTTON) s |= ssRight;
  if (W & MK_MBUTTON) s |= ssMiddle;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}

// On a window's first message, binds it to the object that made it (the
// creation parameter); for every later message, the object bound to it.
template <class T>
inline T* WindowObject(HWND H, UINT Msg, LPARAM L, HWND T::*Handle) {
  if (Msg == WM_NCCREATE) {
    auto* self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(L)->lpCreateParams);
    self->*Handle = H;
    SetWindowLongPtrW(H, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  return reinterpret_cast<T*>(GetWindowLongPtrW(H, GWLP_USERDATA));
}

// Runs a window procedure under the default error handling; a message whose
// handling raised gets the system's default handling.
template <class F>
inline LRESULT Guarded(HWND H, UINT Msg, WPARAM W, LPARAM L, F&& Proc) {
  LRESULT r = 0;
  bool done = false;
  WithErrorHandling([&] {
    r = Proc();
    done = true;
  });
  return done ? r : DefWindowProcW(H, Msg, W, L);
}
