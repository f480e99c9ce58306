// The X11 face's host, the way a screensaver framework runs its hacks: on
// the native host framework (the shared option rows, the signal guard, the
// pacer, the rate and the "held" line) it owns the X11 options, the window
// (its own, the root window, or one named by -window-id or
// XSCREENSAVER_WINDOW), the image frames are put through, the loop over the
// server's events, and the rate drawn over the window. It asks an animation
// for each next frame and waits the delay the animation states; it knows
// nothing of what the animation draws.
//
// It draws; the saver daemon blanks, locks and asks for passwords. It can
// be killed at any moment: the shared image segment is marked for removal
// as soon as the server holds it, and SIGTERM and SIGINT end the loop, let
// the image go and then end the process by the same signal, so that the
// daemon sees the end it asked for. In its own window q, Escape and the
// window manager's close end it.
#pragma once

#include "display/HostAnimation.h"

// The whole run, from the arguments to the end. The exit status: 0 when the
// user ended it in its own window or its window went away, 1 when it cannot
// run, 2 for bad arguments; after SIGTERM or SIGINT it ends by that signal.
int RunX11Host(int argc, char** argv, const THostProgram& Program);
