// The display pack's frame timer. It has no thread of its own: while it is
// enabled (and, with ActiveOnly, while the program is the active application)
// it runs from the application's idle processing and raises OnTimer whenever
// at least Interval milliseconds have passed. Between ticks the program waits
// in one wait for messages or for the next tick, so an idle saver takes no
// processor time and no frame needs more than that wait of the system.
#pragma once

#include <cstdint>

#include "platform/win32/Application.h"

using TDXTimerEvent = TEvent<TObject*, std::int32_t>;

class TDXTimer : public TComponent {
public:
  explicit TDXTimer(TComponent* AOwner) : TComponent(AOwner) {}
  ~TDXTimer() override;

  bool ActiveOnly() const { return FActiveOnly; }
  void SetActiveOnly(bool Value) { FActiveOnly = Value; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  std::uint32_t Interval() const { return FInterval; }
  void SetInterval(std::uint32_t Value) { FInterval = Value; }
  // LagCount: the whole intervals that have passed since the last tick.
  TDXTimerEvent OnTimer;

  // One pass of the idle processing. Done is always True: the timer asks the
  // application to wake it when its next tick is due (or, while the program
  // is inactive, to look again a little later).
  void Idle(bool& Done);

private:
  void AppIdle(TObject* Sender, bool& Done);
  void WakeAfter(std::uint32_t Milliseconds);
  bool ProgramActive() const;

  bool FActiveOnly = true;
  bool FEnabled = true;
  std::uint32_t FInterval = 1000;
  std::uint32_t FOldTime = 0;
};
