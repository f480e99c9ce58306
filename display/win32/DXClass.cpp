#include "display/win32/DXClass.h"

#include <windows.h>

TDXTimer::~TDXTimer() {
  if (Application != nullptr && Application->OnIdle.Data() == this) Application->OnIdle = TIdleEvent();
}

void TDXTimer::SetEnabled(bool Value) {
  FEnabled = Value;
  if (Application == nullptr) return;
  if (Value) {
    FOldTime = GetTickCount();
    Application->OnIdle = TIdleEvent(this, &TDXTimer::AppIdle);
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
  if (!FEnabled || !OnTimer) return;
  // An inactive program looks again now and then: without a window manager
  // no activation message may come to wake it.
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
  // Asked before the tick, so that a handler that raises still leaves the
  // next tick due; the loop's wait sees any message the tick left first.
  WakeAfter(interval);
  const std::uint32_t lag = passed / interval;
  OnTimer(this, static_cast<std::int32_t>(lag > 0x7FFFFFFFu ? 0x7FFFFFFFu : lag));
}

void TDXTimer::WakeAfter(std::uint32_t Milliseconds) {
  if (Application != nullptr) Application->IdleWakeWithin(Milliseconds);
}
