// What a face's host runs, the way a screensaver framework runs its hacks:
// an animation drawn straight into the picture the host shows, and the
// program around it. The X11 host hands it one image, the Wayland host the
// buffers of each surface in turn; neither knows what it draws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Types.h"
#include "surfaces/MemorySurface.h"

class THostAnimation {
 public:
  virtual ~THostAnimation() = default;
  // Starts from the beginning over a black W x H picture whose pixel (0, 0)
  // is at Bits, rows Pitch bytes apart, in the format the animation was made
  // for. Again after every resize, over the new picture; every other buffer
  // the host hands it later is black too.
  virtual void Start(int32_t W, int32_t H, uint8_t* Bits, int32_t Pitch) = 0;
  // One frame drawn into Bits: the picture it started over, or another
  // buffer of the same size that is black or holds what this animation drew
  // into it last (and, where the host wrote over that, only in the same box
  // every time). Changed is the part that differs from the frame before
  // (empty when nothing does). Returns the delay to the next frame in
  // microseconds.
  virtual int64_t Step(uint8_t* Bits, int32_t Pitch, TRect& Changed) = 0;
  // Frames since the last Start.
  virtual int64_t Frames() const = 0;
};

// The program around a host.
struct THostProgram {
  // Name for messages (and the X11 window's instance name); Class is the
  // X11 window's class name or the Wayland toplevel's application id, Title
  // the window's title.
  std::string Name, Class, Title;
  // What --version prints.
  std::string VersionLine;
  // The default delay in the help text: the animation's own frame interval,
  // which its steps state.
  int64_t FrameIntervalUs = 0;
  // An animation that draws in Format, its place generator seeded with Seed.
  std::function<std::unique_ptr<THostAnimation>(const TMemoryFormat& Format, uint64_t Seed)> Make;
};
