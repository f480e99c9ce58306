/*
 * Carries out the host component's requests with Win32 calls and keeps a second copy of the
 * program detectable through a named mutex. During a saver run, MakeCover puts up black windows
 * whose procedure turns keys, pointer moves and close requests into calls on gSink, while a hidden
 * watch window passes on display changes. SetCoverSink has to name a receiver first, because input
 * that arrives with none is dropped. The procedure pushes back against hiding, moving and
 * restacking from elsewhere, and gOwnCoverChange tells it which changes are the host's own.
 */
#include "saverhost/BssWin32.h"

#include <utility>
#include <vector>

#include "platform/win32/Dialogs.h"
#include "platform/win32/Forms.h"
#include "platform/win32/Application.h"
#include "platform/win32/Registry.h"
#include "platform/win32/WindowClass.h"

namespace {

// The class names are what other programs see of the windows.
const wchar_t* const kCoverClass = L"TessarenCover";
const wchar_t* const kDisplayWatchClass = L"TessarenDisplayWatch";

// Where the cover windows' input goes; one saver run per process.
TBssCoverSink* gSink = nullptr;
// Inside the host's own placing or removal of a cover: the covers resist
// only what comes from elsewhere.
int gOwnCoverChange = 0;

// A cover's own message: show it again where it was made.
constexpr UINT kCoverRestore = WM_APP + 0x203;

// Marks a scope as the host's own change. Creating, placing or destroying a window sends its
// messages to CoverProc before the call returns, so they arrive while the count is above zero. A
// count instead of a flag lets scopes nest: 0, 1, 2, 1, 0.
class TOwnChangeGuard {
public:
  TOwnChangeGuard() { ++gOwnCoverChange; }
  ~TOwnChangeGuard() { --gOwnCoverChange; }
  TOwnChangeGuard(const TOwnChangeGuard&) = delete;
  TOwnChangeGuard& operator=(const TOwnChangeGuard&) = delete;
};
HWND gDisplayWatch = nullptr;

LRESULT CALLBACK CoverProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  return Guarded(H, Msg, W, L, [&]() -> LRESULT {
    switch (Msg) {
      case WM_CHAR:
        if (gSink != nullptr) gSink->CoverKey(static_cast<wchar_t>(W));
        return 0;
      case WM_MOUSEMOVE: {
        // The halves are signed: 0xFFFF has to become -1, not 65535. The sink expects screen
        // coordinates, which are negative on a monitor left of or above the primary one.
        POINT p{static_cast<short>(LOWORD(L)), static_cast<short>(HIWORD(L))};
        ClientToScreen(H, &p);
        if (gSink != nullptr) gSink->CoverPointer({p.x, p.y});
        return 0;
      }
      case WM_SETCURSOR:
        SetCursor(nullptr);
        return TRUE;
      case WM_CLOSE:
        // Goes as the saver goes, never by itself.
        if (gSink != nullptr) gSink->CoverClose();
        // The default handling of WM_CLOSE would destroy the window, so the message ends here.
        return 0;
      case WM_WINDOWPOSCHANGING:
        // Stays shown, in place and topmost against requests from outside.
        if (gOwnCoverChange == 0) {
          auto* wp = reinterpret_cast<WINDOWPOS*>(L);
          wp->flags &= ~SWP_HIDEWINDOW;
          // Nor does it take the focus from the saver window.
          wp->flags |= SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
          // A request for the top may pass; anything else, HWND_BOTTOM or HWND_NOTOPMOST for
          // instance, keeps its other effects but loses the change of stacking order.
          if (wp->hwndInsertAfter != HWND_TOP && wp->hwndInsertAfter != HWND_TOPMOST) wp->flags |= SWP_NOZORDER;
        }
        return DefWindowProcW(H, Msg, W, L);
      case WM_WINDOWPOSCHANGED:
        // Catches a cover that got hidden or minimised despite the filter above. The repair is
        // posted, not done here, so that it runs after the current position change has finished.
        if (gOwnCoverChange == 0 && (IsIconic(H) || !IsWindowVisible(H))) PostMessageW(H, kCoverRestore, 0, 0);
        return DefWindowProcW(H, Msg, W, L);
      case kCoverRestore:
        // Looks again, since the state may have changed while the message was queued; of several
        // queued repairs, the later ones then find nothing to do.
        if (gOwnCoverChange == 0 && (IsIconic(H) || !IsWindowVisible(H))) {
          TOwnChangeGuard eigen;
          ShowWindow(H, SW_SHOWNOACTIVATE);
        }
        return 0;
      case WM_SHOWWINDOW:
        if (W == FALSE && gOwnCoverChange == 0) return 0;
        return DefWindowProcW(H, Msg, W, L);
      case WM_SYSCOMMAND:
        return PinnedRefusesCommand(W) ? 0 : DefWindowProcW(H, Msg, W, L);
      default:
        return DefWindowProcW(H, Msg, W, L);
    }
  });
}

// A hidden top-level window: the display-change notice reaches every
// top-level window, also when there is no cover (one monitor, for now).
LRESULT CALLBACK DisplayWatchProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  return Guarded(H, Msg, W, L, [&]() -> LRESULT {
    if (Msg == WM_DISPLAYCHANGE && gSink != nullptr) gSink->DisplayChanged();
    return DefWindowProcW(H, Msg, W, L);
  });
}

// Runs before each cover is made, so a class that is already registered stays as it is.
void RegisterClassOnce(const wchar_t* Name, WNDPROC Proc) {
  WNDCLASSEXW wc{};
  if (GetClassInfoExW(ModuleInstance(), Name, &wc)) return;
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = Proc;
  wc.hInstance = ModuleInstance();
  wc.hCursor = nullptr;  // no cursor over a cover
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = Name;
  RegisterClassExW(&wc);
}

// Liste carries the address of the vector that Monitors fills. A monitor whose data cannot be read
// is left out, and TRUE keeps the enumeration going.
BOOL CALLBACK CollectMonitor(HMONITOR M, HDC, LPRECT, LPARAM Liste) {
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  if (GetMonitorInfoW(M, &mi)) {
    const RECT& r = mi.rcMonitor;
    reinterpret_cast<std::vector<TBssMonitor>*>(Liste)->push_back(
        {{r.left, r.top, r.right, r.bottom}, (mi.dwFlags & MONITORINFOF_PRIMARY) != 0});
  }
  return TRUE;
}

std::wstring ModulePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::wstring();
    // A result equal to the buffer size means the path was cut off, so the buffer doubles: 260,
    // 520 and so on up to 33280, where the loop gives up and returns what it has.
    if (n < buf.size()) return std::wstring(buf.data(), n);
    if (buf.size() >= 32768) return std::wstring(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

class TWin32BssPlatform : public TBssPlatform {
public:
  std::wstring CommandLine() override {
    const wchar_t* c = GetCommandLineW();
    return c != nullptr ? std::wstring(c) : std::wstring();
  }
  bool CursorPosition(TPoint& P) override {
    POINT p{0, 0};
    if (!GetCursorPos(&p)) return false;
    P = {p.x, p.y};
    return true;
  }
  int SetCursorVisible(bool Visible) override { return ShowCursor(Visible ? TRUE : FALSE); }
  std::wstring SystemDirectoryRaw() override {
    wchar_t buf[MAX_PATH + 1] = {};
    UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    // On a buffer that is too small the call returns the size it needs, not a count of characters
    // copied, so such a result counts as a failure.
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    return std::wstring(buf, n);
  }
  TBssRegistryValue ReadRegistry(const std::wstring& Key, const std::wstring& Name) override {
    TRegistry reg;  // freed at the end of the scope, also when an error passes
    reg.SetRootKey(HKEY_CURRENT_USER);
    // Starts as NoKey; each step that succeeds moves Kind on, so an early return already carries
    // the right answer.
    TBssRegistryValue w;
    if (!reg.OpenKeyReadOnly(Key)) return w;
    w.Kind = TBssRegistryValue::Missing;
    if (!reg.ValueExists(Name)) return w;
    try {
      switch (reg.GetDataType(Name)) {
        case rdInteger:
          w.Number = static_cast<std::uint32_t>(reg.ReadInteger(Name));
          w.Kind = TBssRegistryValue::Integer;
          break;
        case rdString:
        case rdExpandString:
          w.Text = reg.ReadString(Name);
          w.Kind = TBssRegistryValue::String;
          break;
        default:
          w.Kind = TBssRegistryValue::Other;
          break;
      }
    } catch (const ERegistryException&) {
      // The value exists but could not be read. It must not stay Missing, because the password
      // check treats an unreadable value as "password required".
      w.Kind = TBssRegistryValue::Other;
    }
    return w;
  }
  std::uintptr_t OpenLibrary(const std::wstring& Path) override {
    // A full path only; the library's own dependencies come from its folder
    // and the system's.
    if (Path.size() < 3 || Path[1] != L':') return 0;
    // Keeps the system from showing its own error boxes during the load. The mode applies to the
    // whole process, so the old one is put back at once.
    const UINT alt = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE m = LoadLibraryExW(Path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    SetErrorMode(alt);
    return reinterpret_cast<std::uintptr_t>(m);
  }
  void* EntryPoint(std::uintptr_t Library, const char* Name) override {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(Library), Name));
  }
  void CloseLibrary(std::uintptr_t Library) override { FreeLibrary(reinterpret_cast<HMODULE>(Library)); }
  // Entry must be a non-null address from EntryPoint whose library is still open. The cast has to
  // match the calling convention, or a 32-bit build would corrupt the stack.
  int CallVerifyScreenSavePwd(void* Entry, THandle Window) override {
    using TVerify = BOOL(WINAPI*)(HWND);
    return reinterpret_cast<TVerify>(Entry)(reinterpret_cast<HWND>(Window));
  }
  void CallPwdChangePassword(void* Entry, const char* Provider, THandle Window) override {
    using TChange = DWORD(WINAPI*)(LPCSTR, HWND, DWORD, DWORD);
    reinterpret_cast<TChange>(Entry)(Provider, reinterpret_cast<HWND>(Window), 0, 0);
  }
  bool WindowExists(THandle Window) override { return Window != 0 && IsWindow(reinterpret_cast<HWND>(Window)); }
  bool IsDesktop(THandle Window) override {
    HWND h = reinterpret_cast<HWND>(Window);
    if (h == nullptr) return false;
    if (h == GetDesktopWindow()) return true;
    HWND shell = GetShellWindow();
    if (shell != nullptr && (h == shell || IsChild(shell, h))) return true;
    // The shell's desktop may also lie in a window of its own beside it.
    wchar_t cls[32] = {};
    // Climbs to the top-level window first, so a window nested inside the shell's also counts as
    // the desktop.
    HWND root = GetAncestor(h, GA_ROOT);
    if (root != nullptr && GetClassNameW(root, cls, 32) > 0)
      return std::wstring(cls) == L"Progman" || std::wstring(cls) == L"WorkerW";
    return false;
  }
  bool WindowRect(THandle Window, TRect& R) override {
    HWND h = reinterpret_cast<HWND>(Window);
    RECT r;
    if (h == nullptr || !IsWindow(h) || !GetWindowRect(h, &r)) return false;
    R = {r.left, r.top, r.right, r.bottom};
    return true;
  }
  void TerminateApplication() override {
    if (Application != nullptr) Application->Terminate();
  }
  void TerminateBeforeShow() override {
    if (Application == nullptr) return;
    Application->SetShowMainForm(false);
    Application->Terminate();
  }
  void ShowInfo(const std::wstring& Text) override { ShowMessage(Text); }
  std::vector<TBssMonitor> Monitors() override {
    std::vector<TBssMonitor> liste;
    // A failed enumeration may have collected some monitors already; they are dropped so that the
    // caller never works with a partial list.
    if (!EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&liste))) liste.clear();
    return liste;
  }
  THandle MakeCover(const TRect& R, THandle Below) override {
    RegisterClassOnce(kCoverClass, CoverProc);
    TOwnChangeGuard eigen;
    // Created without WS_VISIBLE, so nothing shows until SetWindowPos below places and shows it in
    // one step without activating it. A monitor from -1920 to 0 gives a width of 0 - (-1920) =
    // 1920.
    HWND h = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kCoverClass, L"", WS_POPUP, R.Left, R.Top,
                             R.Right - R.Left, R.Bottom - R.Top, nullptr, nullptr, ModuleInstance(), nullptr);
    if (h == nullptr) return 0;
    // If Below has vanished in the meantime, the cover goes to the top of the topmost windows
    // instead.
    HWND nach = Below != 0 && IsWindow(reinterpret_cast<HWND>(Below)) ? reinterpret_cast<HWND>(Below) : HWND_TOPMOST;
    SetWindowPos(h, nach, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    return reinterpret_cast<THandle>(h);
  }
  // The caller owns each handle from MakeCover and gives it back here; 0 or a window that no
  // longer exists is ignored.
  void RemoveCover(THandle Abdeckung) override {
    HWND h = reinterpret_cast<HWND>(Abdeckung);
    TOwnChangeGuard eigen;
    if (h != nullptr && IsWindow(h)) DestroyWindow(h);
  }
  void SetCoverSink(TBssCoverSink* Sink) override {
    // Set before the watch window is made and cleared before it is destroyed, so no message
    // reaches an old receiver. The pointer is not owned: the receiver must pass nullptr here
    // before it goes away.
    gSink = Sink;
    if (Sink != nullptr && gDisplayWatch == nullptr) {
      RegisterClassOnce(kDisplayWatchClass, DisplayWatchProc);
      // An ordinary top-level window that is never shown; a message-only window would not receive
      // broadcasts such as WM_DISPLAYCHANGE.
      gDisplayWatch = CreateWindowExW(WS_EX_TOOLWINDOW, kDisplayWatchClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      ModuleInstance(), nullptr);
    } else if (Sink == nullptr && gDisplayWatch != nullptr) {
      DestroyWindow(std::exchange(gDisplayWatch, nullptr));
    }
  }
};

}  // namespace

// Made on the first call and then shared by all callers; the object has no fields, as the window
// state lives in the globals above.
TBssPlatform& BssWin32Platform() {
  static TWin32BssPlatform p;
  return p;
}

// The test is whether the name exists, not who owns the mutex: a second copy also gets a handle,
// but with ERROR_ALREADY_EXISTS, and does not wait. The name lasts as long as some process keeps a
// handle open. If creation fails for another reason, FAndere stays false and the program counts as
// the only copy.
TBssInstanzSperre::TBssInstanzSperre() {
  const std::wstring name = BssInstanzMutexName(ModulePath());
  SetLastError(ERROR_SUCCESS);
  FInstanzMutex.Reset(CreateMutexW(nullptr, TRUE, name.c_str()));
  FAndere = GetLastError() == ERROR_ALREADY_EXISTS;
}

