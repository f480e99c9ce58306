// One output of the compositor as the Wayland saver knows it: its name, its
// current mode and its scale, complete once the compositor's description of
// it is done.
#pragma once

#include <cstdint>
#include <string>

struct wl_output;
struct wl_registry;

class TOutput;

// Told when an output's description is complete.
class TOutputWatch {
 public:
  // First: the output's first description; Rescaled: its scale changed.
  virtual void OutputDone(TOutput& Output, bool First, bool Rescaled) = 0;

 protected:
  ~TOutputWatch() = default;
};

class TOutput {
 public:
  // Binds the registry's global Name (at Version, or the highest known).
  TOutput(wl_registry* Registry, uint32_t Name, uint32_t Version, TOutputWatch& Watch);
  ~TOutput();
  TOutput(const TOutput&) = delete;
  TOutput& operator=(const TOutput&) = delete;

  uint32_t Name() const { return FName; }
  wl_output* Output() const { return FOutput; }
  // The compositor's name for it (HEADLESS-1, DP-2), or output-N.
  const std::string& Id() const { return FId; }
  int32_t Scale() const { return FScale; }
  // Its current mode in pixels; 0 x 0 when it has not said.
  int32_t ModeW() const { return FModeW; }
  int32_t ModeH() const { return FModeH; }
  bool Done() const { return FDone; }

 private:
  void Describe();

  TOutputWatch& FWatch;
  uint32_t FName, FVersion;
  wl_output* FOutput = nullptr;
  std::string FId;
  int32_t FScale = 1, FPendingScale = 1;
  int32_t FModeW = 0, FModeH = 0;
  bool FDone = false;
};
