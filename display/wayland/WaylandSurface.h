// One toplevel of the Wayland saver with its buffers and its animation:
// fullscreen on one output in saver mode, an ordinary window otherwise. It
// starts the animation over new buffers at every size or scale the
// compositor gives it, draws each frame that is due into the buffer the
// compositor let go of, and holds after --stop-after frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/HostAnimation.h"
#include "display/HostFrames.h"
#include "display/HostOptions.h"
#include "display/wayland/FpsOverlay.h"
#include "display/wayland/WaylandBuffers.h"
#include "surfaces/MemorySurface.h"

struct wl_callback;
struct wl_compositor;
struct wl_output;
struct wl_shm;
struct wl_surface;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;
class TOutput;

// What every surface is made with, the same for all of one run.
struct TSurfaceKit {
  wl_compositor* Compositor = nullptr;
  uint32_t CompositorVersion = 0;
  xdg_wm_base* WmBase = nullptr;
  wl_shm* Shm = nullptr;
  uint32_t ShmFormat = 0;
  TMemoryFormat Format;
  const THostProgram* Program = nullptr;
  const THostOptions* Options = nullptr;
  uint64_t Seed = 0;
};

// What a surface tells the saver around it, and asks of it.
class TSurfaceWatch {
 public:
  // The compositor closed the toplevel.
  virtual void SurfaceClosed() = 0;
  // The surface cannot get buffers (Output null for the window).
  virtual void SurfaceFailed(const TOutput* Output, const std::string& Message) = 0;
  // Memory ran out inside the compositor's events.
  virtual void OutOfMemory() = 0;
  // The scale of the output that Output names (1 when unknown).
  virtual int32_t ScaleOf(wl_output* Output) const = 0;

 protected:
  ~TSurfaceWatch() = default;
};

class TSaverSurface {
 public:
  // Fullscreen on Output, or a window when it is null.
  TSaverSurface(const TSurfaceKit& Kit, TSurfaceWatch& Watch, const TOutput* Output);
  ~TSaverSurface();
  TSaverSurface(const TSaverSurface&) = delete;
  TSaverSurface& operator=(const TSaverSurface&) = delete;

  wl_surface* Surface() const { return FSurface; }
  bool Failed() const { return FFailed; }
  // The scale of its output (or of the outputs it is on) may have changed.
  void Rescale();
  // The output is going: the window forgets it.
  void Forget(wl_output* Output);
  // Microseconds until it wants to draw: 0 now, -1 not before an event.
  int64_t Due(int64_t Now) const;
  // Microseconds until its next tick, when it may go unheard till then; -1
  // when it waits for the compositor now (a configure, a held frame's
  // callback); INT64_MAX when it waits for nothing (held).
  int64_t Quiet(int64_t Now) const;
  void Draw(int64_t Now);

 private:
  void Configure(uint32_t Serial);
  void Enter(wl_output* Output);
  void FrameDone(wl_callback* Callback);
  int32_t Scale() const;
  void Restart();
  void Remake();
  void DropFrame();
  void Commit(int Index, const TRect& Damage);
  void Hold();

  const TSurfaceKit& FKit;
  TSurfaceWatch& FWatch;
  const TOutput* FOutput;  // null in window mode
  wl_surface* FSurface = nullptr;
  xdg_surface* FXdgSurface = nullptr;
  xdg_toplevel* FToplevel = nullptr;
  wl_callback* FFrame = nullptr;
  std::vector<wl_output*> FEntered;
  std::unique_ptr<THostAnimation> FAnimation;
  TShmBuffers FBuffers;
  TFpsOverlay FFps;
  THostPacer FPacer;
  int32_t FPendingW = 0, FPendingH = 0;  // from the toplevel's configure
  int32_t FW = 0, FH = 0;                // logical size in use
  int32_t FScale = 1;                    // buffer scale in use
  bool FStarted = false;
  bool FHoldPending = false, FHeld = false;
  // Its output could not get buffers of its size: it shows nothing and waits
  // for a configure that it can meet.
  bool FFailed = false;
  std::string FFailure;
};
