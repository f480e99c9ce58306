// The Wayland face's host: it owns the options, the connection to the
// compositor, one fullscreen xdg-shell toplevel per output (or one ordinary
// toplevel in window mode) with its wl_shm buffers, the input watch and the
// loop, and asks a frame source for each next frame, the way a screensaver
// framework runs its hacks. The frame source (the animation over a picture
// in memory) is the program's; the host knows nothing of what it draws.
//
// It draws and ends: it never locks and never reads a password. It can be
// killed at any moment; its shared memory is an anonymous file that goes
// with its last mapping.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Types.h"
#include "surfaces/MemorySurface.h"

// What the host shows on one surface: an animation drawn straight into the
// surface's buffers, which take turns.
class TFrameSource {
 public:
  virtual ~TFrameSource() = default;
  // The animation from its start over W x H pixels; its first, black
  // picture goes into Bits (pixel (0, 0), rows Pitch bytes apart, in the
  // source's format). Every other buffer of the surface is black.
  virtual void Start(int32_t W, int32_t H, uint8_t* Bits, int32_t Pitch) = 0;
  // One step of the animation, drawn into Bits: a buffer of the surface,
  // black or holding what this source drew into it last (and, where the
  // host wrote over that, only in the same box every time). The box that
  // differs from the frame before (empty when nothing does).
  virtual TRect Step(uint8_t* Bits, int32_t Pitch) = 0;
  // Steps since the last Start.
  virtual int64_t Frames() const = 0;
};

// The program around the host: its name and version for messages, the
// animation's own frame interval, and how to make a source for a surface.
struct TWaylandProgram {
  const char* Name = "tessaren-wayland";
  const char* Version = "";
  int64_t FrameIntervalUs = 0;
  // A source that draws in Format, its place generator seeded with Seed.
  std::function<std::unique_ptr<TFrameSource>(const TMemoryFormat& Format, uint64_t Seed)> Make;
};

// The whole run, from the arguments to the end; the exit status: 0 when the
// user or the compositor ended it, 1 when it could not run, 2 for bad
// arguments.
int RunWaylandHost(int argc, char** argv, const TWaylandProgram& Program);
