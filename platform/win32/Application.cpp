/*
 * Runs the message loop and owns the application window, which carries the framework's timers and
 * the requests to check windows. Run takes messages one by one and calls Idle when the queue is
 * empty; dispatched messages for this window come back through StaticWndProc to WndProc. Ending
 * takes two steps: Terminate notes the request and posts WM_QUIT, and HandleMessage sets
 * FTerminated when it takes that message out.
 */
#include "platform/win32/Application.h"

#include <map>

#include "platform/SysUtils.h"
#include "platform/win32/PinnedPopup.h"
#include "platform/win32/PrivateMessages.h"
#include "platform/win32/WindowClass.h"

TApplication* Application = nullptr;

namespace {

// While a form is pinned, the application looks at the framework's
// windows at this interval: a window taken along by a foreign parent whose
// process ended is gone without a notice to this process.
constexpr UINT_PTR kCheckTimer = 0x7E55;
constexpr UINT kCheckInterval = 500;

// Realises TTimer with SetTimer on the application window.
class TWinTimerService : public TTimerService {
public:
  explicit TWinTimerService(HWND W) : FW(W) {}
  ~TWinTimerService() override {
    for (auto& [id, t] : FTimer) KillTimer(FW, id);
  }
  // Changing a running timer restarts its interval under the same id. A stopped timer loses its
  // id: with 1 and 2 given out, stopping and restarting the first yields 3, and a WM_TIMER still
  // queued under 1 finds no entry in Tick.
  void Changed(TTimer* T) override {
    UINT_PTR id = IdOf(T);
    if (id != 0) KillTimer(FW, id);
    if (!T->Running()) {
      if (id != 0) FTimer.erase(id);
      return;
    }
    if (id == 0) id = ++FNext;
    FTimer[id] = T;
    SetTimer(FW, id, T->Interval(), nullptr);
  }
  void Removed(TTimer* T) override {
    if (UINT_PTR id = IdOf(T)) {
      KillTimer(FW, id);
      FTimer.erase(id);
    }
  }
  void Tick(UINT_PTR Id) {
    auto it = FTimer.find(Id);
    if (it != FTimer.end()) {
      // The pointer is copied out first, since the handler may stop its own timer, which erases
      // the map entry.
      TTimer* t = it->second;
      WithErrorHandling([t] { t->Timer(); });
    }
  }

private:
  UINT_PTR IdOf(TTimer* T) const {
    for (auto& [id, t] : FTimer)
      if (t == T) return id;
    return 0;
  }
  HWND FW;
  std::map<UINT_PTR, TTimer*> FTimer;
  UINT_PTR FNext = 0;
};

}  // namespace

// ---- TApplication ------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr), FInstance(ModuleInstance()) {
  Application = this;
  SetWindowHost(this);
  RegisterWindowClass(kAppClass, StaticWndProc, 0);
  const int x = GetSystemMetrics(SM_CXSCREEN) / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2;
  // The window procedure is called before CreateWindowExW returns, so the globals are set first
  // and the object goes along as creation parameter. The timer service needs the finished handle
  // and comes after.
  FHandle = CreateWindowExW(0, kAppClass, FTitle.c_str(), WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            x, y, 0, 0, nullptr, nullptr, FInstance, this);
  FTimerService = std::make_unique<TWinTimerService>(FHandle);
  SetTimerService(FTimerService.get());
}

TApplication::~TApplication() {
  // The forms go first, with the timers they own.
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
  // The service stays registered while the components go, as their timers may still report to it.
  // It is destroyed before the window because its destructor calls KillTimer on that handle.
  SetTimerService(nullptr);
  FTimerService.reset();
  if (FHandle != nullptr) DestroyWindow(FHandle);
  FHandle = nullptr;
  if (Application == this) Application = nullptr;
  if (WindowHost() == this) SetWindowHost(nullptr);
}

void TApplication::Initialize() {
  auto icon = static_cast<HICON>(LoadImageW(FInstance, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, LR_SHARED));
  if (icon != nullptr) SendMessageW(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

void TApplication::SetTitle(std::wstring Value) {
  FTitle = std::move(Value);
  if (FHandle != nullptr) SetWindowTextW(FHandle, FTitle.c_str());
}

void TApplication::ShowAppWindow() {
  auto own = FPin.OwnChange();
  // Set before ShowWindow, whose messages reach WndProc and the pin filter before it returns;
  // PinState must already report the new state.
  FAppWindowShown = true;
  if (FHandle != nullptr) ShowWindow(FHandle, SW_SHOWNOACTIVATE);
}

void TApplication::HideAppWindow() {
  auto own = FPin.OwnChange();
  FAppWindowShown = false;
  if (FHandle != nullptr) ShowWindow(FHandle, SW_HIDE);
}

TPinState TApplication::PinState() {
  TPinState s;
  s.Visible = FAppWindowShown;
  s.HoldPlace = false;
  return s;
}

void TApplication::FormShowing(TForm*) { ShowAppWindow(); }

bool TApplication::FormClosed(TForm* Form) {
  if (Form != FMainForm) return false;
  Terminate();
  return true;
}

void TApplication::FormWindowGone(TForm* Form) {
  if (Form == FMainForm) Terminate();
}

// One check timer serves all forms, so it stops only when none is pinned. Form is asked directly
// and thus counts even if this object does not own it.
void TApplication::FormPinChanged(TForm* Form) {
  if (FHandle == nullptr) return;
  bool pinned = Form->Pinned();
  for (int i = 0; i < ComponentCount() && !pinned; ++i)
    if (auto* f = dynamic_cast<TForm*>(Components(i))) pinned = f->Pinned();
  if (pinned)
    SetTimer(FHandle, kCheckTimer, kCheckInterval, nullptr);
  else
    KillTimer(FHandle, kCheckTimer);
}

void TApplication::FormDestroyed(TForm* Form) {
  if (Form == FMainForm) FMainForm = nullptr;
}

void TApplication::Terminate() {
  FTerminateRequested = true;
  PostQuitMessage(0);
}

void TApplication::CheckWindowsLater() {
  if (FHandle != nullptr) PostMessageW(FHandle, WM_TESSAREN_CHECKWINDOWS, 0, 0);
}

void TApplication::HandleException(const std::exception& E) {
  std::wstring text;
  if (auto* ex = dynamic_cast<const Exception*>(&E))
    text = ex->Message();
  else
    text = Utf8ToUtf16(E.what());
  MessageBoxW(nullptr, text.c_str(), FTitle.c_str(), MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

void TApplication::HandleUnknownException() {
  MessageBoxW(nullptr, L"Unbekannter Fehler", FTitle.c_str(), MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

// False means an empty queue; a message that is dropped still returns true.
bool TApplication::HandleMessage() {
  MSG msg;
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  switch (msg.message) {
    case WM_QUIT:
      // Only the application's own end request ends the loop.
      if (FTerminateRequested) FTerminated = true;
      return true;
    case WM_DESTROY:
    case WM_NCDESTROY:
      // The system sends these while it destroys a window; one that comes
      // through the queue was posted by someone else.
      return true;
    default:
      break;
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  return true;
}

// The shortest request wins: 40 and then 16 give 16. Idle resets the value before each OnIdle, so
// a request counts only for the wait that follows.
void TApplication::IdleWakeWithin(std::uint32_t Milliseconds) {
  if (Milliseconds < FIdleWake) FIdleWake = Milliseconds;
}

void TApplication::Idle() {
  for (;;) {
    bool done = true;
    FIdleWake = kNoIdleWake;
    if (OnIdle) WithErrorHandling([&] { OnIdle(this, done); });
    // The handler clears done to be called again without a wait. FTerminated can turn true inside
    // it through ProcessMessages, and a wait after that might never be woken.
    if (!done || FTerminated) return;
    if (FIdleWake == kNoIdleWake) {
      WaitMessage();
      return;
    }
    // One wait for both: any message, also one already in the queue before
    // the handler ran (MWMO_INPUTAVAILABLE), or the handler's time. Each
    // request to the system's message server is a round trip, and a frame
    // timer asks for one wake-up every frame.
    const DWORD woke = MsgWaitForMultipleObjectsEx(0, nullptr, FIdleWake, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // A message goes back to Run to be handled; a timeout goes round again and calls the handler.
    if (woke != WAIT_TIMEOUT) return;
  }
}

void TApplication::ProcessMessages() {
  while (!FTerminated && HandleMessage()) {
  }
}

void TApplication::Run() {
  if (FMainForm != nullptr && FShowMainForm) WithErrorHandling([this] { FMainForm->Show(); });
  while (!FTerminated) {
    if (!HandleMessage()) Idle();
  }
}

void TApplication::CheckWindows() {
  // The bound is tested again because CheckHandle may remove components. If five shrink to two
  // after index 4, indexes 3 and 2 are skipped and the loop goes on at 1; Components would throw
  // on them.
  for (int i = ComponentCount() - 1; i >= 0; --i)
    if (i < ComponentCount())
      if (auto* f = dynamic_cast<TForm*>(Components(i))) f->CheckHandle();
  TPinnedPopup::CheckAll();
}

LRESULT TApplication::WndProc(UINT Msg, WPARAM W, LPARAM L) {
  if (LRESULT r = 0; FPin.Filter(FHandle, Msg, W, L, r)) return r;
  switch (Msg) {
    case WM_TIMER:
      if (W == kCheckTimer)
        CheckWindows();
      else
        static_cast<TWinTimerService*>(FTimerService.get())->Tick(W);
      return 0;
    case WM_ACTIVATEAPP:
      FActive = W != FALSE;
      break;
    case WM_CLOSE:
      // A close request here is passed to the main form. Returning 0 keeps DefWindowProcW from
      // destroying the application window.
      if (FMainForm != nullptr) FMainForm->Close();
      return 0;
    case WM_TESSAREN_CHECKWINDOWS:
      CheckWindows();
      return 0;
    case WM_ENDSESSION:
      // The system ends the process itself once the session ends.
      return 0;
    default:
      break;
  }
  return DefWindowProcW(FHandle, Msg, W, L);
}

LRESULT CALLBACK TApplication::StaticWndProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  auto* self = WindowObject(H, Msg, L, &TApplication::FHandle);
  // Messages can arrive before the window is tied to its object, and WM_NCDESTROY is a window's
  // last one; both get default processing only.
  if (self == nullptr || Msg == WM_NCDESTROY) return DefWindowProcW(H, Msg, W, L);
  return Guarded(H, Msg, W, L, [&] { return self->WndProc(Msg, W, L); });
}
