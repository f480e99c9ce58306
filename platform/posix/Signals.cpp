/*
 * Ends the process by a signal, restoring the default action before unblocking so that no handler
 * runs again.
 */
#include "platform/posix/Signals.h"

#include <pthread.h>
#include <signal.h>

void EndBySignal(int Number) {
  signal(Number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, Number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(Number);
}
