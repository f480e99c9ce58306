// The command line of a native face's host: the rows every host has (the
// animation's -fps, -seed and -delay, and -stop-after) beside the rows of
// its own window system, in one table whose synopsis is written from its
// rows. Options take one dash or two alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "display/HostAnimation.h"
#include "platform/OptionTable.h"

// What the shared rows set.
struct THostOptions {
  bool Fps = false;                // the rate over the top left corner
  std::optional<uint64_t> Seed;    // the place generator's seed; the clock when absent
  std::optional<int64_t> DelayUs;  // time from one frame to the next; the animation's own when absent
  int64_t StopAfter = 0;           // hold after this many frames (0: never)

  // The run holds once the animation has drawn Frames frames.
  bool HoldsAt(int64_t Frames) const { return StopAfter > 0 && Frames >= StopAfter; }
};

// An empty table for Program's host; Epilogue closes its help text.
TOptionTable HostOptionTable(const THostProgram& Program, std::string Epilogue);
// The animation's rows (Dash "-" or "--" before each name): fps, seed and
// delay, whose default is the program's frame interval.
void AddAnimationRows(TOptionTable& Table, const std::string& Dash, const THostProgram& Program, THostOptions& O);
// The stop-after row; Where names the third word of the "held" line.
void AddStopAfterRow(TOptionTable& Table, const std::string& Dash, const std::string& Where, THostOptions& O);
