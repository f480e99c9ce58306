// The X11 face's host, the way a screensaver framework runs its hacks: it
// owns the option table, the window (its own, the root window, or one named
// by -window-id or XSCREENSAVER_WINDOW), the image frames are put through,
// the loop with its signals, and the frame-rate overlay. It asks an
// animation for each next frame and waits the delay the animation states;
// it knows nothing of what the animation draws.
//
// It draws; the saver daemon blanks, locks and asks for passwords. It can
// be killed at any moment: the shared image segment is marked for removal
// as soon as the server holds it, and SIGTERM and SIGINT end the loop, let
// the image go and then end the process by the same signal, so that the
// daemon sees the end it asked for. In its own window q, Escape and the
// window manager's close end it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Types.h"
#include "surfaces/MemorySurface.h"

// What the host runs: an animation drawn straight into the window's image.
class TX11Animation {
 public:
  virtual ~TX11Animation() = default;
  // Starts from the beginning over a black W x H image whose pixel (0, 0) is
  // at Bits, rows Pitch bytes apart, in the format the animation was made
  // for. Again after every resize, over the new image.
  virtual void Start(int32_t W, int32_t H, uint8_t* Bits, int32_t Pitch) = 0;
  // One frame drawn into the image; Changed is the part of it that differs
  // from the frame before (empty when nothing does). Returns the delay to the
  // next frame in microseconds.
  virtual int64_t Step(TRect& Changed) = 0;
  // Frames since the last Start.
  virtual int64_t Frames() const = 0;
};

// The program around the host.
struct TX11Program {
  // For messages and the instance name of its own window; Class is the
  // window's class name, Title its title.
  std::string Name, Class, Title;
  // What -version prints.
  std::string VersionLine;
  // -delay's default in the help text: the animation's own frame interval,
  // which its steps state.
  int64_t FrameIntervalUs = 0;
  // An animation that draws in Format, its place generator seeded with Seed.
  std::function<std::unique_ptr<TX11Animation>(const TMemoryFormat& Format, uint64_t Seed)> Make;
};

// The whole run, from the arguments to the end. The exit status: 0 when the
// user ended it in its own window or its window went away, 1 when it cannot
// run, 2 for bad arguments; after SIGTERM or SIGINT it ends by that signal.
int RunX11Host(int argc, char** argv, const TX11Program& Program);
