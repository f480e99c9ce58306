// Forms on Win32: each form a top-level window of the application (or a
// child of a foreign window), with its controls.
#pragma once

#include <windows.h>

#include <string>

#include "platform/Controls.h"
#include "platform/win32/StdCtrls.h"
#include "platform/win32/ExtCtrls.h"
#include "platform/win32/PinnedWindow.h"
#include "platform/win32/WinControl.h"
#include "platform/win32/WinHandles.h"

class TForm : public TCustomForm, private TPinOwner {
public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  THandle Handle() override { return reinterpret_cast<THandle>(WindowHandle()); }
  // The window, made on first request.
  HWND WindowHandle();
  bool HandleAllocated() const { return FHandle != nullptr; }

  void SetVisible(bool Value) override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetClientSize(int AWidth, int AHeight) override;
  void SetCaption(std::wstring Value) override;
  void SetColor(TColor Value) override;
  void SetFormStyle(TFormStyle Value) override;
  void SetWindowState(TWindowState Value) override;
  void SetBorderStyle(TFormBorderStyle Value) override;
  void SetParentWindow(THandle Value) override;
  void SetCursor(TCursor Value) override;
  void SetPinned(bool Value) override;
  void Invalidate() override;

  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Sends WM_CLOSE to the form's window.
  void Close();

  // Ends the loading: end-of-loading notifications in loading order, then
  // the creation handler; a form made visible while loading is shown then.
  void AfterConstruction();

  // Whether the form has been shown at least once.
  bool Shown() const { return FShownOnce; }

  // Called from the message loop after a destroy notice: when the form's
  // window no longer exists (its foreign parent took it), the form lets go
  // of it and its controls' windows; a pinned form that was shown makes its
  // window anew and shows it again, else the main form's end ends the
  // program. A window that still exists stays bound, whatever notice came.
  void CheckHandle();

protected:
  virtual LRESULT WndProc(UINT Msg, WPARAM W, LPARAM L);

private:
  static LRESULT CALLBACK StaticWndProc(HWND H, UINT Msg, WPARAM W, LPARAM L);
  void CreateHandle();
  void DestroyHandle();
  void RecreateHandle();
  void Styles(DWORD& Style, DWORD& ExStyle) const;
  void UpdateShowing();
  void AlignControls();
  void PaintControls(HDC DC);
  void Print(HDC DC, LPARAM Flags);
  void KeyPress(wchar_t& Key);
  // The pinned form's place: its monitor's rectangle.
  RECT PinnedRect() const;
  bool PinActive() override;
  TPinState PinState() override;

  HWND FHandle = nullptr;
  bool FDestroyingHandle = false;
  TPinnedWindow FPin{*this};
  bool FShownOnce = false;
  bool FShowing = false;
  bool FCreating = true;  // from construction to the end of AfterConstruction
};
