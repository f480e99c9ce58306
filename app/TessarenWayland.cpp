// tessaren-wayland: the saver's animation on a Wayland desktop, started by
// the desktop's idle daemon (swayidle and the like). It covers every output,
// ends on input or when the compositor closes it, and never locks: the
// locker is another program. The host (display/wayland) owns the options,
// the outputs and the loop; this file gives it the logo animation over the
// memory scene, whose frames are the recorder's.
//
//   tessaren-wayland [--window] [--fps] [--seed S] [--delay USEC] [--depth 32|16]
//                    [--stop-after N] [--stop] [--version] [--help]
#include "app/LogoFrames.h"
#include "display/wayland/WaylandHost.h"

int main(int argc, char** argv) {
  // The application id is lower case, as desktop files name programs.
  return RunWaylandHost(argc, argv, LogoProgram("tessaren-wayland", "tessaren"));
}
