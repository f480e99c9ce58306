// The display pack's frame timer: its settings and its tick event. It runs
// from the application's idle processing.
#pragma once

#include <cstdint>

#include "Forms.h"

using TDXTimerEvent = TEvent<TObject*, std::int32_t>;

class TDXTimer : public TComponent {
public:
  explicit TDXTimer(TComponent* AOwner) : TComponent(AOwner) {}
  bool ActiveOnly() const { return FActiveOnly; }
  void SetActiveOnly(bool Value) { FActiveOnly = Value; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  std::uint32_t Interval() const { return FInterval; }
  void SetInterval(std::uint32_t Value) { FInterval = Value; }
  TDXTimerEvent OnTimer;

private:
  bool FActiveOnly = true;
  bool FEnabled = true;
  std::uint32_t FInterval = 1000;
};
