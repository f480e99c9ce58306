#include "platform/win32/PinnedWindow.h"

namespace {

// The rectangle a pinned window must have, in screen coordinates.
RECT ScreenRect(const TPinState& S) {
  RECT r = S.Rect;
  if (S.Parent != nullptr) MapWindowPoints(S.Parent, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

HWND WantedParent(const TPinState& S) { return S.Parent != nullptr ? S.Parent : GetDesktopWindow(); }

// Whether a place in the z-order below InsertAfter would take a topmost
// window Self out of the top band.
bool LowersTopmost(HWND Self, HWND InsertAfter) {
  if (InsertAfter == HWND_TOP || InsertAfter == HWND_TOPMOST) return false;
  if (InsertAfter == HWND_BOTTOM || InsertAfter == HWND_NOTOPMOST) return true;
  if (!IsWindow(InsertAfter)) return true;
  // Below its own dialogs (the password check's) it stays above the rest.
  if (GetWindow(InsertAfter, GW_OWNER) == Self) return false;
  return (GetWindowLongW(InsertAfter, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0;
}

// A window made transparent to the eye (or to the pointer) from outside.
constexpr LONG kForeignExStyles = WS_EX_LAYERED | WS_EX_TRANSPARENT;

}  // namespace

bool PinnedRefusesCommand(WPARAM SysCommand) {
  switch (SysCommand & 0xFFF0) {
    case SC_MINIMIZE:
    case SC_MAXIMIZE:
    case SC_RESTORE:
    case SC_MOVE:
    case SC_SIZE:
    case SC_KEYMENU:
    case SC_MOUSEMENU:
      return true;
    default:
      return false;
  }
}

bool TPinnedWindow::Differs(HWND H) {
  const TPinState s = FOwner.PinState();
  if (GetAncestor(H, GA_PARENT) != WantedParent(s)) return true;
  const LONG style = GetWindowLongW(H, GWL_STYLE), ex = GetWindowLongW(H, GWL_EXSTYLE);
  if (((style & WS_CHILD) != 0) != (s.Parent != nullptr)) return true;
  if (((style & WS_VISIBLE) != 0) != s.Visible || (style & WS_MINIMIZE) != 0) return true;
  if ((ex & kForeignExStyles) != 0 || (s.Topmost && (ex & WS_EX_TOPMOST) == 0)) return true;
  if (FEnableAgain) return true;
  if (!s.HoldPlace) return false;
  RECT r{}, want = ScreenRect(s);
  GetWindowRect(H, &r);
  return !EqualRect(&r, &want);
}

void TPinnedWindow::Restore(HWND H) {
  auto own = OwnChange();
  const TPinState s = FOwner.PinState();
  const bool reparent = GetAncestor(H, GA_PARENT) != WantedParent(s);
  if (reparent) SetParent(H, s.Parent);
  const auto style = static_cast<DWORD>(GetWindowLongW(H, GWL_STYLE));
  const DWORD kind = s.Parent != nullptr ? WS_CHILD : WS_POPUP;
  if ((style & (WS_CHILD | WS_POPUP)) != kind)
    SetWindowLongW(H, GWL_STYLE, static_cast<LONG>((style & ~static_cast<DWORD>(WS_CHILD | WS_POPUP)) | kind));
  const LONG ex = GetWindowLongW(H, GWL_EXSTYLE);
  // Dropping the layered style drops an opacity set from outside with it.
  if (ex & kForeignExStyles) SetWindowLongW(H, GWL_EXSTYLE, ex & ~kForeignExStyles);
  if (FEnableAgain) {
    FEnableAgain = false;
    EnableWindow(H, TRUE);
  }
  const bool iconic = IsIconic(H);
  if (iconic) ShowWindow(H, s.Activate ? SW_RESTORE : SW_SHOWNOACTIVATE);
  UINT flags = SWP_NOACTIVATE | (s.Visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
  // A window that stays below another keeps its place in the z-order; one
  // back from another parent comes back on top, and that other window goes
  // above it again.
  const bool below = s.Below != nullptr && IsWindow(s.Below);
  // Shown again from minimised, such a window is where it was.
  if (below && iconic && !reparent) return;
  if (!s.Topmost || below) flags |= SWP_NOZORDER;
  if (!s.HoldPlace) flags |= SWP_NOMOVE | SWP_NOSIZE;
  const RECT& r = s.Rect;
  SetWindowPos(H, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
  if (below && reparent) SetWindowPos(s.Below, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool TPinnedWindow::Filter(HWND H, UINT Msg, WPARAM W, LPARAM L, LRESULT& Result) {
  switch (Msg) {
    case WM_TESSAREN_RESTOREPIN:
      // Anyone may post it: it only causes the look.
      if (Resisting() && Differs(H)) Restore(H);
      Result = 0;
      return true;
    case WM_WINDOWPOSCHANGING: {
      if (!Resisting()) return false;
      const TPinState s = FOwner.PinState();
      auto* wp = reinterpret_cast<WINDOWPOS*>(L);
      wp->flags &= s.Visible ? ~static_cast<UINT>(SWP_HIDEWINDOW) : ~static_cast<UINT>(SWP_SHOWWINDOW);
      if (!s.Activate) wp->flags |= SWP_NOACTIVATE;
      if (GetAncestor(H, GA_PARENT) != WantedParent(s)) {
        // Moved into another window (SetParent): it comes back from the loop.
        RestoreLater(H);
      } else if (s.HoldPlace) {
        // It stays where it is (a place that is not its own is put back
        // after the change).
        wp->flags |= SWP_NOMOVE | SWP_NOSIZE;
      }
      if (!(wp->flags & SWP_NOZORDER) && (s.Parent != nullptr || (s.Topmost && LowersTopmost(H, wp->hwndInsertAfter))))
        wp->flags |= SWP_NOZORDER;
      return false;
    }
    case WM_WINDOWPOSCHANGED:
      // Moved into another window (SetParent from another thread arrives
      // here while that thread waits): back at once, before the other
      // window can take it along when it goes.
      if (Resisting() && GetAncestor(H, GA_PARENT) != WantedParent(FOwner.PinState())) {
        Restore(H);
        return false;
      }
      [[fallthrough]];
    case WM_STYLECHANGED:
      // What cannot be refused beforehand (a minimised window) is put back
      // from the loop.
      if (Resisting() && Differs(H)) RestoreLater(H);
      return false;
    case WM_STYLECHANGING:
      if (!Resisting()) return false;
      {
        auto* ss = reinterpret_cast<STYLESTRUCT*>(L);
        ss->styleNew = ss->styleOld;
      }
      Result = 0;
      return true;
    case WM_ENABLE:
      // A modal dialog of the window's own thread (the password check's)
      // disables its owner for its time; a disable from elsewhere is undone.
      if (W == FALSE && Resisting() && InSendMessage()) {
        FEnableAgain = true;
        RestoreLater(H);
      }
      return false;
    case WM_SHOWWINDOW:
      if (Resisting() && (W != FALSE) != FOwner.PinState().Visible) {
        Result = 0;
        return true;
      }
      return false;
    case WM_SYSCOMMAND:
      if (Resisting() && PinnedRefusesCommand(W)) {
        Result = 0;
        return true;
      }
      return false;
    default:
      return false;
  }
}
