// The tests' one seeded generator: small, fast, and the same sequence on
// every build and compiler, so that a seed names the same case everywhere.
#pragma once

#include <cstdint>

struct TTestRandom {
  uint64_t S;
  uint64_t Next() {
    uint64_t z = (S += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t U32() { return static_cast<uint32_t>(Next() >> 32); }
  // Uniform enough in 0 .. n - 1; 0 for n = 0.
  uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>((Next() >> 32) % n) : 0; }
  // lo .. hi, both included.
  int32_t Range(int64_t lo, int64_t hi) {
    return static_cast<int32_t>(lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1)));
  }
  bool Chance(uint32_t percent) { return Below(100) < percent; }
};
