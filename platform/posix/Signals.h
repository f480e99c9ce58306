// The platform's POSIX side for the native programs: how a handler that has
// done its part ends the process.
#pragma once

// Ends the process by signal Number as though no handler had caught it:
// the default action back, the signal unblocked in this thread, raised
// again, so that the parent sees the program killed by it. Only
// async-signal-safe calls, so a handler may end with it.
void EndBySignal(int Number);
