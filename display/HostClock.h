// The clocks of the native faces' hosts (POSIX): a monotonic one for the
// frame pacing, and a seed for the place generator when none is given.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <ctime>

// Microseconds on the monotonic clock.
inline int64_t HostNowUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The wall clock's nanoseconds with the process id over them, so that two
// savers started in the same instant differ.
inline uint64_t HostClockSeed() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return (static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec)) ^
         (static_cast<uint64_t>(getpid()) << 40);
}
