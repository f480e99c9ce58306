// The run of a native face's host around its window system: how SIGTERM
// and SIGINT end it, its messages, and memory that runs out.
//
// A saver daemon ends the saver with SIGTERM and looks at how it ended: the
// host always ends by the signal it was sent, once what it holds is let go.
#pragma once

#include <csignal>
#include <cstdio>
#include <new>
#include <string>

#include "display/HostAnimation.h"

class THostSignals {
 public:
  enum class TMode {
    // The signal ends the process wherever it is: for a host whose library
    // waits on the server where no flag of ours is looked at.
    AtOnce,
    // The signals are blocked except in the host's own waits (each a ppoll
    // with Waiting()), where they set Asked(): one that comes between a test
    // of the flag and the wait cannot be missed.
    InWaits,
  };
  // Installs the handlers; a caller that blocked the signals would keep the
  // saver from ending, so they are let in.
  explicit THostSignals(TMode Mode);
  THostSignals(const THostSignals&) = delete;
  THostSignals& operator=(const THostSignals&) = delete;

  // The signal mask of every wait (InWaits).
  const sigset_t& Waiting() const { return FWaiting; }
  // The signal that asked the host to end, or 0.
  static int Asked();
  // The run is over with Code: a signal that asked for the end (or comes
  // now) ends the process by it; otherwise Code.
  int End(int Code);

 private:
  TMode FMode;
  sigset_t FStops{}, FWaiting{};
};

// "NAME: MESSAGE" on standard error; 1, the status of a run that failed.
int HostFail(const THostProgram& Program, const std::string& Message);

// Run(), or 1 after "not enough memory" when memory runs out on its way:
// what it holds is let go as the exception passes.
template <typename F>
int RunHostGuarded(const THostProgram& Program, F&& Run) {
  try {
    return Run();
  } catch (const std::bad_alloc&) {
    return HostFail(Program, "not enough memory");
  }
}
