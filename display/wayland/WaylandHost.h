// The Wayland face's host, on the native host framework: it owns the
// connection to the compositor and its globals, the outputs
// (WaylandOutputs), the seats with the input rule (WaylandSeat), one
// fullscreen xdg-shell toplevel per output or one ordinary toplevel in
// window mode (WaylandSurface), and the loop, and asks an animation for each
// next frame, the way a screensaver framework runs its hacks; it knows
// nothing of what the animation draws.
//
// It draws and ends: it never locks and never reads a password. It can be
// killed at any moment; its shared memory is an anonymous file that goes
// with its last mapping.
#pragma once

#include "display/HostAnimation.h"

// The whole run, from the arguments to the end; the exit status: 0 when the
// user or the compositor ended it, 1 when it could not run, 2 for bad
// arguments.
int RunWaylandHost(int argc, char** argv, const THostProgram& Program);
