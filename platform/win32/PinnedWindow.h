// The pinned-window behaviour: a window of the framework that others may not
// change. While its owner says so, the window keeps its parent, place,
// visibility, z-order band and styles against every request from outside
// (another process's SetParent, SetWindowPos, ShowWindow, SetWindowLong,
// system commands); only the owner's own changes go through. The checks
// look at the window's real parent and styles, never at a cached field.
#pragma once

#include <windows.h>

#include "platform/ScopedValue.h"
#include "platform/win32/PrivateMessages.h"

// What a pinned window must be, as its owner says at each look.
struct TPinState {
  HWND Parent = nullptr;  // the window it is a child of; nullptr: top-level
  RECT Rect{};            // screen coordinates when top-level, else the parent's client coordinates
  bool Visible = true;
  bool HoldPlace = true;  // Rect is held (a hidden window's place does not matter)
  bool Topmost = false;   // stays in the band of topmost windows
  HWND Below = nullptr;   // lies below this window: a restore keeps its z-order place
  bool Activate = false;  // may be activated by a change from outside
};

class TPinOwner {
public:
  // Whether the window resists changes from outside now.
  virtual bool PinActive() = 0;
  virtual TPinState PinState() = 0;

protected:
  ~TPinOwner() = default;
};

// A system command that a pinned window refuses from outside: minimise,
// maximise, restore, move, size and its window menu.
bool PinnedRefusesCommand(WPARAM SysCommand);

class TPinnedWindow {
public:
  explicit TPinnedWindow(TPinOwner& Owner) : FOwner(Owner) {}
  TPinnedWindow(const TPinnedWindow&) = delete;
  TPinnedWindow& operator=(const TPinnedWindow&) = delete;

  // Marks the owner's own change of the window for the guard's scope:
  // auto own = Pin.OwnChange();
  [[nodiscard]] TScopedValue<int> OwnChange() { return TScopedValue<int>(FOwnChange, FOwnChange + 1); }
  bool InOwnChange() const { return FOwnChange != 0; }

  // Handles what others do to the window; true when the message is done
  // with (Result holds its answer), false when the window's procedure goes
  // on with it.
  bool Filter(HWND H, UINT Msg, WPARAM W, LPARAM L, LRESULT& Result);
  // Whether the window differs from what it must be.
  bool Differs(HWND H);
  // Puts the window back as it must be, as an own change.
  void Restore(HWND H);

private:
  bool Resisting() { return FOwnChange == 0 && FOwner.PinActive(); }
  void RestoreLater(HWND H) { PostMessageW(H, WM_TESSAREN_RESTOREPIN, 0, 0); }
  TPinOwner& FOwner;
  int FOwnChange = 0;
  bool FEnableAgain = false;  // disabled by another thread: the next restore enables it
};
