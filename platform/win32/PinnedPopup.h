// A top-level window of the framework beside the forms: borderless, black,
// with no cursor of its own (a topmost one stays just below the main form's
// window), and pinned for its whole life (a cover over a
// monitor, or a hidden window that only listens for notices). Nothing from
// outside closes, hides, shows, moves, restyles or reparents it; one that is
// destroyed from outside (with a foreign parent it was moved into) is made
// anew at the application's next look at its windows.
#pragma once

#include <windows.h>

#include "platform/win32/PinnedWindow.h"

class TPinnedPopup : private TPinOwner {
public:
  // Visible: shown (without taking the focus); Topmost: in the band of
  // topmost windows. ExStyle is added to the window's extended style.
  TPinnedPopup(const wchar_t* ClassName, const RECT& Rect, bool Visible, bool Topmost, DWORD ExStyle);
  virtual ~TPinnedPopup();
  TPinnedPopup(const TPinnedPopup&) = delete;
  TPinnedPopup& operator=(const TPinnedPopup&) = delete;

  // Makes the window, placed just below InsertAfter (nullptr: at the top of
  // its band); false when it cannot be made.
  bool Create(HWND InsertAfter);
  HWND Handle() const { return FHandle; }
  const RECT& Rect() const { return FRect; }

  // Makes every popup whose window was destroyed from outside anew.
  static void CheckAll();

protected:
  virtual LRESULT WndProc(UINT Msg, WPARAM W, LPARAM L);

private:
  static LRESULT CALLBACK StaticWndProc(HWND H, UINT Msg, WPARAM W, LPARAM L);
  bool PinActive() override { return FHandle != nullptr && !FDestroying; }
  TPinState PinState() override;

  const wchar_t* FClassName;
  RECT FRect;
  bool FVisible, FTopmost;
  DWORD FExStyle;
  HWND FHandle = nullptr;
  bool FDestroying = false;
  TPinnedWindow FPin{*this};
};
