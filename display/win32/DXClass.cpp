#include "display/win32/DXClass.h"

#include <windows.h>

TDXTimer::~TDXTimer() {
  StopWake();
  if (Application != nullptr && Application->OnIdle.Data() == this) Application->OnIdle = TIdleEvent();
}

void TDXTimer::SetEnabled(bool Value) {
  FEnabled = Value;
  if (Application == nullptr) return;
  if (Value) {
    FOldTime = GetTickCount();
    Application->OnIdle = TIdleEvent(this, &TDXTimer::AppIdle);
  } else {
    StopWake();
  }
}

void TDXTimer::AppIdle(TObject*, bool& Done) { Idle(Done); }

bool TDXTimer::ProgramActive() const {
  if (Application != nullptr && Application->Active()) return true;
  // Without a window manager the system may not report activation; the
  // foreground window belonging to this thread counts as well.
  HWND fg = GetForegroundWindow();
  return fg != nullptr && GetWindowThreadProcessId(fg, nullptr) == GetCurrentThreadId();
}

void TDXTimer::Idle(bool& Done) {
  Done = true;
  if (!FEnabled || !OnTimer) {
    StopWake();
    return;
  }
  // An inactive program waits for messages; its activation wakes it.
  if (FActiveOnly && !ProgramActive()) {
    WakeAfter(250);
    return;
  }
  const std::uint32_t interval = FInterval ? FInterval : 1;
  const std::uint32_t now = GetTickCount();
  const std::uint32_t passed = now - FOldTime;
  if (passed < interval) {
    WakeAfter(interval - passed);
    return;
  }
  FOldTime = now;
  const std::uint32_t lag = passed / interval;
  OnTimer(this, static_cast<std::int32_t>(lag > 0x7FFFFFFFu ? 0x7FFFFFFFu : lag));
  // Messages first, then the idle pass that schedules the next tick.
  Done = false;
}

void TDXTimer::WakeAfter(std::uint32_t Milliseconds) {
  // A thread timer only wakes the message wait; nothing handles its message.
  FWakeTimer = SetTimer(nullptr, FWakeTimer, Milliseconds ? Milliseconds : 1, nullptr);
}

void TDXTimer::StopWake() {
  if (FWakeTimer) KillTimer(nullptr, FWakeTimer);
  FWakeTimer = 0;
}
