// The narrow seam between the screensaver host component and the operating
// system. The Windows build implements it over Win32 (BssWin32.cpp); the host
// tests put a test double behind it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Classes.h"

// What the registry holds under a value name, as far as the host cares.
struct TBssRegWert {
  enum TArt : std::uint8_t {
    KeinSchluessel,  // the key does not open
    Fehlt,           // the key opens, the value does not exist
    Ganzzahl,        // a 32-bit integer value
    Text,            // a string value
    Anders,          // any other kind, or unreadable
  };
  TArt Art = KeinSchluessel;
  std::uint32_t Zahl = 0;
  std::wstring Zeichen;
};

// One monitor of the desktop, in virtual-screen coordinates (the primary
// monitor's top left corner is 0, 0; others may lie at negative ones).
struct TBssMonitor {
  TRect Rechteck;
  bool Primaer = false;
};

// What the saver run's cover windows and the system's display-change notice
// report to the host component.
class TBssAbdeckungEmpfaenger {
public:
  // A key that produced a character, over a cover window.
  virtual void AbdeckungTaste(wchar_t Key) = 0;
  // A pointer message over a cover window; P in screen coordinates.
  virtual void AbdeckungMaus(TPoint P) = 0;
  // A close request to a cover window (the system's close command, say).
  virtual void AbdeckungSchliessen() = 0;
  // Monitors came, went or changed (WM_DISPLAYCHANGE).
  virtual void AnzeigeGeaendert() = 0;

protected:
  ~TBssAbdeckungEmpfaenger() = default;
};

class TBssPlattform {
public:
  virtual ~TBssPlattform() = default;

  // The whole command line of the process, the program's name first.
  virtual std::wstring Befehlszeile() = 0;

  // GetCursorPos; false when the position cannot be read (another desktop
  // is shown, say), P is then left as it was.
  virtual bool CursorPosition(TPoint& P) = 0;
  // ShowCursor(TRUE/FALSE); returns the new display count.
  virtual int CursorZeigen(bool Zeigen) = 0;

  // GetSystemDirectory: the text, empty when the call fails.
  virtual std::wstring SystemVerzeichnisRoh() = 0;

  // Reads HKEY_CURRENT_USER\<Schluessel>, value <Name>, without creating
  // the key; the registry object lives only inside this call.
  virtual TBssRegWert RegistryLesen(const std::wstring& Schluessel, const std::wstring& Name) = 0;

  // Library loading by a full path; 0 when it does not load.
  virtual std::uintptr_t BibliothekLaden(const std::wstring& Pfad) = 0;
  virtual void* Einsprung(std::uintptr_t Bibliothek, const char* Name) = 0;
  virtual void BibliothekFreigeben(std::uintptr_t Bibliothek) = 0;

  // Calls the stdcall entry VerifyScreenSavePwd(HWND) and returns its BOOL.
  virtual int VerifyScreenSavePwdRufen(void* Einsprung, THandle Fenster) = 0;
  // Calls the stdcall entry PwdChangePasswordA(LPCSTR, HWND, DWORD, DWORD).
  virtual void PwdChangePasswordRufen(void* Einsprung, const char* Anbieter, THandle Fenster) = 0;

  // IsWindow: the handle names a window that exists.
  virtual bool IstFenster(THandle Fenster) = 0;
  // Whether the window is the desktop (the system's desktop window, the
  // shell's desktop window or a window inside it).
  virtual bool IstDesktop(THandle Fenster) = 0;
  // GetWindowRect; false when the handle is 0 or not a window.
  virtual bool FensterRechteck(THandle Fenster, TRect& R) = 0;

  // SendMessage(WM_CLOSE, 0, 0).
  virtual void SchliessenSenden(THandle Fenster) = 0;

  // The application's end request, and its message dialog.
  virtual void AnwendungBeenden() = 0;
  // The end request before anything is shown: the message loop then ends
  // without showing the main form.
  virtual void AnwendungSofortBeenden() = 0;
  virtual void Meldung(const std::wstring& Text) = 0;

  // The monitors of the desktop (EnumDisplayMonitors); empty when they
  // cannot be read.
  virtual std::vector<TBssMonitor> Monitore() = 0;
  // A borderless, topmost, black cover window over R with the cursor
  // hidden over it, shown without taking the focus, placed just below the
  // window Unter (0: at the top of the topmost windows). 0 when it cannot be
  // made.
  virtual THandle AbdeckungMachen(const TRect& R, THandle Unter) = 0;
  virtual void AbdeckungEntfernen(THandle Abdeckung) = 0;
  // Where the cover windows' input and the display-change notices go from
  // now on; nullptr: nowhere (and no more notices are watched).
  virtual void AbdeckungEmpfaengerSetzen(TBssAbdeckungEmpfaenger* Empfaenger) = 0;
};

// The seam that TBss objects use; set once at start (or by a test).
void BssPlattformSetzen(TBssPlattform* Plattform);
TBssPlattform& BssPlattform();
