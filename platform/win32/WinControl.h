// Controls on Win32: windowed controls, and graphic controls that their form
// paints.
#pragma once

#include <windows.h>

#include "platform/Controls.h"
#include "platform/win32/PinnedWindow.h"

// A control with a window of its own, a child of its form's window. On a
// pinned form it is pinned too: it stays in its form's window, in place and
// as shown or hidden as the control says.
class TWinControl : public TControl, private TPinOwner {
public:
  explicit TWinControl(TComponent* AOwner) : TControl(AOwner) {}
  ~TWinControl() override;

  HWND Handle() const { return FHandle; }
  bool HandleAllocated() const { return FHandle != nullptr; }
  int TabOrder() const { return FTabOrder; }
  void SetTabOrder(int Value) { FTabOrder = Value; }

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetVisible(bool Value) override;
  void Invalidate() override;

  // Called by the form when its window exists or goes.
  virtual void CreateHandle(HWND ParentWnd);
  virtual void DestroyHandle();
  // Called by the form after it has been shown.
  virtual void FormShown(bool First) { (void)First; }
  // Called by the form after a destroy notice: a window that no longer
  // exists is let go of (HandleGone follows); one that exists stays.
  void CheckHandle();

protected:
  virtual LRESULT WndProc(UINT Msg, WPARAM W, LPARAM L);
  virtual void Paint(HDC DC);
  LRESULT DefaultHandler(UINT Msg, WPARAM W, LPARAM L) { return DefWindowProcW(FHandle, Msg, W, L); }
  // The control's window went without the control's doing (with its form's
  // window, taken by a foreign parent).
  virtual void HandleGone() {}

private:
  static LRESULT CALLBACK StaticWndProc(HWND H, UINT Msg, WPARAM W, LPARAM L);
  bool PinActive() override;
  TPinState PinState() override;
  HWND FHandle = nullptr;
  HWND FParentWnd = nullptr;  // the form's window it was made in
  int FTabOrder = -1;
  TPinnedWindow FPin{*this};
};

// A control that the form paints itself (no window).
class TGraphicControl : public TControl {
public:
  explicit TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}
  virtual void Paint(HDC DC) = 0;
};
