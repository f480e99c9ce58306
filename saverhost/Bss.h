// Module Bss: the screensaver host component TBss. It decides the mode from
// the command line when its owner form has been loaded, and sets up the saver
// run, the preview, the configuration or the password change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "saverhost/BssPlatform.h"
#include "platform/Classes.h"
#include "platform/Controls.h"

enum TBssOption : std::uint8_t {
  BssoAutoEinstellungFormEigenschaften = 0,
  BssoAutoEinhakenKeyboardEvents = 1,
  BssoAutoEinhakenMausEvents = 2,
  BssoErweiterteMausBewegungsErkennung = 3,
};

// A set of TBssOption in one byte: option n is bit n.
struct TBssOptionen {
  std::uint8_t Bits = 0;
  constexpr bool Has(TBssOption o) const { return (Bits >> o) & 1u; }
  constexpr TBssOptionen With(TBssOption o) const { return {static_cast<std::uint8_t>(Bits | (1u << o))}; }
  constexpr TBssOptionen Without(TBssOption o) const { return {static_cast<std::uint8_t>(Bits & ~(1u << o))}; }
  bool operator==(const TBssOptionen&) const = default;
};

using TBssVorschauEvent = TEvent<TObject*, THandle>;

// The mode the dispatch chose, kept for the tests and the program's tracing.
enum class TBssModus : std::uint8_t { Keiner, Einstellungen, Execute, PasswortAendern, Vorschau };

// How often a running preview and the saver run's cursor poll look.
constexpr int BssPollIntervall = 500;

// One cover window of the saver run over a monitor other than the primary.
struct TBssAbdeckung {
  TRect Rect;
  THandle Fenster = 0;
};

class TBss : public TComponent, private TBssCoverSink {
public:
  explicit TBss(TComponent* AOwner);
  ~TBss() override;

  TBssOptionen Optionen() const { return FOptionen; }
  void SetOptionen(TBssOptionen Value) { FOptionen = Value; }
  bool WindowsPasswortNutzen() const { return FWindowsPasswortNutzen; }
  void SetWindowsPasswortNutzen(bool Value) { FWindowsPasswortNutzen = Value; }
  const std::wstring& InfoString() const { return FInfoString; }
  void SetInfoString(std::wstring Value) { FInfoString = std::move(Value); }

  TNotifyEvent& OnEinstellungen() { return FOnEinstellungen; }
  TNotifyEvent& OnExecute() { return FOnExecute; }
  TBssVorschauEvent& OnVorschau() { return FOnVorschau; }
  TCloseQueryEvent& OnCloseQuery() { return FOnCloseQuery; }

  void Loaded() override;

  // Mode routines; only the dispatch calls them.
  void Einstellungen();
  void PasswortAendern();
  void Vorschau();
  void Execute();

  // The close query: the owner's OnCloseQuery handler, then the password
  // check when the system asks for one. True when the saver may close; it has
  // then shown the cursor again and let go of the screen, but ends nothing.
  bool CloseQuery();
  // One close request from any source (a key, the pointer, a cover window,
  // the system's close command, WM_CLOSE from any process): runs the close
  // query once and, when it lets the saver go, ends the application. True
  // when the saver ends.
  bool CloseRequest();
  void TasteGedrueckt(TObject* Sender, wchar_t& Key);
  void MausBewegung(TObject* Sender, TShiftState Shift, int X, int Y);
  void MausTimerTick(TObject* Sender);
  // The saver form's OnCloseQuery while the saver runs: every close request
  // to its window (the system's close command, WM_CLOSE from any process) is
  // a close request like a key, through the close query and so the password
  // check. CanClose stays False: the host ends the run itself.
  void SystemClose(TObject* Sender, bool& CanClose);
  // The running preview's look at its host: the preview ends when the host
  // window is gone, however it went.
  void VorschauTimerTick(TObject* Sender);

  // Read-only views for the tests.
  TBssModus Modus() const { return FModus; }
  TTimer* MausTimer() const { return FMausTimer; }
  TTimer* VorschauTimer() const { return FVorschauTimer; }
  TPoint MausPosition() const { return FMausPosition; }
  std::int32_t MausZaehler() const { return FMausZaehler; }
  const std::vector<TBssAbdeckung>& Abdeckungen() const { return FAbdeckungen; }

private:
  std::int32_t FMausZaehler = 0;
  bool FWindowsPasswortNutzen = false;
  TBssOptionen FOptionen;
  TNotifyEvent FOnEinstellungen;
  TNotifyEvent FOnExecute;
  TBssVorschauEvent FOnVorschau;
  TCloseQueryEvent FOnCloseQuery;
  std::wstring FInfoString;
  TTimer* FMausTimer = nullptr;
  TPoint FMausPosition;

  TBssModus FModus = TBssModus::Keiner;
  bool FMausPositionGelesen = false;  // FMausPosition holds a position read
  bool FInCloseQuery = false;         // one close query at a time
  TTimer* FVorschauTimer = nullptr;
  THandle FVorschauHost = 0;
  TBssPlatform& FPlatform;

  // The saver run's cover windows: kept up from the set-up until the run
  // ends (a close that went through, or the component's end).
  std::vector<TBssAbdeckung> FAbdeckungen;
  bool FAbdeckungenAktiv = false;
  TPoint FAbdeckungMausPosition;  // the pointer's last place seen over a cover
  bool FAbdeckungMausGelesen = false;

  THandle ArgumentHandle();
  bool PasswortVerlangt();
  void AbdeckungenAbgleichen(THandle Unter);
  void AbdeckungenEntfernen();

  void CoverKey(wchar_t Key) override;
  void CoverPointer(TPoint P) override;
  void CoverClose() override;
  void DisplayChanged() override;
};

// The rectangles that the saver run covers with a window of their own: every
// monitor but the primary one (the saver window's), in the system's order,
// without empty or repeated rectangles and without one that equals the
// primary's (a mirrored monitor shows the saver window already). The primary
// is the monitor marked so, else the one holding the point 0, 0, else the
// first.
std::vector<TRect> BssAbdeckungsRechtecke(const std::vector<TBssMonitor>& Monitors);

// The system directory, ending in a backslash; a single backslash when it
// cannot be read.
std::wstring SystemVerzeichnis();

// The mode the dispatch chooses for a command line (program name first).
TBssModus BssModusFuer(const std::wstring& CommandLine);

// Argument 2 as a window handle: the platform's integer notation, 0 when it
// does not convert.
THandle BssFensterHandle(const std::wstring& Text);

// How the password setting's value is read: a 32-bit integer counts as
// itself, a string holding a whole number as that number; any other value
// that exists but cannot be read counts as "password required".
bool BssPasswortWertVerlangt(const TBssRegistryValue& Wert);

// Name of the single-instance mutex for an executable's full path: one lock
// per path, in a form that kernel object names allow (no backslash).
std::wstring BssInstanzMutexName(const std::wstring& ExePfad);
