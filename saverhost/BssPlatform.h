// The narrow seam between the screensaver host component and the operating
// system. The Windows build implements it over Win32 (BssWin32.cpp); the host
// tests put a test double behind it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Classes.h"

// What the registry holds under a value name, as far as the host cares.
struct TBssRegistryValue {
  enum TKind : std::uint8_t {
    NoKey,    // the key does not open
    Missing,  // the key opens, the value does not exist
    Integer,  // a 32-bit integer value
    String,   // a string value
    Other,    // any other kind, or unreadable
  };
  TKind Kind = NoKey;
  std::uint32_t Number = 0;
  std::wstring Text;
};

// One monitor of the desktop, in virtual-screen coordinates (the primary
// monitor's top left corner is 0, 0; others may lie at negative ones).
struct TBssMonitor {
  TRect Rect;
  bool Primary = false;
};

// What the saver run's cover windows and the system's display-change notice
// report to the host component.
class TBssCoverSink {
public:
  // A key that produced a character, over a cover window.
  virtual void CoverKey(wchar_t Key) = 0;
  // A pointer message over a cover window; P in screen coordinates.
  virtual void CoverPointer(TPoint P) = 0;
  // A close request to a cover window (the system's close command, say).
  virtual void CoverClose() = 0;
  // Monitors came, went or changed (WM_DISPLAYCHANGE).
  virtual void DisplayChanged() = 0;

protected:
  ~TBssCoverSink() = default;
};

class TBssPlatform {
public:
  virtual ~TBssPlatform() = default;

  // The whole command line of the process, the program's name first.
  virtual std::wstring CommandLine() = 0;

  // GetCursorPos; false when the position cannot be read (another desktop
  // is shown, say), P is then left as it was.
  virtual bool CursorPosition(TPoint& P) = 0;
  // ShowCursor(TRUE/FALSE); returns the new display count.
  virtual int SetCursorVisible(bool Visible) = 0;

  // GetSystemDirectory: the text, empty when the call fails.
  virtual std::wstring SystemDirectoryRaw() = 0;

  // Reads HKEY_CURRENT_USER\<Key>, value <Name>, without creating
  // the key; the registry object lives only inside this call.
  virtual TBssRegistryValue ReadRegistry(const std::wstring& Key, const std::wstring& Name) = 0;

  // Library loading by a full path; 0 when it does not load.
  virtual std::uintptr_t OpenLibrary(const std::wstring& Path) = 0;
  virtual void* EntryPoint(std::uintptr_t Library, const char* Name) = 0;
  virtual void CloseLibrary(std::uintptr_t Library) = 0;

  // Calls the stdcall entry VerifyScreenSavePwd(HWND) and returns its BOOL.
  virtual int CallVerifyScreenSavePwd(void* Entry, THandle Window) = 0;
  // Calls the stdcall entry PwdChangePasswordA(LPCSTR, HWND, DWORD, DWORD).
  virtual void CallPwdChangePassword(void* Entry, const char* Provider, THandle Window) = 0;

  // IsWindow: the handle names a window that exists.
  virtual bool WindowExists(THandle Window) = 0;
  // Whether the window is the desktop (the system's desktop window, the
  // shell's desktop window or a window inside it).
  virtual bool IsDesktop(THandle Window) = 0;
  // GetWindowRect; false when the handle is 0 or not a window.
  virtual bool WindowRect(THandle Window, TRect& R) = 0;

  // The application's end request, and its message dialog.
  virtual void TerminateApplication() = 0;
  // The end request before anything is shown: the message loop then ends
  // without showing the main form.
  virtual void TerminateBeforeShow() = 0;
  virtual void ShowInfo(const std::wstring& Text) = 0;

  // The monitors of the desktop (EnumDisplayMonitors); empty when they
  // cannot be read.
  virtual std::vector<TBssMonitor> Monitors() = 0;
  // A borderless, topmost, black cover window over R with the cursor
  // hidden over it, shown without taking the focus, placed just below the
  // window Below (0: at the top of the topmost windows). 0 when it cannot be
  // made.
  virtual THandle MakeCover(const TRect& R, THandle Below) = 0;
  virtual void RemoveCover(THandle Cover) = 0;
  // Where the cover windows' input and the display-change notices go from
  // now on; nullptr: nowhere (and no more notices are watched).
  virtual void SetCoverSink(TBssCoverSink* Sink) = 0;
};

// The seam that TBss objects use; set once at start (or by a test).
void SetBssPlatform(TBssPlatform* Platform);
TBssPlatform& BssPlatform();
