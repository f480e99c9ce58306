/*
 * Registers window classes for the running program's module, at most once per name, and keeps one
 * process-wide host pointer, through which WithErrorHandling finds the error handlers.
 */
#include "platform/win32/WindowClass.h"

// The class names are what other programs see of the windows.
const wchar_t* const kAppClass = L"TessarenApplication";
const wchar_t* const kFormClass = L"TessarenForm";
const wchar_t* const kControlClass = L"TessarenControl";

HINSTANCE ModuleInstance() { return GetModuleHandleW(nullptr); }

void RegisterWindowClass(const wchar_t* Name, WNDPROC Proc, UINT Style, bool NoCursor, HBRUSH Background) {
  WNDCLASSEXW wc{};
  // A name already registered keeps its first procedure, style, cursor and brush; the other
  // arguments are then ignored.
  if (GetClassInfoExW(ModuleInstance(), Name, &wc)) return;
  wc.cbSize = sizeof(wc);
  wc.style = Style;
  wc.lpfnWndProc = Proc;
  wc.hInstance = ModuleInstance();
  wc.hCursor = NoCursor ? nullptr : LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = Background;
  wc.lpszClassName = Name;
  RegisterClassExW(&wc);
}

namespace {
TWindowHost* gWindowHost = nullptr;
}  // namespace

TWindowHost* WindowHost() { return gWindowHost; }
void SetWindowHost(TWindowHost* Host) { gWindowHost = Host; }
