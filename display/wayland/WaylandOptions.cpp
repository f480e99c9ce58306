#include "display/wayland/WaylandOptions.h"

#include <charconv>
#include <string_view>

const char WaylandUsage[] =
    "usage: tessaren-wayland [--window] [--fps] [--seed S] [--delay USEC] [--depth 32|16]\n"
    "                        [--stop-after N] [--version] [--help]\n"
    "  --window         one ordinary window that ends on q, Escape or its close\n"
    "                   (the default covers every output and ends on any input)\n"
    "  --fps            show the frames per second\n"
    "  --seed S         seed of the place generator (default: the clock)\n"
    "  --delay USEC     time from one frame to the next (default 30000)\n"
    "  --depth 32|16    bits per pixel of the buffers: XRGB8888 or, where the\n"
    "                   compositor offers it, RGB565 (default 32)\n"
    "  --stop-after N   hold after N frames (again after each resize) and print\n"
    "                   'held FRAME OUTPUT WIDTHxHEIGHT' on standard output\n"
    "  --version        print the version and end\n"
    "  --help           print this text and end\n"
    "WAYLAND_DISPLAY (and XDG_RUNTIME_DIR) name the compositor to draw on.\n";

namespace {

template <typename T>
bool ParseNumber(std::string_view Text, T& Value) {
  // Digits only: no sign, no space.
  if (Text.empty() || Text[0] == '-' || Text[0] == '+') return false;
  const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return ec == std::errc() && end == Text.data() + Text.size();
}

}  // namespace

TWaylandCommand ParseWaylandArguments(int argc, const char* const* argv, TWaylandOptions& O, std::string& Error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a.starts_with("--")) a.remove_prefix(1);  // -fps and --fps alike
    std::string_view v;
    auto value = [&]() {
      if (i + 1 >= argc) {
        Error = std::string(argv[i]) + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    if (a == "-help" || a == "-h") return TWaylandCommand::Help;
    if (a == "-version") return TWaylandCommand::Version;
    if (a == "-window") {
      O.Window = true;
    } else if (a == "-fps") {
      O.Fps = true;
    } else if (a == "-seed") {
      uint64_t s = 0;
      if (!value()) return TWaylandCommand::Error;
      if (!ParseNumber(v, s)) {
        Error = "bad seed '" + std::string(v) + "'";
        return TWaylandCommand::Error;
      }
      O.Seed = s;
    } else if (a == "-delay") {
      int64_t d = 0;
      if (!value()) return TWaylandCommand::Error;
      if (!ParseNumber(v, d) || d > 10000000) {
        Error = "bad delay '" + std::string(v) + "': 0 to 10000000 microseconds";
        return TWaylandCommand::Error;
      }
      O.DelayUs = d;
    } else if (a == "-depth") {
      if (!value()) return TWaylandCommand::Error;
      if (v != "32" && v != "16") {
        Error = "bad depth '" + std::string(v) + "': 32 or 16";
        return TWaylandCommand::Error;
      }
      O.Depth = v == "32" ? 32 : 16;
    } else if (a == "-stop-after") {
      if (!value()) return TWaylandCommand::Error;
      if (!ParseNumber(v, O.StopAfter) || O.StopAfter < 1) {
        Error = "bad frame count '" + std::string(v) + "'";
        return TWaylandCommand::Error;
      }
    } else {
      Error = "unknown option '" + std::string(argv[i]) + "'";
      return TWaylandCommand::Error;
    }
  }
  return TWaylandCommand::Run;
}
