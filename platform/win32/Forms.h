// The form framework over Win32: the application object with its own hidden
// top-level window, forms, windowed and graphic controls, labels, the image
// control and the standard timer's realisation.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "Classes.h"
#include "Controls.h"
#include "WinHandles.h"

COLORREF ColorToRGB(TColor Color);
HFONT FontErzeugen(const TFont& Font);

class TForm;

// A control with a window of its own, a child of its form's window.
class TWinControl : public TControl {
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

protected:
  virtual LRESULT WndProc(UINT Msg, WPARAM W, LPARAM L);
  virtual void Paint(HDC DC);
  LRESULT DefaultHandler(UINT Msg, WPARAM W, LPARAM L) { return DefWindowProcW(FHandle, Msg, W, L); }

private:
  static LRESULT CALLBACK StaticWndProc(HWND H, UINT Msg, WPARAM W, LPARAM L);
  HWND FHandle = nullptr;
  int FTabOrder = -1;
};

// A control that the form paints itself (no window).
class TGraphicControl : public TControl {
public:
  explicit TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}
  virtual void Paint(HDC DC) = 0;
};

class TLabel : public TGraphicControl {
public:
  explicit TLabel(TComponent* AOwner);
  const std::wstring& Caption() const { return FCaption; }
  void SetCaption(std::wstring Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value) { FAutoSize = Value; }
  // A font of its own; otherwise the form's.
  void SetFont(const TFont& Value);
  bool ParentFont() const { return FParentFont; }
  const TFont& Font() const;
  void Paint(HDC DC) override;

private:
  std::wstring FCaption;
  TAlignment FAlignment = taLeftJustify;
  bool FAutoSize = true;
  bool FParentFont = true;
  TFont FFont;
};

// Shows an icon from the program's resources.
class TImage : public TGraphicControl {
public:
  explicit TImage(TComponent* AOwner) : TGraphicControl(AOwner) {}
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  // The picture: an icon resource of this program.
  void SetIcon(int ResourceId);
  void Paint(HDC DC) override;

private:
  bool FAutoSize = false;
  HICON FIcon = nullptr;  // shared resource icon, not destroyed
  int FIconWidth = 0, FIconHeight = 0;
};

class TForm : public TCustomForm {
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
  void KeyPress(wchar_t& Key);
  friend class TWinControl;

  HWND FHandle = nullptr;
  bool FDestroyingHandle = false;
  bool FShownOnce = false;
  bool FShowing = false;
  bool FCreating = true;  // from construction to the end of AfterConstruction
  TScopedFont FFontHandle;
  TScopedBrush FBrush;
};

using TIdleEvent = TEvent<TObject*, bool&>;

class TApplication : public TComponent {
public:
  TApplication();
  ~TApplication() override;

  void Initialize();
  const std::wstring& Title() const { return FTitle; }
  void SetTitle(std::wstring Value);
  // The application's own hidden top-level window; it owns the taskbar
  // button and every top-level form.
  HWND Handle() const { return FHandle; }
  HINSTANCE Instance() const { return FInstance; }

  template <class T>
  void CreateForm(T*& Reference) {
    T* form = new T(this);
    Reference = form;
    form->AfterConstruction();
    if (FMainForm == nullptr) FMainForm = form;
  }
  TForm* MainForm() const { return FMainForm; }

  // Shows the main form (unless ShowMainForm was cleared) and runs the
  // message loop until the end request.
  void Run();
  bool ShowMainForm() const { return FShowMainForm; }
  void SetShowMainForm(bool Value) { FShowMainForm = Value; }
  // The end request: posts the quit message.
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Handles every waiting message, then returns.
  void ProcessMessages();
  // The default error handling: the message in a dialog; the loop goes on.
  void HandleException(const std::exception& E);
  void HandleUnknownException();
  // Whether one of this program's windows is the active one.
  bool Active() const { return FActive; }

  // Raised when the message queue is empty. A handler that leaves Done
  // False is called again at once; with Done True the loop waits for the
  // next message.
  TIdleEvent OnIdle;

  // Makes the application window visible (just before a form's OnShow).
  void ShowAppWindow();

private:
  friend class TForm;
  static LRESULT CALLBACK StaticWndProc(HWND H, UINT Msg, WPARAM W, LPARAM L);
  LRESULT WndProc(UINT Msg, WPARAM W, LPARAM L);
  bool HandleMessage();
  void Idle();

  HINSTANCE FInstance = nullptr;
  HWND FHandle = nullptr;
  std::wstring FTitle;
  TForm* FMainForm = nullptr;
  bool FTerminated = false;
  bool FActive = false;
  bool FShowMainForm = true;
  std::unique_ptr<TTimerDienst> FTimerDienst;
};

extern TApplication* Application;

// Runs Fn; an error that passes goes to the default error handling.
template <class F>
void MitFehlerbehandlung(F&& Fn) {
  try {
    Fn();
  } catch (const std::exception& e) {
    if (Application != nullptr) Application->HandleException(e);
  } catch (...) {
    if (Application != nullptr) Application->HandleUnknownException();
  }
}
