// The framework's small value types: window handles, points and rectangles.
// Portable.
#pragma once

#include <cstdint>

// Window handles travel as plain integers through the portable code.
using THandle = std::uintptr_t;

struct TPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};

// Half-open: columns Left to Right - 1, rows Top to Bottom - 1.
struct TRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRect&) const = default;
};
