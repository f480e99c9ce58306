// The application object with its own hidden top-level window, its message
// loop with idle processing, the standard timer's realisation and the
// default error handling.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Classes.h"
#include "platform/Controls.h"
#include "platform/win32/Forms.h"
#include "platform/win32/PinnedWindow.h"
#include "platform/win32/WindowHost.h"

using TIdleEvent = TEvent<TObject*, bool&>;

// While the main form is pinned, so is the application window: it stays
// hidden (or shown) as the application says, and gets no menu from outside.
class TApplication : public TComponent, private TWindowHost, private TPinOwner {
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
  // The end request: marks the end as the application's own and posts the
  // quit message. The loop ends only on a quit message after this request;
  // one that another process posts (to the thread or to a window) is
  // dropped.
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Handles every waiting message, then returns.
  void ProcessMessages();
  // The default error handling: the message in a dialog; the loop goes on.
  void HandleException(const std::exception& E) override;
  void HandleUnknownException() override;
  // Whether one of this program's windows is the active one.
  bool Active() const { return FActive; }

  // Raised when the message queue is empty. A handler that leaves Done
  // False is called again at once; with Done True the loop waits for the
  // next message.
  TIdleEvent OnIdle;
  // Called by an idle handler that is done but has something due later:
  // the wait that follows this pass ends after at most Milliseconds even
  // without a message, and the handler is then called again at once (the
  // wait has just seen the queue empty). The shortest of several calls in
  // one pass holds.
  void IdleWakeWithin(std::uint32_t Milliseconds);

  // Makes the application window visible (just before a form's OnShow), or
  // hides it again (which leaves no taskbar button).
  void ShowAppWindow();
  void HideAppWindow();

  // Asks for a look at every framework window from the message loop: a
  // window that no longer exists counts as gone (see TForm::CheckHandle,
  // TPinnedPopup::CheckAll). A destroy notice only asks for this look, since
  // anyone can send one.
  void CheckWindowsLater() override;

private:
  HWND HostWindow() const override { return FHandle; }
  HWND MainWindow() const override {
    return FMainForm != nullptr && FMainForm->HandleAllocated() ? FMainForm->WindowHandle() : nullptr;
  }
  void FormShowing(TForm* Form) override;
  bool FormClosed(TForm* Form) override;
  void FormWindowGone(TForm* Form) override;
  void FormPinChanged(TForm* Form) override;
  void FormDestroyed(TForm* Form) override;
  void SetActive(bool Value) override { FActive = Value; }
  bool PinActive() override { return FHandle != nullptr && FMainForm != nullptr && FMainForm->Pinned(); }
  TPinState PinState() override;
  static LRESULT CALLBACK StaticWndProc(HWND H, UINT Msg, WPARAM W, LPARAM L);
  LRESULT WndProc(UINT Msg, WPARAM W, LPARAM L);
  bool HandleMessage();
  void Idle();
  void CheckWindows();

  HINSTANCE FInstance = nullptr;
  HWND FHandle = nullptr;
  std::wstring FTitle;
  TForm* FMainForm = nullptr;
  bool FTerminated = false;
  bool FTerminateRequested = false;  // Terminate was called: the next quit message is ours
  bool FActive = false;
  bool FShowMainForm = true;
  bool FAppWindowShown = false;
  static constexpr std::uint32_t kNoIdleWake = INFINITE;
  std::uint32_t FIdleWake = kNoIdleWake;  // this idle pass's IdleWakeWithin
  std::unique_ptr<TTimerService> FTimerService;
  TPinnedWindow FPin{*this};
};

extern TApplication* Application;
