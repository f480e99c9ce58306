// tessaren: the saver's animation in an X11 window, following the
// conventions of XScreenSaver's programs. The host (display/x11) owns the
// options, the window and the loop; this file gives it the logo animation
// over the memory scene, whose frames are the recorder's.
//
//   tessaren [-window | -root | -window-id ID] [-fps] [-seed S] [-delay USEC]
//            [-shm | -no-shm] [-geometry WxH] [-stop-after N] [-display NAME]
//            [-help] [-version]
#include "app/LogoFrames.h"
#include "display/x11/X11Host.h"

int main(int argc, char** argv) {
  return RunX11Host(argc, argv, LogoProgram("tessaren", "Tessaren"));
}
