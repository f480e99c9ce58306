// The Wayland saver's command line:
//   tessaren-wayland [--window] [--fps] [--seed S] [--delay USEC] [--depth 32|16]
//                    [--stop-after N] [--stop] [--version] [--help]
// Options take one or two dashes, as the X11 saver's do.
#pragma once

#include <cstdint>

#include "display/HostOptions.h"

struct TWaylandOptions : THostOptions {
  bool Window = false;  // one ordinary toplevel instead of a saver on every output
  int32_t Depth = 32;   // 32 (XRGB8888) or 16 (RGB565 where the compositor offers it)
  bool Stop = false;    // end the saver that runs on this display instead
};

// The option table that reads the arguments into O (which must outlive it);
// its help and version texts name Program.
TOptionTable WaylandOptionTable(const THostProgram& Program, TWaylandOptions& O);
