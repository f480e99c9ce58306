// Runs a program under address-space limits from just enough to load it up
// to enough to run it, in small steps: the band in between, where it loads
// but its allocations fail, is narrow and moves with the libraries, the
// display and the build, so no fixed limit is sure to reach it.
#pragma once

// The address sanitizer's shadow memory does not fit under such a limit:
// tests of limits are skipped in that build.
#if defined(__SANITIZE_ADDRESS__)
#define TESSAREN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSAREN_ASAN 1
#endif
#endif

#include <sys/wait.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

enum class TLimitOutcome {
  // Too little to start: the loader's refusal (exit 127), or the C++
  // runtime's, which ends a program that cannot even allocate the exception
  // that reports the shortage (SIGABRT, "terminate called without an active
  // exception").
  TooLittleToStart,
  Ran,            // it ran as without a limit
  Refused,        // it ended with a message and a failure status
};

struct TLimitRun {
  long KiB = 0;
  TLimitOutcome Outcome = TLimitOutcome::Ran;
};

// Run(KiB) runs the program under that limit and says how it ended (a test
// failure of its own for anything else). The lowest limit that starts is
// found by bisection between Low and High, then the limits above it are
// run in steps of Step until one runs.
inline std::vector<TLimitRun> SweepAddressSpace(const std::function<TLimitOutcome(long KiB)>& Run, long Low = 4000,
                                                long High = 65536, long Step = 40) {
  std::vector<TLimitRun> runs;
  auto run = [&](long KiB) {
    const TLimitOutcome o = Run(KiB);
    runs.push_back({KiB, o});
    return o;
  };
  if (run(High) == TLimitOutcome::TooLittleToStart) return runs;
  while (High - Low > Step) {
    const long mid = Low + (High - Low) / 2;
    if (run(mid) == TLimitOutcome::TooLittleToStart)
      Low = mid;
    else
      High = mid;
  }
  for (long kib = Low; kib <= High + 64 * Step; kib += Step)
    if (run(kib) == TLimitOutcome::Ran) break;
  return runs;
}

inline int CountRefused(const std::vector<TLimitRun>& Runs) {
  int n = 0;
  for (const TLimitRun& r : Runs) n += r.Outcome == TLimitOutcome::Refused;
  return n;
}

// Standard error and status of a program that could not start at all.
inline bool TooLittleToStart(int WaitStatus, const std::string& Errors) {
  if (WIFEXITED(WaitStatus)) return WEXITSTATUS(WaitStatus) == 127;
  return WIFSIGNALED(WaitStatus) && WTERMSIG(WaitStatus) == SIGABRT &&
         Errors == "terminate called without an active exception\n";
}
