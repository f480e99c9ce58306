#include "display/wayland/WaylandOptions.h"

#include <limits>
#include <string>
#include <string_view>

TOptionTable WaylandOptionTable(const THostProgram& Program, TWaylandOptions& O) {
  const std::string name = Program.Name, pad(name.size(), ' ');
  TOptionTable table(name,
                     "usage: " + name + " [--window] [--fps] [--seed S] [--delay USEC] [--depth 32|16]\n" +
                         "       " + pad + " [--stop-after N] [--stop] [--version] [--help]\n",
                     "WAYLAND_DISPLAY (and XDG_RUNTIME_DIR) name the compositor to draw on.\n"
                     "Options may also begin with one dash (-window).\n",
                     {.EitherDash = true});
  table
      .Flag({"--window"},
            "one ordinary window that ends on q, Escape or its close\n"
            "(the default covers every output and ends on any input)",
            [&O] { O.Window = true; })
      .Flag({"--fps"}, "show the frames per second", [&O] { O.Fps = true; })
      .Number({"--seed"}, "S", "seed of the place generator (default: the clock)", O.Seed, uint64_t{0},
              std::numeric_limits<uint64_t>::max(), "seed")
      .Number({"--delay"}, "USEC",
              "time from one frame to the next (default " + std::to_string(Program.FrameIntervalUs) + ")", O.DelayUs,
              int64_t{0}, int64_t{10000000}, "delay", "0 to 10000000 microseconds")
      .Value({"--depth"}, "32|16",
             "bits per pixel of the buffers: XRGB8888 or, where the\n"
             "compositor offers it, RGB565 (default 32)",
             [&O](std::string_view V, std::string& Error) {
               if (V != "32" && V != "16") {
                 Error = "bad depth '" + std::string(V) + "': 32 or 16";
                 return false;
               }
               O.Depth = V == "32" ? 32 : 16;
               return true;
             })
      .Number({"--stop-after"}, "N",
              "hold after N frames (again after each resize) and print\n"
              "'held FRAME OUTPUT WIDTHxHEIGHT' on standard output",
              O.StopAfter, int64_t{1}, std::numeric_limits<int64_t>::max(), "frame count")
      .Flag({"--stop"},
            "end the saver that runs for this user on this display\n"
            "(an idle daemon's resume command) and end",
            [&O] { O.Stop = true; })
      .Version({"--version"}, Program.VersionLine)
      .Help({"--help", "-h"});
  return table;
}
