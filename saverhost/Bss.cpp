#include "saverhost/Bss.h"

#include <algorithm>

#include "platform/ScopedValue.h"
#include "platform/SysUtils.h"

namespace {

TBssPlatform* gPlatform = nullptr;

// Unloads a provider library at the end of its scope, also when an error
// passes.
class TLibraryGuard {
public:
  TLibraryGuard(TBssPlatform& P, std::uintptr_t Lib) : FP(P), FLib(Lib) {}
  ~TLibraryGuard() {
    if (FLib != 0) FP.CloseLibrary(FLib);
  }
  TLibraryGuard(const TLibraryGuard&) = delete;
  TLibraryGuard& operator=(const TLibraryGuard&) = delete;
  std::uintptr_t Get() const { return FLib; }

private:
  TBssPlatform& FP;
  std::uintptr_t FLib;
};

// Loads a provider only from the system directory; when that directory is
// unknown nothing is loaded (a bare name would go through the search path).
std::uintptr_t LoadProvider(TBssPlatform& P, const wchar_t* Datei) {
  const std::wstring dir = SystemVerzeichnis();
  if (dir.size() < 2) return 0;
  return P.OpenLibrary(dir + Datei);
}

}  // namespace

void SetBssPlatform(TBssPlatform* Platform) { gPlatform = Platform; }

TBssPlatform& BssPlatform() {
  if (gPlatform == nullptr) throw Exception(L"TBss: keine Plattform gesetzt");
  return *gPlatform;
}

std::wstring SystemVerzeichnis() {
  std::wstring s = BssPlatform().SystemDirectoryRaw();
  if (s.empty()) return L"\\";
  if (s.back() != L'\\') s += L'\\';
  return s;
}

TBssModus BssModusFuer(const std::wstring& CommandLine) {
  const std::vector<std::wstring> p = ParamList(CommandLine);
  const std::size_t n = p.empty() ? 0 : p.size() - 1;
  if (n == 0) return TBssModus::Einstellungen;
  const wchar_t k = p[1].size() >= 2 ? UpCaseAscii(p[1][1]) : L'\0';
  if (k == L'C') return TBssModus::Einstellungen;
  if (n < 2) return TBssModus::Execute;
  if (k == L'A') return TBssModus::PasswortAendern;
  if (k == L'P') return TBssModus::Vorschau;
  return TBssModus::Execute;
}

THandle BssFensterHandle(const std::wstring& Text) {
  const std::int32_t v = StrToIntDef(Text, 0);
  // Sign-extended, as handles are widened on 64-bit Windows.
  return static_cast<THandle>(static_cast<std::intptr_t>(v));
}

bool BssPasswortWertVerlangt(const TBssRegistryValue& Wert) {
  switch (Wert.Kind) {
    case TBssRegistryValue::NoKey:
    case TBssRegistryValue::Missing:
      return false;
    case TBssRegistryValue::Integer:
      return Wert.Number != 0;
    case TBssRegistryValue::String: {
      std::wstring t = Wert.Text;
      while (!t.empty() && (t.back() == L' ' || t.back() == L'\t')) t.pop_back();
      if (auto v = StrToIntOpt(t)) return *v != 0;
      return true;
    }
    case TBssRegistryValue::Other:
      break;
  }
  return true;
}

std::wstring BssInstanzMutexName(const std::wstring& ExePfad) {
  // Kernel object names may not contain a backslash; a slash cannot occur in
  // a file name, so the mapping keeps distinct paths distinct. Windows paths
  // ignore case, so neither does the name.
  std::wstring p = ExePfad;
  for (wchar_t& c : p) {
    if (c == L'\\') c = L'/';
    c = UpCaseAscii(c);
  }
  const std::wstring prefix = L"TessarenBss:";
  constexpr std::size_t maxName = 250;  // kernel object names stay below MAX_PATH
  if (prefix.size() + p.size() <= maxName) return prefix + p;
  std::uint64_t h = 1469598103934665603ull;
  for (wchar_t c : p) {
    h ^= static_cast<std::uint16_t>(c);
    h *= 1099511628211ull;
  }
  static const wchar_t* hex = L"0123456789ABCDEF";
  std::wstring hs;
  for (int i = 15; i >= 0; --i) hs += hex[(h >> (4 * i)) & 0xF];
  const std::size_t keep = maxName - prefix.size() - hs.size() - 1;
  return prefix + hs + L":" + p.substr(p.size() - keep);
}

std::vector<TRect> BssAbdeckungsRechtecke(const std::vector<TBssMonitor>& Monitors) {
  std::vector<TRect> out;
  if (Monitors.empty()) return out;
  auto leer = [](const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; };
  auto primaer = std::find_if(Monitors.begin(), Monitors.end(), [](const TBssMonitor& m) { return m.Primary; });
  if (primaer == Monitors.end())
    primaer = std::find_if(Monitors.begin(), Monitors.end(), [](const TBssMonitor& m) {
      return m.Rect.Left <= 0 && 0 < m.Rect.Right && m.Rect.Top <= 0 && 0 < m.Rect.Bottom;
    });
  if (primaer == Monitors.end()) primaer = Monitors.begin();
  for (auto it = Monitors.begin(); it != Monitors.end(); ++it) {
    const TRect& r = it->Rect;
    if (it == primaer || leer(r) || r == primaer->Rect) continue;
    if (std::find(out.begin(), out.end(), r) != out.end()) continue;
    out.push_back(r);
  }
  return out;
}

TBss::TBss(TComponent* AOwner) : TComponent(AOwner), FPlatform(BssPlatform()) {
  FMausZaehler = 5;
  FOptionen = {11};
  FWindowsPasswortNutzen = true;
}

TBss::~TBss() { AbdeckungenEntfernen(); }

void TBss::Loaded() {
  TComponent::Loaded();
  if (ComponentState() & csDesigning) return;
  FModus = BssModusFuer(FPlatform.CommandLine());
  switch (FModus) {
    case TBssModus::Einstellungen:
      Einstellungen();
      break;
    case TBssModus::Execute:
      Execute();
      break;
    case TBssModus::PasswortAendern:
      PasswortAendern();
      FPlatform.TerminateApplication();
      break;
    case TBssModus::Vorschau:
      Vorschau();
      break;
    case TBssModus::Keiner:
      break;
  }
}

THandle TBss::ArgumentHandle() {
  const std::vector<std::wstring> p = ParamList(FPlatform.CommandLine());
  return p.size() > 2 ? BssFensterHandle(p[2]) : 0;
}

void TBss::Einstellungen() {
  if (FOnEinstellungen) {
    FOnEinstellungen(this);
    FPlatform.TerminateApplication();
  } else if (!FInfoString.empty()) {
    FPlatform.ShowInfo(FInfoString);
    FPlatform.TerminateApplication();
  }
}

void TBss::PasswortAendern() {
  TLibraryGuard lib(FPlatform, LoadProvider(FPlatform, L"mpr.dll"));
  if (lib.Get() == 0) return;
  if (void* proc = FPlatform.EntryPoint(lib.Get(), "PwdChangePasswordA"))
    FPlatform.CallPwdChangePassword(proc, "SCRSAVE", ArgumentHandle());
}

void TBss::Vorschau() {
  const THandle h = ArgumentHandle();
  // A preview lives inside its host: without a host window at the start
  // there is nothing to preview, and a preview that lived on would hold the
  // single-instance lock against every later saver run.
  // The system never hosts a preview in the desktop: such a preview would
  // cover the screen with no input to end it, and hold the lock.
  if (!FPlatform.WindowExists(h) || FPlatform.IsDesktop(h)) {
    FPlatform.TerminateBeforeShow();
    return;
  }
  if (FOptionen.Has(BssoAutoEinstellungFormEigenschaften)) {
    if (TCustomForm* form = ComponentAs<TCustomForm>(Owner())) {
      TRect r;
      if (!FPlatform.WindowRect(h, r)) {  // the host went meanwhile
        FPlatform.TerminateBeforeShow();
        return;
      }
      form->SetBounds(0, 0, std::max(0, r.Right - r.Left), std::max(0, r.Bottom - r.Top));
      form->SetBorderStyle(bsNone);
      form->SetParentWindow(h);
      form->SetCursor(crNone);
      form->SetVisible(false);
    }
  }
  // The host's end does not always reach the form (a host process that is
  // killed takes its windows without a notice to ours): the preview looks.
  FVorschauHost = h;
  FVorschauTimer = new TTimer(this);
  FVorschauTimer->SetInterval(BssPollIntervall);
  FVorschauTimer->SetOnTimer(TNotifyEvent(this, &TBss::VorschauTimerTick));
  FVorschauTimer->SetEnabled(true);
  if (FOnVorschau) FOnVorschau(this, h);
}

void TBss::VorschauTimerTick(TObject*) {
  if (FPlatform.WindowExists(FVorschauHost)) return;
  FVorschauTimer->SetEnabled(false);
  FPlatform.TerminateApplication();
}

void TBss::Execute() {
  if (TCustomForm* form = ComponentAs<TCustomForm>(Owner())) {
    // Closing the saver window from outside (Alt+F4, WM_CLOSE from another
    // process) must not pass by the password check.
    form->OnCloseQuery = TCloseQueryEvent(this, &TBss::SystemClose);
    if (FOptionen.Has(BssoAutoEinstellungFormEigenschaften)) {
      form->SetFormStyle(fsStayOnTop);
      form->SetWindowState(wsMaximized);
      form->SetBorderStyle(bsNone);
      // No one else hides, moves or lowers the saver window until the
      // close query lets it go.
      form->SetPinned(true);
    }
    if (FOptionen.Has(BssoAutoEinhakenKeyboardEvents)) {
      form->OnKeyPress = TKeyPressEvent(this, &TBss::TasteGedrueckt);
      form->SetKeyPreview(true);
    }
    if (FOptionen.Has(BssoAutoEinhakenMausEvents)) form->OnMouseMove = TMouseMoveEvent(this, &TBss::MausBewegung);
    if (FOptionen.Has(BssoErweiterteMausBewegungsErkennung)) {
      FMausTimer = new TTimer(this);
      FMausTimer->SetInterval(BssPollIntervall);
      FMausTimer->SetOnTimer(TNotifyEvent(this, &TBss::MausTimerTick));
      FMausTimer->SetEnabled(true);
      MausTimerTick(this);
    }
  }
  if (FOnExecute) FOnExecute(this);
  FPlatform.SetCursorVisible(false);
  // The saver window covers the primary monitor; every other monitor gets a
  // black cover window, so that nothing of the desktop stays readable while
  // the saver runs (or waits for the password). The form has no window yet:
  // the covers go to the top now, and the saver window, shown later, above
  // them.
  if (dynamic_cast<TCustomForm*>(Owner()) != nullptr && FOptionen.Has(BssoAutoEinstellungFormEigenschaften)) {
    FAbdeckungenAktiv = true;
    FAbdeckungMausGelesen = FPlatform.CursorPosition(FAbdeckungMausPosition);
    FPlatform.SetCoverSink(this);
    AbdeckungenAbgleichen(0);
  }
}

void TBss::AbdeckungenAbgleichen(THandle Unter) {
  const std::vector<TRect> soll = BssAbdeckungsRechtecke(FPlatform.Monitors());
  // Covers of monitors that went (or changed) go; those that stay are kept,
  // so that a display change does not flash the monitors that did not change.
  for (auto it = FAbdeckungen.begin(); it != FAbdeckungen.end();) {
    if (std::find(soll.begin(), soll.end(), it->Rect) != soll.end()) {
      ++it;
      continue;
    }
    const THandle h = it->Fenster;
    it = FAbdeckungen.erase(it);
    FPlatform.RemoveCover(h);
  }
  for (const TRect& r : soll) {
    auto da = std::find_if(FAbdeckungen.begin(), FAbdeckungen.end(), [&](const TBssAbdeckung& a) { return a.Rect == r; });
    if (da != FAbdeckungen.end()) continue;
    if (const THandle h = FPlatform.MakeCover(r, Unter)) FAbdeckungen.push_back({r, h});
  }
}

void TBss::AbdeckungenEntfernen() {
  if (!FAbdeckungenAktiv) return;
  FAbdeckungenAktiv = false;
  FPlatform.SetCoverSink(nullptr);
  std::vector<TBssAbdeckung> weg;
  weg.swap(FAbdeckungen);
  for (const TBssAbdeckung& a : weg) FPlatform.RemoveCover(a.Fenster);
}

void TBss::CoverKey(wchar_t) {
  if (FAbdeckungenAktiv && FOptionen.Has(BssoAutoEinhakenKeyboardEvents)) CloseRequest();
}

void TBss::CoverPointer(TPoint P) {
  if (!FAbdeckungenAktiv) return;
  if (!FOptionen.Has(BssoAutoEinhakenMausEvents) && !FOptionen.Has(BssoErweiterteMausBewegungsErkennung)) return;
  // A window that appears under a resting pointer gets pointer messages
  // without a move: only a change of place counts.
  const bool bewegt = FAbdeckungMausGelesen && (P.X != FAbdeckungMausPosition.X || P.Y != FAbdeckungMausPosition.Y);
  FAbdeckungMausPosition = P;
  FAbdeckungMausGelesen = true;
  if (bewegt) CloseRequest();
}

void TBss::CoverClose() {
  // Like a close request to the saver window: it asks, the password first.
  if (FAbdeckungenAktiv) CloseRequest();
}

void TBss::DisplayChanged() {
  if (!FAbdeckungenAktiv) return;
  // The saver window exists by now: new covers go just below it.
  TCustomForm* form = dynamic_cast<TCustomForm*>(Owner());
  AbdeckungenAbgleichen(form != nullptr ? form->Handle() : 0);
}

void TBss::TasteGedrueckt(TObject*, wchar_t&) { CloseRequest(); }

void TBss::SystemClose(TObject*, bool& CanClose) {
  // A close request like any other: the host ends the run itself when the
  // close query lets it go, so the form has nothing more to do.
  CanClose = false;
  CloseRequest();
}

bool TBss::CloseRequest() {
  if (!CloseQuery()) return false;
  FPlatform.TerminateApplication();
  return true;
}

void TBss::MausBewegung(TObject*, TShiftState, int, int) {
  if (FMausZaehler > 0) {
    --FMausZaehler;
    return;
  }
  CloseRequest();
}

void TBss::MausTimerTick(TObject* Sender) {
  // A read that fails (another desktop is shown, say) is no position: the
  // poll compares only positions that were read.
  TPoint p;
  if (!FPlatform.CursorPosition(p)) return;
  if (Sender != this && FMausPositionGelesen && (p.X != FMausPosition.X || p.Y != FMausPosition.Y)) {
    if (CloseRequest() && FMausTimer != nullptr) FMausTimer->SetEnabled(false);
  }
  FMausPosition = p;
  FMausPositionGelesen = true;
}

bool TBss::PasswortVerlangt() {
  return BssPasswortWertVerlangt(FPlatform.ReadRegistry(L"Control Panel\\Desktop", L"ScreenSaveUsePassword"));
}

bool TBss::CloseQuery() {
  // A close query that waits in the password dialog runs a nested message
  // loop; input and poll ticks handled there start no second one.
  if (FInCloseQuery) return false;
  TScopedValue<bool> busy(FInCloseQuery, true);

  bool result = true;
  if (FOnCloseQuery) {
    bool canClose = result;
    FOnCloseQuery(this, canClose);
    if (!canClose) return false;
  }
  TCustomForm* form = dynamic_cast<TCustomForm*>(Owner());
  const THandle fenster = form != nullptr ? form->Handle() : 0;
  if (PasswortVerlangt()) {
    TLibraryGuard lib(FPlatform, LoadProvider(FPlatform, L"password.cpl"));
    if (lib.Get() != 0) {
      if (void* proc = FPlatform.EntryPoint(lib.Get(), "VerifyScreenSavePwd"))
        result = FPlatform.CallVerifyScreenSavePwd(proc, fenster) != 0;
    }
  }
  if (result) {
    // The saver lets go of the screen: the window may be hidden and moved
    // again, the cursor shows, the other monitors' covers go.
    if (form != nullptr) form->SetPinned(false);
    FPlatform.SetCursorVisible(true);
    AbdeckungenEntfernen();
  }
  return result;
}
