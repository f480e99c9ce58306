/*
 * Ends a host by the signal it received. At once, the handler does it; in waits, the handler only
 * stores the number in GAsked, and End acts on it after the run.
 */
#include "display/HostRun.h"

#include <signal.h>

#include "platform/posix/Signals.h"

namespace {

volatile std::sig_atomic_t GAsked = 0;

void OnSignalInWait(int Number) { GAsked = Number; }

}  // namespace

THostSignals::THostSignals(TMode Mode) : FMode(Mode) {
  sigemptyset(&FStops);
  sigaddset(&FStops, SIGTERM);
  sigaddset(&FStops, SIGINT);
  // FWaiting becomes the caller's mask less these two signals, so a wait admits them and still
  // blocks whatever else the caller had blocked.
  if (FMode == TMode::InWaits) {
    sigprocmask(SIG_BLOCK, &FStops, &FWaiting);
    sigdelset(&FWaiting, SIGTERM);
    sigdelset(&FWaiting, SIGINT);
  }
  struct sigaction sa {};
  sa.sa_handler = FMode == TMode::InWaits ? OnSignalInWait : EndBySignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // Unblocked only after the handlers are in, so a pending signal meets EndBySignal.
  if (FMode == TMode::AtOnce) sigprocmask(SIG_UNBLOCK, &FStops, &FWaiting);
}

int THostSignals::Asked() { return GAsked; }

int THostSignals::End(int Code) {
  if (FMode == TMode::AtOnce) return Code;
  // One that came while it started or ended is taken now.
  sigprocmask(SIG_UNBLOCK, &FStops, nullptr);
  if (const int number = GAsked; number != 0) {
    // Death by a signal would drop buffered output.
    std::fflush(nullptr);
    EndBySignal(number);
  }
  return Code;
}

int HostFail(const THostProgram& Program, const std::string& Message) {
  std::fprintf(stderr, "%s: %s\n", Program.Name.c_str(), Message.c_str());
  return 1;
}
