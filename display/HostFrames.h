// The frame clock of a native face's host, its rate counter and the line it
// writes when it holds.
//
// Every face paces the same way: a frame is due one delay after the one
// before was due, not after it was drawn, so the rate keeps its phase; a
// frame that comes late runs once and moves the clock on to now, so that no
// burst of frames catches up.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

class THostPacer {
 public:
  // A delay given on the command line wins over each step's own.
  explicit THostPacer(std::optional<int64_t> DelayUs) : FDelayUs(DelayUs) {}

  // The animation starts again: a frame is due at once.
  void Restart(int64_t NowUs) { FNextUs = NowUs; }
  // Microseconds until the next frame is due (0: now).
  int64_t Wait(int64_t NowUs) const { return std::max<int64_t>(FNextUs - NowUs, 0); }
  // A step ran at NowUs and asked for StepDelayUs to the next.
  void Stepped(int64_t NowUs, int64_t StepDelayUs) {
    FNextUs = std::max(FNextUs + FDelayUs.value_or(StepDelayUs), NowUs);
  }
  // No frame before AtUs.
  void NotBefore(int64_t AtUs) { FNextUs = std::max(FNextUs, AtUs); }

 private:
  std::optional<int64_t> FDelayUs;
  int64_t FNextUs = 0;
};

// Frames shown per second, counted over a second or more at a time; 0 until
// the first second has passed.
class THostFpsRate {
 public:
  // A frame was shown at NowUs (microseconds of a steady clock).
  void Frame(int64_t NowUs);
  double Rate() const { return FRate; }

 private:
  int64_t FSince = -1, FFrames = 0;
  double FRate = 0;
};

// "held FRAME WHERE WIDTHxHEIGHT" on standard output, flushed: the frame
// the host holds at is on the screen.
void WriteHeldLine(int64_t Frame, const std::string& Where, int32_t W, int32_t H);
