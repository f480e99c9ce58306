#include "saverhost/BssWin32.h"

#include <utility>
#include <vector>

#include "platform/win32/Dialogs.h"
#include "platform/win32/Application.h"
#include "platform/win32/Registry.h"
#include "platform/win32/WindowClass.h"

namespace {

// The class names are what other programs see of the windows.
const wchar_t* const kAbdeckungClass = L"TessarenCover";
const wchar_t* const kAnzeigeWacheClass = L"TessarenDisplayWatch";

// Where the cover windows' input goes; one saver run per process.
TBssAbdeckungEmpfaenger* gEmpfaenger = nullptr;
// Inside the host's own placing or removal of a cover: the covers resist
// only what comes from elsewhere.
int gAbdeckungEigen = 0;

// A cover's own message: show it again where it was made.
constexpr UINT kAbdeckungWiederherstellen = WM_APP + 0x203;

class TEigenGuard {
public:
  TEigenGuard() { ++gAbdeckungEigen; }
  ~TEigenGuard() { --gAbdeckungEigen; }
  TEigenGuard(const TEigenGuard&) = delete;
  TEigenGuard& operator=(const TEigenGuard&) = delete;
};
HWND gAnzeigeWache = nullptr;

LRESULT CALLBACK AbdeckungProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  return Guarded(H, Msg, W, L, [&]() -> LRESULT {
    switch (Msg) {
      case WM_CHAR:
        if (gEmpfaenger != nullptr) gEmpfaenger->AbdeckungTaste(static_cast<wchar_t>(W));
        return 0;
      case WM_MOUSEMOVE: {
        POINT p{static_cast<short>(LOWORD(L)), static_cast<short>(HIWORD(L))};
        ClientToScreen(H, &p);
        if (gEmpfaenger != nullptr) gEmpfaenger->AbdeckungMaus({p.x, p.y});
        return 0;
      }
      case WM_SETCURSOR:
        SetCursor(nullptr);
        return TRUE;
      case WM_CLOSE:
        // Goes as the saver goes, never by itself.
        if (gEmpfaenger != nullptr) gEmpfaenger->AbdeckungSchliessen();
        return 0;
      case WM_WINDOWPOSCHANGING:
        // Stays shown, in place and topmost against requests from outside.
        if (gAbdeckungEigen == 0) {
          auto* wp = reinterpret_cast<WINDOWPOS*>(L);
          wp->flags &= ~SWP_HIDEWINDOW;
          // Nor does it take the focus from the saver window.
          wp->flags |= SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
          if (wp->hwndInsertAfter != HWND_TOP && wp->hwndInsertAfter != HWND_TOPMOST) wp->flags |= SWP_NOZORDER;
        }
        return DefWindowProcW(H, Msg, W, L);
      case WM_WINDOWPOSCHANGED:
        if (gAbdeckungEigen == 0 && (IsIconic(H) || !IsWindowVisible(H))) PostMessageW(H, kAbdeckungWiederherstellen, 0, 0);
        return DefWindowProcW(H, Msg, W, L);
      case kAbdeckungWiederherstellen:
        if (gAbdeckungEigen == 0 && (IsIconic(H) || !IsWindowVisible(H))) {
          TEigenGuard eigen;
          ShowWindow(H, SW_SHOWNOACTIVATE);
        }
        return 0;
      case WM_SHOWWINDOW:
        if (W == FALSE && gAbdeckungEigen == 0) return 0;
        return DefWindowProcW(H, Msg, W, L);
      case WM_SYSCOMMAND:
        switch (W & 0xFFF0) {
          case SC_MINIMIZE:
          case SC_MAXIMIZE:
          case SC_RESTORE:
          case SC_MOVE:
          case SC_SIZE:
            return 0;
          default:
            return DefWindowProcW(H, Msg, W, L);
        }
      default:
        return DefWindowProcW(H, Msg, W, L);
    }
  });
}

// A hidden top-level window: the display-change notice reaches every
// top-level window, also when there is no cover (one monitor, for now).
LRESULT CALLBACK AnzeigeWacheProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  return Guarded(H, Msg, W, L, [&]() -> LRESULT {
    if (Msg == WM_DISPLAYCHANGE && gEmpfaenger != nullptr) gEmpfaenger->AnzeigeGeaendert();
    return DefWindowProcW(H, Msg, W, L);
  });
}

void KlasseAnmelden(const wchar_t* Name, WNDPROC Proc) {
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

BOOL CALLBACK MonitorSammeln(HMONITOR M, HDC, LPRECT, LPARAM Liste) {
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  if (GetMonitorInfoW(M, &mi)) {
    const RECT& r = mi.rcMonitor;
    reinterpret_cast<std::vector<TBssMonitor>*>(Liste)->push_back(
        {{r.left, r.top, r.right, r.bottom}, (mi.dwFlags & MONITORINFOF_PRIMARY) != 0});
  }
  return TRUE;
}

std::wstring ModulPfad() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::wstring();
    if (n < buf.size()) return std::wstring(buf.data(), n);
    if (buf.size() >= 32768) return std::wstring(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

class TWin32BssPlattform : public TBssPlattform {
public:
  std::wstring Befehlszeile() override {
    const wchar_t* c = GetCommandLineW();
    return c != nullptr ? std::wstring(c) : std::wstring();
  }
  bool CursorPosition(TPoint& P) override {
    POINT p{0, 0};
    if (!GetCursorPos(&p)) return false;
    P = {p.x, p.y};
    return true;
  }
  int CursorZeigen(bool Zeigen) override { return ShowCursor(Zeigen ? TRUE : FALSE); }
  std::wstring SystemVerzeichnisRoh() override {
    wchar_t buf[MAX_PATH + 1] = {};
    UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    return std::wstring(buf, n);
  }
  TBssRegWert RegistryLesen(const std::wstring& Schluessel, const std::wstring& Name) override {
    TRegistry reg;  // freed at the end of the scope, also when an error passes
    reg.SetRootKey(HKEY_CURRENT_USER);
    TBssRegWert w;
    if (!reg.OpenKeyReadOnly(Schluessel)) return w;
    w.Art = TBssRegWert::Fehlt;
    if (!reg.ValueExists(Name)) return w;
    try {
      switch (reg.GetDataType(Name)) {
        case rdInteger:
          w.Zahl = static_cast<std::uint32_t>(reg.ReadInteger(Name));
          w.Art = TBssRegWert::Ganzzahl;
          break;
        case rdString:
        case rdExpandString:
          w.Zeichen = reg.ReadString(Name);
          w.Art = TBssRegWert::Text;
          break;
        default:
          w.Art = TBssRegWert::Anders;
          break;
      }
    } catch (const ERegistryException&) {
      w.Art = TBssRegWert::Anders;
    }
    return w;
  }
  std::uintptr_t BibliothekLaden(const std::wstring& Pfad) override {
    // A full path only; the library's own dependencies come from its folder
    // and the system's.
    if (Pfad.size() < 3 || Pfad[1] != L':') return 0;
    const UINT alt = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE m = LoadLibraryExW(Pfad.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    SetErrorMode(alt);
    return reinterpret_cast<std::uintptr_t>(m);
  }
  void* Einsprung(std::uintptr_t Bibliothek, const char* Name) override {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(Bibliothek), Name));
  }
  void BibliothekFreigeben(std::uintptr_t Bibliothek) override { FreeLibrary(reinterpret_cast<HMODULE>(Bibliothek)); }
  int VerifyScreenSavePwdRufen(void* Einsprung, THandle Fenster) override {
    using TVerify = BOOL(WINAPI*)(HWND);
    return reinterpret_cast<TVerify>(Einsprung)(reinterpret_cast<HWND>(Fenster));
  }
  void PwdChangePasswordRufen(void* Einsprung, const char* Anbieter, THandle Fenster) override {
    using TChange = DWORD(WINAPI*)(LPCSTR, HWND, DWORD, DWORD);
    reinterpret_cast<TChange>(Einsprung)(Anbieter, reinterpret_cast<HWND>(Fenster), 0, 0);
  }
  bool IstFenster(THandle Fenster) override { return Fenster != 0 && IsWindow(reinterpret_cast<HWND>(Fenster)); }
  bool IstDesktop(THandle Fenster) override {
    HWND h = reinterpret_cast<HWND>(Fenster);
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
  bool FensterRechteck(THandle Fenster, TRect& R) override {
    HWND h = reinterpret_cast<HWND>(Fenster);
    RECT r;
    if (h == nullptr || !IsWindow(h) || !GetWindowRect(h, &r)) return false;
    R = {r.left, r.top, r.right, r.bottom};
    return true;
  }
  void SchliessenSenden(THandle Fenster) override {
    if (Fenster != 0) SendMessageW(reinterpret_cast<HWND>(Fenster), WM_CLOSE, 0, 0);
  }
  void AnwendungBeenden() override {
    if (Application != nullptr) Application->Terminate();
  }
  void AnwendungSofortBeenden() override {
    if (Application == nullptr) return;
    Application->SetShowMainForm(false);
    Application->Terminate();
  }
  void Meldung(const std::wstring& Text) override { ShowMessage(Text); }
  std::vector<TBssMonitor> Monitore() override {
    std::vector<TBssMonitor> liste;
    if (!EnumDisplayMonitors(nullptr, nullptr, MonitorSammeln, reinterpret_cast<LPARAM>(&liste))) liste.clear();
    return liste;
  }
  THandle AbdeckungMachen(const TRect& R, THandle Unter) override {
    KlasseAnmelden(kAbdeckungClass, AbdeckungProc);
    TEigenGuard eigen;
    HWND h = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kAbdeckungClass, L"", WS_POPUP, R.Left, R.Top,
                             R.Right - R.Left, R.Bottom - R.Top, nullptr, nullptr, ModuleInstance(), nullptr);
    if (h == nullptr) return 0;
    HWND nach = Unter != 0 && IsWindow(reinterpret_cast<HWND>(Unter)) ? reinterpret_cast<HWND>(Unter) : HWND_TOPMOST;
    SetWindowPos(h, nach, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    return reinterpret_cast<THandle>(h);
  }
  void AbdeckungEntfernen(THandle Abdeckung) override {
    HWND h = reinterpret_cast<HWND>(Abdeckung);
    TEigenGuard eigen;
    if (h != nullptr && IsWindow(h)) DestroyWindow(h);
  }
  void AbdeckungEmpfaengerSetzen(TBssAbdeckungEmpfaenger* Empfaenger) override {
    gEmpfaenger = Empfaenger;
    if (Empfaenger != nullptr && gAnzeigeWache == nullptr) {
      KlasseAnmelden(kAnzeigeWacheClass, AnzeigeWacheProc);
      gAnzeigeWache = CreateWindowExW(WS_EX_TOOLWINDOW, kAnzeigeWacheClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      ModuleInstance(), nullptr);
    } else if (Empfaenger == nullptr && gAnzeigeWache != nullptr) {
      DestroyWindow(std::exchange(gAnzeigeWache, nullptr));
    }
  }
};

}  // namespace

TBssPlattform& BssWin32Plattform() {
  static TWin32BssPlattform p;
  return p;
}

TBssInstanzSperre::TBssInstanzSperre() {
  const std::wstring name = BssInstanzMutexName(ModulPfad());
  SetLastError(ERROR_SUCCESS);
  FInstanzMutex.Reset(CreateMutexW(nullptr, TRUE, name.c_str()));
  FAndere = GetLastError() == ERROR_ALREADY_EXISTS;
}

