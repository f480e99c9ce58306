#include "saverhost/BssWin32.h"

#include <map>
#include <memory>
#include <vector>

#include "platform/win32/Application.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/FaultGuard.h"
#include "platform/win32/PinnedPopup.h"
#include "platform/win32/Registry.h"
#include "platform/win32/WindowClass.h"

namespace {

// The class names are what other programs see of the windows.
const wchar_t* const kCoverClass = L"TessarenCover";
const wchar_t* const kDisplayWatchClass = L"TessarenDisplayWatch";

// Where the cover windows' input goes; one saver run per process.
TBssCoverSink* gSink = nullptr;

// A close request to a window of the saver run goes as the saver goes: like
// one to the saver window, it asks, the password first.
void CloseRequested() {
  if (gSink != nullptr) gSink->CoverClose();
}

// A black cover over a monitor other than the saver window's.
class TCover : public TPinnedPopup {
public:
  explicit TCover(const RECT& R) : TPinnedPopup(kCoverClass, R, true, true, WS_EX_TOOLWINDOW) {}

protected:
  LRESULT WndProc(UINT Msg, WPARAM W, LPARAM L) override {
    switch (Msg) {
      case WM_CHAR:
        if (gSink != nullptr) gSink->CoverKey(static_cast<wchar_t>(W));
        return 0;
      case WM_MOUSEMOVE:
        if (gSink != nullptr)
          gSink->CoverPointer({Rect().left + static_cast<short>(LOWORD(L)), Rect().top + static_cast<short>(HIWORD(L))});
        return 0;
      case WM_CLOSE:
        CloseRequested();
        return 0;
      default:
        return TPinnedPopup::WndProc(Msg, W, L);
    }
  }
};

// A hidden top-level window: the display-change notice reaches every
// top-level window, also when there is no cover (one monitor, for now).
class TDisplayWatch : public TPinnedPopup {
public:
  TDisplayWatch() : TPinnedPopup(kDisplayWatchClass, RECT{0, 0, 0, 0}, false, false, WS_EX_TOOLWINDOW) {}

protected:
  LRESULT WndProc(UINT Msg, WPARAM W, LPARAM L) override {
    switch (Msg) {
      case WM_DISPLAYCHANGE:
        if (gSink != nullptr) gSink->DisplayChanged();
        break;
      case WM_CLOSE:
        CloseRequested();
        return 0;
      default:
        break;
    }
    return TPinnedPopup::WndProc(Msg, W, L);
  }
};

// The covers by the handle their window was first made with (the seam's
// handle for them, also when a cover has been made anew since).
std::map<THandle, std::unique_ptr<TCover>> gCovers;
std::unique_ptr<TDisplayWatch> gDisplayWatch;

struct TVerifyCall {
  void* Entry;
  HWND Window;
  BOOL Result;
};

void CallVerify(void* Call) {
  auto* c = static_cast<TVerifyCall*>(Call);
  c->Result = reinterpret_cast<BOOL(WINAPI*)(HWND)>(c->Entry)(c->Window);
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
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    return std::wstring(buf, n);
  }
  TBssRegistryValue ReadRegistry(const std::wstring& Key, const std::wstring& Name) override {
    TRegistry reg;  // freed at the end of the scope, also when an error passes
    reg.SetRootKey(HKEY_CURRENT_USER);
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
      w.Kind = TBssRegistryValue::Other;
    }
    return w;
  }
  std::uintptr_t OpenLibrary(const std::wstring& Path) override {
    // A full path only; the library's own dependencies come from its folder
    // and the system's.
    if (Path.size() < 3 || Path[1] != L':') return 0;
    const UINT alt = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE m = LoadLibraryExW(Path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    SetErrorMode(alt);
    return reinterpret_cast<std::uintptr_t>(m);
  }
  void* EntryPoint(std::uintptr_t Library, const char* Name) override {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(Library), Name));
  }
  void CloseLibrary(std::uintptr_t Library) override { FreeLibrary(reinterpret_cast<HMODULE>(Library)); }
  int CallVerifyScreenSavePwd(void* Entry, THandle Window) override {
    HWND w = reinterpret_cast<HWND>(Window);
    TVerifyCall call{Entry, w, FALSE};
    if (CallSurvivingFaults(CallVerify, &call)) return call.Result;
    // The provider faulted: refused. Its dialog may have left the saver
    // window disabled (a modal dialog disables its owner) or the pointer
    // captured.
    if (w != nullptr && IsWindow(w)) EnableWindow(w, TRUE);
    ReleaseCapture();
    return 0;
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
    if (!EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&liste))) liste.clear();
    return liste;
  }
  THandle MakeCover(const TRect& R, THandle Below) override {
    auto cover = std::make_unique<TCover>(RECT{R.Left, R.Top, R.Right, R.Bottom});
    if (!cover->Create(reinterpret_cast<HWND>(Below))) return 0;
    const auto h = reinterpret_cast<THandle>(cover->Handle());
    gCovers[h] = std::move(cover);
    return h;
  }
  void RemoveCover(THandle Cover) override { gCovers.erase(Cover); }
  void SetCoverSink(TBssCoverSink* Sink) override {
    gSink = Sink;
    if (Sink != nullptr && !gDisplayWatch) {
      gDisplayWatch = std::make_unique<TDisplayWatch>();
      gDisplayWatch->Create(nullptr);
    } else if (Sink == nullptr) {
      gDisplayWatch.reset();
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

