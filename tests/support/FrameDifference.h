// A frame read back from a screen or a file, and where two of them differ,
// for the native savers' tests that hold the screen against the recorder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct TFrame {
  int32_t W = 0, H = 0;
  std::vector<uint32_t> Pixels;  // RGB
};

// "" when equal; else where they first differ.
inline std::string Difference(const TFrame& Seen, const TFrame& Expected) {
  if (Seen.W != Expected.W || Seen.H != Expected.H || Seen.Pixels.size() != Expected.Pixels.size())
    return "size " + std::to_string(Seen.W) + "x" + std::to_string(Seen.H) + " instead of " +
           std::to_string(Expected.W) + "x" + std::to_string(Expected.H);
  for (size_t i = 0; i < Seen.Pixels.size(); ++i)
    if (Seen.Pixels[i] != Expected.Pixels[i]) {
      char text[120];
      std::snprintf(text, sizeof text, "pixel %d,%d is %06x instead of %06x", static_cast<int>(i % Seen.W),
                    static_cast<int>(i / Seen.W), Seen.Pixels[i], Expected.Pixels[i]);
      return text;
    }
  return "";
}
