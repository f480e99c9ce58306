// The Wayland saver's command line:
//   tessaren-wayland [--window] [--fps] [--seed S] [--delay USEC] [--depth 32|16]
//                    [--stop-after N] [--version] [--help]
// Options take one or two dashes, as the X11 saver's do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TWaylandOptions {
  bool Window = false;                // one ordinary toplevel instead of a saver on every output
  bool Fps = false;                   // the rate over the top left corner
  std::optional<uint64_t> Seed;       // the place generator's seed; the clock when absent
  std::optional<int64_t> DelayUs;     // time from one frame to the next; the animation's own when absent
  int32_t Depth = 32;                 // 32 (XRGB8888) or 16 (RGB565 where the compositor offers it)
  int64_t StopAfter = 0;              // hold after this many frames (0: never)
};

enum class TWaylandCommand { Run, Help, Version, Error };

// Reads the arguments into Options; Error holds the message for Error.
TWaylandCommand ParseWaylandArguments(int argc, const char* const* argv, TWaylandOptions& Options,
                                      std::string& Error);

// The usage text, for --help and after a bad argument.
extern const char WaylandUsage[];
