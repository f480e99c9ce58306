// What the framework's windows need of the application object that runs
// them. The application implements it; forms, controls and the framework's
// other windows reach it only through this interface, so that they do not
// depend on the application (which makes and runs them).
#pragma once

#include <windows.h>

#include <exception>

class TForm;

class TWindowHost {
public:
  // The hidden window that owns every top-level form (and its taskbar
  // button).
  virtual HWND HostWindow() const = 0;
  // The main form's window, when it has one (nullptr otherwise).
  virtual HWND MainWindow() const = 0;
  // Asks for a look at every framework window from the message loop.
  virtual void CheckWindowsLater() = 0;
  // The default error handling.
  virtual void HandleException(const std::exception& E) = 0;
  virtual void HandleUnknownException() = 0;
  // A top-level form is about to be shown.
  virtual void FormShowing(TForm* Form) = 0;
  // A close request to the form went through its close query: true when
  // that ended the application (the main form's), else the form hides.
  virtual bool FormClosed(TForm* Form) = 0;
  // The form's window is gone for good (a foreign parent took it).
  virtual void FormWindowGone(TForm* Form) = 0;
  // The form was pinned or let go (TForm::SetPinned).
  virtual void FormPinChanged(TForm* Form) = 0;
  // The form goes.
  virtual void FormDestroyed(TForm* Form) = 0;
  // WM_ACTIVATEAPP seen by a form.
  virtual void SetActive(bool Active) = 0;

protected:
  ~TWindowHost() = default;
};

// The host of this process's framework windows; nullptr before the
// application object exists and after it went.
TWindowHost* WindowHost();
void SetWindowHost(TWindowHost* Host);

// Runs Fn; an error that passes goes to the default error handling.
template <class F>
void WithErrorHandling(F&& Fn) {
  try {
    Fn();
  } catch (const std::exception& e) {
    if (TWindowHost* h = WindowHost()) h->HandleException(e);
  } catch (...) {
    if (TWindowHost* h = WindowHost()) h->HandleUnknownException();
  }
}
