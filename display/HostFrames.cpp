/*
 * Averages the rate over windows that a frame closes, and prints the held line.
 */
#include "display/HostFrames.h"

#include <cstdio>

void THostFpsRate::Frame(int64_t NowUs) {
  if (FSince < 0) FSince = NowUs;
  ++FFrames;
  if (NowUs - FSince >= 1000000) {
    // Divides by the window's real length: 30 frames over 1.2 s give 25.
    FRate = static_cast<double>(FFrames) * 1e6 / static_cast<double>(NowUs - FSince);
    FSince = NowUs;
    FFrames = 0;
  }
}

void WriteHeldLine(int64_t Frame, const std::string& Where, int32_t W, int32_t H) {
  std::printf("held %lld %s %dx%d\n", static_cast<long long>(Frame), Where.c_str(), W, H);
  std::fflush(stdout);
}
