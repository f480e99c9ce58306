// The Wayland saver's command line:
//   tessaren-wayland [--window] [--fps] [--seed S] [--delay USEC] [--depth 32|16]
//                    [--stop-after N] [--stop] [--version] [--help]
// Options take one or two dashes, as the X11 saver's do.
#pragma once

#include <cstdint>
#include <optional>

#include "display/HostAnimation.h"
#include "platform/OptionTable.h"

struct TWaylandOptions {
  bool Window = false;                // one ordinary toplevel instead of a saver on every output
  bool Fps = false;                   // the rate over the top left corner
  std::optional<uint64_t> Seed;       // the place generator's seed; the clock when absent
  std::optional<int64_t> DelayUs;     // time from one frame to the next; the animation's own when absent
  int32_t Depth = 32;                 // 32 (XRGB8888) or 16 (RGB565 where the compositor offers it)
  int64_t StopAfter = 0;              // hold after this many frames (0: never)
  bool Stop = false;                  // end the saver that runs on this display instead
};

// The option table that reads the arguments into O (which must outlive it);
// its help and version texts name Program.
TOptionTable WaylandOptionTable(const THostProgram& Program, TWaylandOptions& O);
