// Helper for the end-to-end tests, run under Wine next to the screensaver.
//
//   e2e_helper host W H X Y     a borderless magenta host window of W x H at X, Y
//                               for the preview; prints its handle, runs until
//                               closed or TESSAREN_E2E_HOST_END exists (at
//                               most 120 s)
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
//   e2e_helper manifest P       the application manifest of the program P
//   e2e_helper textwidth H G T  the width of text T (\uXXXX for what is not
//                               ASCII) in MS Sans Serif of height H and weight G on
//                               the screen, as the program's labels measure it:
//                               "width N"
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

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

int Host(int w, int h, int x, int y) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TessarenPreviewHost";
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassW(&wc);
  HWND hw = CreateWindowExW(0, wc.lpszClassName, L"Preview host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, w, h, nullptr,
                            nullptr, wc.hInstance, nullptr);
  if (hw == nullptr) return 1;
  SetTimer(hw, 1, 120000, nullptr);
  SetTimer(hw, 2, 100, nullptr);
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
  DWORD size = GetFileVersionInfoSizeA(path, &dummy);
  if (size == 0) return 5;
  std::string buf(size, '\0');
  if (!GetFileVersionInfoA(path, 0, size, buf.data())) return 5;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  if (VerQueryValueA(buf.data(), "\\", reinterpret_cast<void**>(&fixed), &len) && fixed != nullptr)
    std::printf("fixed=%lx.%lx.%lx.%lx/%lx.%lx.%lx.%lx flags=%lx\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF, fixed->dwProductVersionMS >> 16,
                fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF,
                fixed->dwFileFlags & fixed->dwFileFlagsMask);
  WORD* trans = nullptr;
  // The string entries are read from the block of the first translation.
  char block[16] = "040704E4";
  if (VerQueryValueA(buf.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&trans), &len) && len >= 4) {
    std::printf("translation=%04x%04x\n", trans[0], trans[1]);
    std::snprintf(block, sizeof block, "%04X%04X", trans[0], trans[1]);
  }
  for (const char* key : {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright", "LegalTrademarks",
                          "OriginalFilename", "ProductName", "ProductVersion", "Comments", "Spezielles Build"}) {
    char q[128];
    std::snprintf(q, sizeof q, "\\StringFileInfo\\%s\\%s", block, key);
    char* v = nullptr;
    if (VerQueryValueA(buf.data(), q, reinterpret_cast<void**>(&v), &len) && v != nullptr) std::printf("%s=%s\n", key, v);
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
               "usage: e2e_helper host W H X Y | windows | children H | texts H | run P A... | cursor | resources P | depth | desktop | "
               "post H M W L | send H M W L | thread H M W L | show H S | place H Z X Y W H F | adopt H M | style H I S C | layered H A | "
               "enable H E | menus P | monitors | manifest P | textwidth H G T\n");
  return 2;
}
