#include "display/wayland/WaylandSurface.h"

#include <wayland-client.h>

#include <algorithm>
#include <climits>
#include <new>
#include <optional>

#include "display/HostClock.h"
#include "display/wayland/WaylandOutputs.h"
#include "platform/CheckedSize.h"
#include "surfaces/DirtyRegions.h"
#include "xdg-shell-client-protocol.h"

// Listener tables name their handlers; events that a newer libwayland adds
// stay unset, as they are never sent at the versions bound here.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {
// The window's size when the compositor leaves it to the client.
constexpr int32_t WindowW = 800, WindowH = 600;
}  // namespace

TSaverSurface::TSaverSurface(const TSurfaceKit& Kit, TSurfaceWatch& Watch, const TOutput* Output)
    : FKit(Kit), FWatch(Watch), FOutput(Output), FPacer(Kit.Options->DelayUs) {
  static const wl_surface_listener surface = {
      .enter = [](void* Data, wl_surface*, wl_output* O) { static_cast<TSaverSurface*>(Data)->Enter(O); },
      .leave = [](void* Data, wl_surface*, wl_output* O) { static_cast<TSaverSurface*>(Data)->Forget(O); },
  };
  static const xdg_surface_listener xdgSurface = {
      .configure = [](void* Data, xdg_surface*, uint32_t Serial) { static_cast<TSaverSurface*>(Data)->Configure(Serial); },
  };
  static const xdg_toplevel_listener toplevel = {
      .configure =
          [](void* Data, xdg_toplevel*, int32_t W, int32_t H, wl_array*) {
            auto* s = static_cast<TSaverSurface*>(Data);
            s->FPendingW = W;
            s->FPendingH = H;
          },
      .close = [](void* Data, xdg_toplevel*) { static_cast<TSaverSurface*>(Data)->FWatch.SurfaceClosed(); },
      .configure_bounds = [](void*, xdg_toplevel*, int32_t, int32_t) {},
      .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
  };
  FSurface = wl_compositor_create_surface(Kit.Compositor);
  wl_surface_add_listener(FSurface, &surface, this);
  FXdgSurface = xdg_wm_base_get_xdg_surface(Kit.WmBase, FSurface);
  xdg_surface_add_listener(FXdgSurface, &xdgSurface, this);
  FToplevel = xdg_surface_get_toplevel(FXdgSurface);
  xdg_toplevel_add_listener(FToplevel, &toplevel, this);
  xdg_toplevel_set_title(FToplevel, Kit.Program->Title.c_str());
  xdg_toplevel_set_app_id(FToplevel, Kit.Program->Class.c_str());
  if (FOutput) xdg_toplevel_set_fullscreen(FToplevel, FOutput->Output());
  // The first commit has no buffer: the compositor answers with a configure.
  wl_surface_commit(FSurface);
}

TSaverSurface::~TSaverSurface() {
  if (FFrame) wl_callback_destroy(FFrame);
  xdg_toplevel_destroy(FToplevel);
  xdg_surface_destroy(FXdgSurface);
  wl_surface_destroy(FSurface);
  FBuffers.Release();
}

int32_t TSaverSurface::Scale() const {
  if (FOutput) return FOutput->Scale();
  int32_t scale = 1;
  for (wl_output* o : FEntered) scale = std::max(scale, FWatch.ScaleOf(o));
  return scale;
}

void TSaverSurface::Configure(uint32_t Serial) {
  xdg_surface_ack_configure(FXdgSurface, Serial);
  int32_t w = FPendingW, h = FPendingH;
  if (w <= 0 || h <= 0) {
    // The size is the client's to choose: the output's, or the window's own.
    const int32_t scale = std::max(Scale(), 1);
    if (FOutput && FOutput->ModeW() > 0 && FOutput->ModeH() > 0) {
      w = FOutput->ModeW() / scale;
      h = FOutput->ModeH() / scale;
    } else {
      w = FStarted ? FW : WindowW;
      h = FStarted ? FH : WindowH;
    }
  }
  if (!FStarted || w != FW || h != FH || Scale() != FScale) {
    FW = w;
    FH = h;
    Restart();
  } else {
    // The same size: the commit only carries the acknowledgement.
    wl_surface_commit(FSurface);
  }
}

void TSaverSurface::Enter(wl_output* Output) {
  if (std::find(FEntered.begin(), FEntered.end(), Output) == FEntered.end()) FEntered.push_back(Output);
  Rescale();
}

void TSaverSurface::Forget(wl_output* Output) {
  std::erase(FEntered, Output);
  Rescale();
}

void TSaverSurface::Rescale() {
  if ((!FStarted && !FFailed) || Scale() == FScale) return;
  // A fullscreen surface covers the output's pixels at any scale; the
  // compositor's configure with the new size confirms it.
  if (FOutput && FOutput->ModeW() > 0 && FOutput->ModeH() > 0) {
    FW = FOutput->ModeW() / Scale();
    FH = FOutput->ModeH() / Scale();
  }
  Restart();
}

// The animation from its start over new buffers of the surface's size in
// pixels, and a first black frame, as the X11 face starts again on a resize.
// Called from the compositor's events, inside libwayland's dispatch, which
// no exception may pass: memory that runs out while the animation and its
// buffers are made ends the run with a message instead.
void TSaverSurface::Restart() {
  try {
    Remake();
  } catch (const std::bad_alloc&) {
    FWatch.OutOfMemory();
  }
}

void TSaverSurface::Remake() {
  FScale = Scale();
  // The compositor's sizes and scales come as they come: their product is
  // checked before any buffer is sized by it.
  const std::optional<int32_t> pw = CheckedProduct(FW, FScale), ph = CheckedProduct(FH, FScale);
  std::string error;
  if (!pw || !ph) {
    error = "a buffer of " + std::to_string(FW) + "x" + std::to_string(FH) + " at scale " + std::to_string(FScale) +
            " is too large";
  } else if (FBuffers.Make(FKit.Shm, *pw, *ph, FKit.ShmFormat, FKit.Format.BitCount, error)) {
    error.clear();
  } else if (error.empty()) {
    error = "no buffer";
  }
  if (!error.empty()) {
    FBuffers.Release();
    FStarted = false;
    FFailed = true;
    DropFrame();
    // Told once per cause, not at every configure that repeats it.
    if (error != FFailure) FWatch.SurfaceFailed(FOutput, error);
    FFailure = error;
    return;
  }
  FFailed = false;
  FFailure.clear();
  const int32_t w = *pw, h = *ph;
  if (!FAnimation) FAnimation = FKit.Program->Make(FKit.Format, FKit.Seed);
  const int i = FBuffers.Free();
  FAnimation->Start(w, h, FBuffers.Bits(i), FBuffers.Pitch());
  FStarted = true;
  FHeld = FHoldPending = false;
  FPacer.Restart(HostNowUs());
  DropFrame();
  wl_surface_set_buffer_scale(FSurface, FScale);
  Commit(i, TRect{0, 0, w, h});
}

void TSaverSurface::DropFrame() {
  if (FFrame) wl_callback_destroy(FFrame);
  FFrame = nullptr;
}

void TSaverSurface::Commit(int Index, const TRect& Damage) {
  static const wl_callback_listener frame = {
      .done = [](void* Data, wl_callback* Callback, uint32_t) { static_cast<TSaverSurface*>(Data)->FrameDone(Callback); },
  };
  wl_surface_attach(FSurface, FBuffers.Submit(Index), 0, 0);
  if (FKit.CompositorVersion >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
    wl_surface_damage_buffer(FSurface, Damage.Left, Damage.Top, Damage.Right - Damage.Left,
                             Damage.Bottom - Damage.Top);
  } else {
    // Surface coordinates, rounded outwards.
    const int32_t s = FScale;
    wl_surface_damage(FSurface, Damage.Left / s, Damage.Top / s, (Damage.Right + s - 1) / s - Damage.Left / s,
                      (Damage.Bottom + s - 1) / s - Damage.Top / s);
  }
  FFrame = wl_surface_frame(FSurface);
  wl_callback_add_listener(FFrame, &frame, this);
  wl_surface_commit(FSurface);
}

void TSaverSurface::FrameDone(wl_callback* Callback) {
  wl_callback_destroy(Callback);
  if (FFrame == Callback) FFrame = nullptr;
  if (FHoldPending) Hold();
}

// The frame it stops at is on the screen: it says so, and draws no more
// until it starts again.
void TSaverSurface::Hold() {
  FHoldPending = false;
  FHeld = true;
  WriteHeldLine(FAnimation->Frames(), FOutput ? FOutput->Id() : "window", FBuffers.Width(), FBuffers.Height());
}

int64_t TSaverSurface::Quiet(int64_t Now) const {
  if (FFailed) return INT64_MAX;
  if (!FStarted || FHoldPending) return -1;
  if (FHeld) return INT64_MAX;
  return FPacer.Wait(Now);
}

int64_t TSaverSurface::Due(int64_t Now) const {
  if (!FStarted || FFrame || FHeld || FHoldPending || FBuffers.Free() < 0) return -1;
  return FPacer.Wait(Now);
}

void TSaverSurface::Draw(int64_t Now) {
  const int i = FBuffers.Free();
  if (i < 0) return;
  // The frame is drawn straight into the buffer the compositor let go of.
  TRect changed{};
  const int64_t delay = FAnimation->Step(FBuffers.Bits(i), FBuffers.Pitch(), changed);
  FPacer.Stepped(Now, delay);
  const bool fps = FKit.Options->Fps;
  const bool stop = FKit.Options->HoldsAt(FAnimation->Frames());
  if (RectEmpty(changed) && !fps) {
    // Nothing to show; the last commit is on the screen already. Without a
    // frame callback to wait for, even --delay 0 waits a little.
    FPacer.NotBefore(Now + 1000);
    if (stop) Hold();
    return;
  }
  TRect damage = changed;
  if (fps) {
    FFps.Frame(Now);
    const TMemoryFormat& f = FKit.Format;
    const TRect box = FFps.Draw(FBuffers.Bits(i), FBuffers.Pitch(), FBuffers.Width(), FBuffers.Height(),
                                f.BitCount / 8, f.RBitMask | f.GBitMask | f.BBitMask);
    if (!RectEmpty(box)) damage = RectUnion(damage, box);
  }
  if (RectEmpty(damage)) {
    if (stop) Hold();
    return;
  }
  Commit(i, damage);
  FHoldPending = stop;
}
