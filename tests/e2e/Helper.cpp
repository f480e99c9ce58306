// Helper for the end-to-end tests, run under Wine next to the screensaver.
//
//   e2e_helper host W H X Y     a borderless magenta host window of W x H at X, Y
//                               for the preview; prints its handle, runs until
//                               closed or TESSAREN_E2E_HOST_END exists (at
//                               most 120 s)
//   e2e_helper preview P OUT [W H]
//                               the preview picture: a host window of W x H
//                               (default 152 x 112, the display settings'
//                               monitor picture), "P /p HANDLE" started in it,
//                               its preview window printed (PrintWindow, client
//                               area) into the 24-bit bitmap file OUT once it
//                               has drawn, then the host closed and P's end
//                               awaited; prints "picture W H" (the size of
//                               what it printed), or says on standard error
//                               what failed and ends with 20 or more. P and
//                               OUT are Windows paths.
//   e2e_helper print H OUT      the same print of the window H of another
//                               process (its client area, as it is now):
//                               "picture W H", or a message and 20 or more
//   e2e_helper windows          lists every top-level window: handle, process,
//                               visibility, class, window and client rectangles
//                               in screen coordinates, styles, owner, title
//   e2e_helper children H       the same for the child windows of H
//   e2e_helper run P A...       runs P with the arguments A (joined by blanks
//                               as they are), waits at most 300 s and prints its
//                               whole exit code, "exitcode N" (Wine's own exit
//                               status keeps only the low 8 bits)
//   e2e_helper texts H          every child window of H, one a line: its
//                               control id, visibility, enabled state, class
//                               and text (UTF-8), tab-separated
//   e2e_helper resources P      the version entries of the program P (name=value),
//                               its string 1 (UTF-8) and the header of its LOGO
//                               bitmap and icon 1
//   e2e_helper cursor           whether the cursor shows for the foreground
//                               window's thread: "showing 1" or "showing 0"
//   e2e_helper depth            the screen's bits per pixel as programs see
//                               them: "bits N"
//   e2e_helper desktop          the desktop window's handle
//   e2e_helper post H M W L     posts message M (decimal) with W and L to H,
//                               as any other process can
//   e2e_helper send H M W L     sends it and waits at most 5 s: "answer N"
//   e2e_helper thread H M W L   posts message M to the thread of window H
//                               (PostThreadMessage)
//   e2e_helper show H S         ShowWindow(H, S) from this process
//   e2e_helper place H Z X Y W H F
//                               SetWindowPos(H, Z, X, Y, W, H, F); Z is top,
//                               bottom, topmost, notopmost or a window handle
//   e2e_helper adopt H M        moves window H into a window of this process
//                               (SetParent); M hold: waits at most 5 s for H
//                               to leave it ("left", exit code 9 when it stays),
//                               then destroys it; M destroy: destroys it at
//                               once; M exit: ends the process holding it
//   e2e_helper style H I S C    SetWindowLongW(H, I, old | S & ~C) for I -16
//                               (style) or -20 (extended style); S, C in hex
//   e2e_helper layered H A      makes H layered with opacity A (0 to 255)
//   e2e_helper enable H E       EnableWindow(H, E)
//   e2e_helper menus P          the visible menu windows of process P: "menus N"
//   e2e_helper monitors         one line per monitor: "monitor L T R B P" (P 1 for
//                               the primary)
//   e2e_helper hold N           takes the named mutex N, prints "held" and holds
//                               it until killed (another process's lock, such
//                               as Windows Installer's while it installs)
//   e2e_helper manifest P       the application manifest of the program P
//   e2e_helper textwidth H G T  the width of text T (\uXXXX for what is not
//                               ASCII) in MS Sans Serif of height H and weight G on
//                               the screen, as the program's labels measure it:
//                               "width N"
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

#include "PrintRequest.h"

namespace {

LRESULT CALLBACK HostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_ERASEBKGND: {
      if (GetEnvironmentVariableA("TESSAREN_E2E_HOST_EMPTY", nullptr, 0) != 0) return 1;
      RECT r;
      GetClientRect(h, &r);
      HBRUSH b = CreateSolidBrush(RGB(255, 0, 255));
      FillRect(reinterpret_cast<HDC>(w), &r, b);
      DeleteObject(b);
      return 1;
    }
    case WM_TIMER: {
      // Ends at its deadline, or once the file TESSAREN_E2E_HOST_END names exists.
      char path[MAX_PATH];
      DWORD n = GetEnvironmentVariableA("TESSAREN_E2E_HOST_END", path, MAX_PATH);
      const bool end = n > 0 && n < MAX_PATH && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
      if (w == 1 || end) DestroyWindow(h);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(h, m, w, l);
  }
}

// The preview's host window; it destroys itself after 120 s at the latest.
HWND MakeHost(int w, int h, int x, int y) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TessarenPreviewHost";
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassW(&wc);
  HWND hw = CreateWindowExW(0, wc.lpszClassName, L"Preview host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, w, h, nullptr,
                            nullptr, wc.hInstance, nullptr);
  if (hw == nullptr) return nullptr;
  SetTimer(hw, 1, 120000, nullptr);
  SetTimer(hw, 2, 100, nullptr);
  return hw;
}

int Host(int w, int h, int x, int y) {
  HWND hw = MakeHost(w, h, x, y);
  if (hw == nullptr) return 1;
  std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(hw)));
  std::fflush(stdout);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

void WindowLine(HWND h) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  wchar_t cls[128] = {}, title[256] = {};
  GetClassNameW(h, cls, 128);
  GetWindowTextW(h, title, 256);
  RECT wr{}, cr{};
  GetWindowRect(h, &wr);
  GetClientRect(h, &cr);
  POINT o{0, 0};
  ClientToScreen(h, &o);
  const auto style = static_cast<unsigned long>(GetWindowLongW(h, GWL_STYLE));
  const auto ex = static_cast<unsigned long>(GetWindowLongW(h, GWL_EXSTYLE));
  HWND owner = GetWindow(h, GW_OWNER);
  std::printf("%llu %lu %d %ls %ld %ld %ld %ld %ld %ld %ld %ld %08lx %08lx %llu %ls\n",
              static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)), pid, IsWindowVisible(h) ? 1 : 0, cls,
              wr.left, wr.top, wr.right - wr.left, wr.bottom - wr.top, o.x, o.y, cr.right, cr.bottom, style, ex,
              static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(owner)), title);
}

std::string Utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return "";
  std::string u(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, u.data(), n, nullptr, nullptr);
  u.resize(static_cast<std::size_t>(n - 1));
  return u;
}

// An argument of the command line (in the system's code page) as wide text.
std::wstring Wide(const char* a) {
  const int n = MultiByteToWideChar(CP_ACP, 0, a, -1, nullptr, 0);
  if (n <= 1) return L"";
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, a, -1, w.data(), n);
  w.resize(static_cast<std::size_t>(n - 1));
  return w;
}

// Dispatches this thread's messages until Object is signalled (or, without
// one, until Ms have passed); false when Ms passed first.
bool PumpUntil(HANDLE Object, DWORD Ms) {
  const DWORD t0 = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    const DWORD spent = GetTickCount() - t0;
    if (spent >= Ms) return false;
    const DWORD n = Object != nullptr ? 1 : 0;
    if (MsgWaitForMultipleObjects(n, &Object, FALSE, Ms - spent, QS_ALLINPUT) == WAIT_OBJECT_0 && n == 1) return true;
  }
}

// The shown child window of Host that belongs to process Pid.
HWND PreviewChild(HWND Host, DWORD Pid) {
  for (HWND c = GetWindow(Host, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(c, &pid);
    if (pid == Pid && IsWindowVisible(c)) return c;
  }
  return nullptr;
}

// The address at which process Pid has loaded the module Name (0 when not).
std::uintptr_t RemoteModule(DWORD Pid, const wchar_t* Name) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, Pid);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  MODULEENTRY32W me{};
  me.dwSize = sizeof me;
  std::uintptr_t base = 0;
  for (BOOL ok = Module32FirstW(snap, &me); ok && base == 0; ok = Module32NextW(snap, &me))
    if (_wcsicmp(me.szModule, Name) == 0) base = reinterpret_cast<std::uintptr_t>(me.modBaseAddr);
  CloseHandle(snap);
  return base;
}

// Runs the routine at Proc (an address in Process) with Arg on a new thread
// of Process, and waits at most Ms for its exit code.
std::optional<DWORD> RunRemote(HANDLE Process, std::uintptr_t Proc, std::uintptr_t Arg, DWORD Ms) {
  HANDLE t = CreateRemoteThread(Process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(Proc), reinterpret_cast<void*>(Arg),
                                0, nullptr);
  if (t == nullptr) return std::nullopt;
  std::optional<DWORD> code;
  DWORD c = 0;
  if (PumpUntil(t, Ms) && GetExitCodeThread(t, &c)) code = c;
  CloseHandle(t);
  return code;
}

// Prints the preview window W of process Process into the bitmap file Out:
// the printer library, loaded into that process, calls PrintWindow there.
// Returns an error text, or nothing when the file is written.
std::optional<std::string> PrintInProcess(HANDLE Process, DWORD Pid, HWND W, const std::wstring& Out) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "the helper's own path is unreadable";
  std::wstring dll(self, n);
  dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"e2e_print.dll";
  // The routines' offsets in their modules are the same in both processes.
  HMODULE printer = LoadLibraryW(dll.c_str());
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (printer == nullptr) return "the printer library e2e_print.dll is not beside the helper";
  const auto entry = reinterpret_cast<std::uintptr_t>(GetProcAddress(printer, TESSAREN_PRINT_ENTRY)) -
                     reinterpret_cast<std::uintptr_t>(printer);
  const auto load = reinterpret_cast<std::uintptr_t>(GetProcAddress(kernel, "LoadLibraryW")) -
                    reinterpret_cast<std::uintptr_t>(kernel);
  FreeLibrary(printer);
  TPrintRequest req{};
  req.Window = reinterpret_cast<std::uintptr_t>(W);
  if (Out.size() >= MAX_PATH || dll.size() >= MAX_PATH) return "a path is too long";
  wcscpy(req.Path, Out.c_str());
  wchar_t dllPath[MAX_PATH] = {};
  wcscpy(dllPath, dll.c_str());
  // The request and the library's path in the preview's memory.
  void* mem = VirtualAllocEx(Process, nullptr, sizeof req + sizeof dllPath, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (mem == nullptr) return "no memory in the preview's process";
  // Freed again unless a thread that may still read it has not come back.
  struct TRemoteBlock {
    HANDLE P;
    void* M;
    bool Keep = false;
    ~TRemoteBlock() {
      if (!Keep) VirtualFreeEx(P, M, 0, MEM_RELEASE);
    }
  } block{Process, mem};
  const auto at = reinterpret_cast<std::uintptr_t>(mem);
  if (!WriteProcessMemory(Process, mem, &req, sizeof req, nullptr) ||
      !WriteProcessMemory(Process, reinterpret_cast<void*>(at + sizeof req), dllPath, sizeof dllPath, nullptr))
    return "the request cannot be written into the preview's process";
  const std::uintptr_t remoteKernel = RemoteModule(Pid, L"kernel32.dll");
  if (remoteKernel == 0) return "the preview's process has no kernel32.dll";
  const auto loaded = RunRemote(Process, remoteKernel + load, at + sizeof req, 20000);
  block.Keep = !loaded;
  const std::uintptr_t remotePrinter = RemoteModule(Pid, L"e2e_print.dll");
  if (!loaded || *loaded == 0 || remotePrinter == 0) return "the printer library did not load in the preview's process";
  const auto printed = RunRemote(Process, remotePrinter + entry, at, 30000);
  block.Keep = !printed;
  if (!printed) return "the print did not come back within 30 s";
  switch (*printed) {
    case prDone:
      return std::nullopt;
    case prNoWindow:
      return "the preview window did not settle (shown, drawn) within 10 s";
    case prNoBitmap:
      return "no bitmap of the preview window's size could be made";
    case prNotPrinted:
      return "the preview window did not print itself (PrintWindow failed)";
    case prNoFile:
      return "the bitmap file could not be written";
    default:
      return "the print ended with " + std::to_string(*printed);
  }
}

int PreviewPicture(const char* Scr, const char* Out, int W, int H) {
  HWND host = MakeHost(W, H, 300, 200);
  if (host == nullptr) {
    std::fprintf(stderr, "preview: no host window of %d x %d\n", W, H);
    return 20;
  }
  std::wstring cmd = L"\"" + Wide(Scr) + L"\" /p " + std::to_wstring(reinterpret_cast<std::uintptr_t>(host));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "preview: %s cannot be started (error %lu)\n", Scr, GetLastError());
    DestroyWindow(host);
    return 21;
  }
  CloseHandle(pi.hThread);
  // The preview window, once its program answers messages (its set-up done).
  HWND child = nullptr;
  std::optional<std::string> error;
  for (DWORD t0 = GetTickCount(); child == nullptr;) {
    if (PumpUntil(pi.hProcess, 100)) {
      DWORD code = 0;
      GetExitCodeProcess(pi.hProcess, &code);
      error = "the program ended (exit code " + std::to_string(code) + ") without a preview window";
      break;
    }
    HWND c = PreviewChild(host, pi.dwProcessId);
    DWORD_PTR r = 0;
    if (c != nullptr && SendMessageTimeoutW(c, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r)) child = c;
    if (child == nullptr && GetTickCount() - t0 > 30000) {
      error = "no preview window in the host within 30 s";
      break;
    }
  }
  RECT cr{};
  if (child != nullptr) {
    GetClientRect(child, &cr);
    error = PrintInProcess(pi.hProcess, pi.dwProcessId, child, Wide(Out));
  }
  // The preview ends with its host.
  DestroyWindow(host);
  if (!PumpUntil(pi.hProcess, 15000)) {
    TerminateProcess(pi.hProcess, 1);
    if (!error) error = "the preview did not end with its host";
  }
  CloseHandle(pi.hProcess);
  if (error) {
    std::fprintf(stderr, "preview: %s\n", error->c_str());
    return 22;
  }
  std::printf("picture %ld %ld\n", cr.right, cr.bottom);
  return 0;
}

int PrintOther(HWND W, const char* Out) {
  DWORD pid = 0;
  if (!IsWindow(W) || GetWindowThreadProcessId(W, &pid) == 0) {
    std::fprintf(stderr, "print: not a window\n");
    return 20;
  }
  HANDLE process = OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION | PROCESS_VM_WRITE |
                                   PROCESS_VM_READ | SYNCHRONIZE,
                               FALSE, pid);
  if (process == nullptr) {
    std::fprintf(stderr, "print: the window's process cannot be opened (error %lu)\n", GetLastError());
    return 21;
  }
  RECT cr{};
  GetClientRect(W, &cr);
  const std::optional<std::string> error = PrintInProcess(process, pid, W, Wide(Out));
  CloseHandle(process);
  if (error) {
    std::fprintf(stderr, "print: %s\n", error->c_str());
    return 22;
  }
  std::printf("picture %ld %ld\n", cr.right, cr.bottom);
  return 0;
}

BOOL CALLBACK TextLine(HWND h, LPARAM) {
  wchar_t cls[128] = {}, text[1024] = {};
  GetClassNameW(h, cls, 128);
  // WM_GETTEXT rather than GetWindowText: the latter does not read the text
  // of another process's controls.
  DWORD_PTR got = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &got);
  std::string t = Utf8(text);
  for (char& c : t)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  std::printf("%d\t%d\t%d\t%s\t%s\n", GetDlgCtrlID(h), IsWindowVisible(h) ? 1 : 0, IsWindowEnabled(h) ? 1 : 0,
              Utf8(cls).c_str(), t.c_str());
  return TRUE;
}

BOOL CALLBACK MonitorLine(HMONITOR m, HDC, LPRECT, LPARAM) {
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  if (GetMonitorInfoW(m, &mi))
    std::printf("monitor %ld %ld %ld %ld %d\n", mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom,
                (mi.dwFlags & MONITORINFOF_PRIMARY) ? 1 : 0);
  return TRUE;
}

// Moves Target into a window of this process, then lets that window go as
// Mode says.
int Adopt(HWND target, const std::string& mode) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TessarenForeignParent";
  RegisterClassW(&wc);
  HWND own = CreateWindowExW(0, wc.lpszClassName, L"Foreign parent", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 200, 150, 400,
                             300, nullptr, nullptr, wc.hInstance, nullptr);
  if (own == nullptr) return 1;
  if (SetParent(target, own) == nullptr && GetLastError() != ERROR_SUCCESS) {
    DestroyWindow(own);
    return 7;
  }
  if (mode == "exit") ExitProcess(0);
  int rc = 0;
  if (mode == "hold") {
    rc = 9;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 5000) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      if (GetAncestor(target, GA_PARENT) != own) {
        std::printf("left\n");
        rc = 0;
        break;
      }
      Sleep(20);
    }
  }
  DestroyWindow(own);
  return rc;
}

struct TMenus {
  DWORD Pid;
  int Count;
};

BOOL CALLBACK CountMenu(HWND h, LPARAM l) {
  auto* m = reinterpret_cast<TMenus*>(l);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  wchar_t cls[16] = {};
  GetClassNameW(h, cls, 16);
  if (pid == m->Pid && IsWindowVisible(h) && std::wcscmp(cls, L"#32768") == 0) ++m->Count;
  return TRUE;
}

BOOL CALLBACK ListWindow(HWND h, LPARAM) {
  WindowLine(h);
  return TRUE;
}

int Resources(const char* path) {
  DWORD dummy = 0;
  // The wide functions, so that the entries' texts come out whole (UTF-8)
  // whatever the code page.
  const std::wstring wpath = Wide(path);
  DWORD size = GetFileVersionInfoSizeW(wpath.c_str(), &dummy);
  if (size == 0) return 5;
  std::string buf(size, '\0');
  if (!GetFileVersionInfoW(wpath.c_str(), 0, size, buf.data())) return 5;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  if (VerQueryValueW(buf.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) && fixed != nullptr)
    std::printf("fixed=%lx.%lx.%lx.%lx/%lx.%lx.%lx.%lx flags=%lx\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF, fixed->dwProductVersionMS >> 16,
                fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF,
                fixed->dwFileFlags & fixed->dwFileFlagsMask);
  WORD* trans = nullptr;
  // The string entries are read from the block of the first translation.
  char block[16] = "040704E4";
  if (VerQueryValueW(buf.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&trans), &len) && len >= 4) {
    std::printf("translation=%04x%04x\n", trans[0], trans[1]);
    std::snprintf(block, sizeof block, "%04X%04X", trans[0], trans[1]);
  }
  for (const char* key : {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright", "LegalTrademarks",
                          "OriginalFilename", "ProductName", "ProductVersion", "Comments", "Spezielles Build"}) {
    char q[128];
    std::snprintf(q, sizeof q, "\\StringFileInfo\\%s\\%s", block, key);
    wchar_t* v = nullptr;
    if (VerQueryValueW(buf.data(), Wide(q).c_str(), reinterpret_cast<void**>(&v), &len) && v != nullptr)
      std::printf("%s=%s\n", key, Utf8(v).c_str());
  }
  HMODULE m = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (m == nullptr) return 6;
  // String 1 as the system's screensaver list reads it.
  wchar_t s1[256] = {};
  if (LoadStringW(m, 1, s1, 256) > 0) {
    char u[1024] = {};
    WideCharToMultiByte(CP_UTF8, 0, s1, -1, u, sizeof u, nullptr, nullptr);
    std::printf("string1=%s\n", u);
  }
  if (HRSRC r = FindResourceA(m, "LOGO", MAKEINTRESOURCEA(2))) {
    const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(m, r)));
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(p);
    std::printf("logo=%lu %ld %ld %u %u %lu %lu %ld %ld %lu %lu size=%lu\n", h->biSize, h->biWidth, h->biHeight, h->biPlanes,
                h->biBitCount, h->biCompression, h->biSizeImage, h->biXPelsPerMeter, h->biYPelsPerMeter, h->biClrUsed,
                h->biClrImportant, SizeofResource(m, r));
  }
  if (HRSRC g = FindResourceA(m, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14))) {  // the icon group
    const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(m, g)));
    const int count = p[4] | (p[5] << 8);
    for (int i = 0; i < count; ++i) {
      const unsigned char* e = p + 6 + i * 14;
      std::printf("icon=%dx%d colours=%d bits=%d\n", e[0], e[1], e[2], e[6] | (e[7] << 8));
    }
  }
  FreeLibrary(m);
  return 0;
}

int Manifest(const char* path) {
  HMODULE m = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (m == nullptr) return 6;
  int rc = 9;
  if (HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
    const auto* p = static_cast<const char*>(LockResource(LoadResource(m, r)));
    if (p != nullptr) {
      std::fwrite(p, 1, SizeofResource(m, r), stdout);
      rc = 0;
    }
  }
  FreeLibrary(m);
  return rc;
}

int TextWidth(int h, int weight, const char* text) {
  std::wstring t;
  for (const char* c = text; *c != '\0'; ++c) {
    if (c[0] == '\\' && c[1] == 'u' && std::strlen(c) >= 6) {
      t += static_cast<wchar_t>(std::strtoul(std::string(c + 2, 4).c_str(), nullptr, 16));
      c += 5;
    } else {
      t += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    }
  }
  HDC dc = GetDC(nullptr);
  HFONT f = CreateFontW(h, 0, 0, 0, weight, FALSE, FALSE, FALSE, 1, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
  HGDIOBJ old = SelectObject(dc, f);
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r, DT_EXPANDTABS | DT_NOPREFIX | DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, old);
  DeleteObject(f);
  ReleaseDC(nullptr, dc);
  std::printf("width %ld\n", r.right - r.left);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && std::string(argv[1]) == "host")
    return Host(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc >= 4 && std::string(argv[1]) == "preview")
    return PreviewPicture(argv[2], argv[3], argc >= 6 ? std::atoi(argv[4]) : 152, argc >= 6 ? std::atoi(argv[5]) : 112);
  if (argc >= 4 && std::string(argv[1]) == "print")
    return PrintOther(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10))), argv[3]);
  if (argc >= 2 && std::string(argv[1]) == "windows") {
    EnumWindows(ListWindow, 0);
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "children") {
    HWND p = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
    if (!IsWindow(p)) return 3;
    EnumChildWindows(p, ListWindow, 0);
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "run") {
    std::wstring cmd = L"\"" + Wide(argv[2]) + L"\"";
    for (int i = 3; i < argc; ++i) cmd += L" " + Wide(argv[i]);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 10;
    CloseHandle(pi.hThread);
    DWORD code = 0;
    const bool ended = WaitForSingleObject(pi.hProcess, 300000) == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    if (!ended) return 11;
    std::printf("exitcode %lu\n", code);
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "texts") {
    HWND p = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
    if (!IsWindow(p)) return 3;
    EnumChildWindows(p, TextLine, 0);
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "resources") return Resources(argv[2]);
  if (argc >= 2 && std::string(argv[1]) == "cursor") {
    CURSORINFO ci{};
    ci.cbSize = sizeof(ci);
    if (!GetCursorInfo(&ci)) return 4;
    std::printf("showing %d\n", (ci.flags & CURSOR_SHOWING) ? 1 : 0);
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "depth") {
    HDC dc = GetDC(nullptr);
    std::printf("bits %d\n", GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES));
    ReleaseDC(nullptr, dc);
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "desktop") {
    std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(GetDesktopWindow())));
    return 0;
  }
  if (argc >= 6 && (std::string(argv[1]) == "post" || std::string(argv[1]) == "send")) {
    HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
    const UINT m = static_cast<UINT>(std::strtoul(argv[3], nullptr, 10));
    const auto w = static_cast<WPARAM>(std::strtoull(argv[4], nullptr, 10));
    const auto l = static_cast<LPARAM>(std::strtoll(argv[5], nullptr, 10));
    if (std::string(argv[1]) == "post") return PostMessageW(h, m, w, l) ? 0 : 7;
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutW(h, m, w, l, SMTO_ABORTIFHUNG, 5000, &r)) return 7;
    std::printf("answer %llu\n", static_cast<unsigned long long>(r));
    return 0;
  }
  if (argc >= 6 && std::string(argv[1]) == "thread") {
    HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
    const DWORD tid = GetWindowThreadProcessId(h, nullptr);
    if (tid == 0) return 3;
    const UINT m = static_cast<UINT>(std::strtoul(argv[3], nullptr, 10));
    const auto w = static_cast<WPARAM>(std::strtoull(argv[4], nullptr, 10));
    const auto l = static_cast<LPARAM>(std::strtoll(argv[5], nullptr, 10));
    return PostThreadMessageW(tid, m, w, l) ? 0 : 7;
  }
  if (argc >= 4 && std::string(argv[1]) == "show") {
    HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
    if (!IsWindow(h)) return 3;
    ShowWindow(h, std::atoi(argv[3]));
    return 0;
  }
  if (argc >= 9 && std::string(argv[1]) == "place") {
    HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
    if (!IsWindow(h)) return 3;
    const std::string z = argv[3];
    HWND after = z == "top"         ? HWND_TOP
                 : z == "bottom"    ? HWND_BOTTOM
                 : z == "topmost"   ? HWND_TOPMOST
                 : z == "notopmost" ? HWND_NOTOPMOST
                                    : reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[3], nullptr, 10)));
    return SetWindowPos(h, after, std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]),
                        static_cast<UINT>(std::strtoul(argv[8], nullptr, 0)))
               ? 0
               : 7;
  }
  if (argc >= 3 && std::string(argv[1]) == "hold") {
    HANDLE m = CreateMutexW(nullptr, TRUE, Wide(argv[2]).c_str());
    if (!m || GetLastError() == ERROR_ALREADY_EXISTS) return 12;
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "manifest") return Manifest(argv[2]);
  if (argc >= 4 && std::string(argv[1]) == "adopt") {
    HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
    if (!IsWindow(h)) return 3;
    return Adopt(h, argv[3]);
  }
  if (argc >= 6 && std::string(argv[1]) == "style") {
    HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
    if (!IsWindow(h)) return 3;
    const int index = std::atoi(argv[3]);
    const auto set = static_cast<LONG>(std::strtoul(argv[4], nullptr, 16)), clear = static_cast<LONG>(std::strtoul(argv[5], nullptr, 16));
    SetLastError(0);
    const LONG old = GetWindowLongW(h, index);
    SetWindowLongW(h, index, (old | set) & ~clear);
    return 0;
  }
  if (argc >= 4 && std::string(argv[1]) == "layered") {
    HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
    if (!IsWindow(h)) return 3;
    SetWindowLongW(h, GWL_EXSTYLE, GetWindowLongW(h, GWL_EXSTYLE) | WS_EX_LAYERED);
    SetLayeredWindowAttributes(h, 0, static_cast<BYTE>(std::atoi(argv[3])), LWA_ALPHA);
    return 0;
  }
  if (argc >= 4 && std::string(argv[1]) == "enable") {
    HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
    if (!IsWindow(h)) return 3;
    EnableWindow(h, std::atoi(argv[3]) != 0);
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "menus") {
    TMenus m{static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)), 0};
    EnumWindows(CountMenu, reinterpret_cast<LPARAM>(&m));
    std::printf("menus %d\n", m.Count);
    return 0;
  }
  if (argc >= 5 && std::string(argv[1]) == "textwidth") return TextWidth(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
  if (argc >= 2 && std::string(argv[1]) == "monitors") return EnumDisplayMonitors(nullptr, nullptr, MonitorLine, 0) ? 0 : 8;
  std::fprintf(stderr,
               "usage: e2e_helper host W H X Y | preview P OUT [W H] | print H OUT | windows | children H | texts H | run P A... | cursor | resources P | depth | desktop | "
               "post H M W L | send H M W L | thread H M W L | show H S | place H Z X Y W H F | adopt H M | style H I S C | layered H A | "
               "enable H E | menus P | monitors | hold N | manifest P | textwidth H G T\n");
  return 2;
}
