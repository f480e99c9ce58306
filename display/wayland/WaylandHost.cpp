#include "display/wayland/WaylandHost.h"
#include "display/wayland/SaverInstance.h"

#include <linux/input-event-codes.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/HostClock.h"
#include "display/HostFrames.h"
#include "display/HostRun.h"
#include "display/wayland/FpsOverlay.h"
#include "display/wayland/WaylandBuffers.h"
#include "display/wayland/WaylandInput.h"
#include "display/wayland/WaylandOptions.h"
#include "platform/CheckedSize.h"
#include "surfaces/DirtyRegions.h"
#include "xdg-shell-client-protocol.h"

namespace {

// The window's size when the compositor leaves it to the client.
constexpr int32_t WindowW = 800, WindowH = 600;

class THost;
class TSaverSurface;

struct TOutput {
  THost* Host = nullptr;
  uint32_t Name = 0;  // the global's
  uint32_t Version = 0;
  wl_output* Output = nullptr;
  std::string Id;                 // the compositor's name for it (HEADLESS-1, DP-2), when it says
  int32_t Scale = 1, PendingScale = 1;
  int32_t ModeW = 0, ModeH = 0;   // its current mode, in pixels
  bool Done = false;              // its first description is complete
  std::unique_ptr<TSaverSurface> Surface;
  ~TOutput();
};

struct TSeat {
  THost* Host = nullptr;
  uint32_t Name = 0;
  uint32_t Version = 0;
  wl_seat* Seat = nullptr;
  wl_keyboard* Keyboard = nullptr;
  wl_pointer* Pointer = nullptr;
  wl_touch* Touch = nullptr;
  xkb_keymap* Keymap = nullptr;
  xkb_state* State = nullptr;
  TPointerWatch Watch;
  void DropKeyboard();
  void DropPointer();
  void DropTouch();
  ~TSeat();
};

// One toplevel with its buffers and its animation.
class TSaverSurface {
 public:
  TSaverSurface(THost& Host, TOutput* Output);
  ~TSaverSurface();
  TSaverSurface(const TSaverSurface&) = delete;
  TSaverSurface& operator=(const TSaverSurface&) = delete;

  wl_surface* Surface() const { return FSurface; }
  // The scale of its output (or of the outputs it is on) may have changed.
  void Rescale();
  // Microseconds until it wants to draw: 0 now, -1 not before an event.
  int64_t Due(int64_t Now) const;
  // Microseconds until its next tick, when it may go unheard till then; -1
  // when it waits for the compositor now (a configure, a held frame's
  // callback); INT64_MAX when it waits for nothing (held).
  int64_t Quiet(int64_t Now) const;
  void Draw(int64_t Now);

  // Its listeners' handlers.
  static void OnToplevelConfigure(void* Data, xdg_toplevel*, int32_t W, int32_t H, wl_array*);
  static void OnToplevelClose(void* Data, xdg_toplevel*);
  static void OnConfigure(void* Data, xdg_surface* Surface, uint32_t Serial);
  static void OnEnter(void* Data, wl_surface*, wl_output* Output);
  static void OnLeave(void* Data, wl_surface*, wl_output* Output);
  static void OnFrameDone(void* Data, wl_callback* Callback, uint32_t);

 private:

  int32_t Scale() const;
  void Restart();
  void Remake();
  void Commit(int Index, const TRect& Damage);
  void Hold();

  THost& FHost;
  TOutput* FOutput;  // null in window mode
  wl_surface* FSurface = nullptr;
  xdg_surface* FXdgSurface = nullptr;
  xdg_toplevel* FToplevel = nullptr;
  wl_callback* FFrame = nullptr;
  std::vector<wl_output*> FEntered;
  std::unique_ptr<THostAnimation> FAnimation;
  TShmBuffers FBuffers;
  TFpsOverlay FFps;
  int32_t FPendingW = 0, FPendingH = 0;  // from the toplevel's configure
  int32_t FW = 0, FH = 0;                // logical size in use
  int32_t FScale = 1;                    // buffer scale in use
  bool FStarted = false;
  THostPacer FPacer;
  bool FHoldPending = false, FHeld = false;
  // Its output could not get buffers of its size: it shows nothing and waits
  // for a configure that it can meet.
  bool FFailed = false;
  std::string FFailure;

 public:
  bool Failed() const { return FFailed; }
};

class THost {
 public:
  THost(wl_display* Display, const TWaylandOptions& Options, const THostProgram& Program, const sigset_t& Waiting)
      : FDisplay(Display), FOptions(Options), FProgram(Program), FWaiting(Waiting) {}
  ~THost();

  // Globals, format and the first surfaces; false with Error when the
  // compositor lacks what it needs, false without when a signal came first.
  bool Setup(std::string& Error);
  // The loop; the exit status.
  int Run();

  void OutputDone(TOutput& Output);

  // Shared with the surfaces and the input.
  const TWaylandOptions& Options() const { return FOptions; }
  const THostProgram& Program() const { return FProgram; }
  std::unique_ptr<THostAnimation> MakeAnimation() const { return FProgram.Make(FFormat, FSeed); }
  const TMemoryFormat& Format() const { return FFormat; }
  uint32_t ShmFormat() const { return FShmFormat; }
  wl_shm* Shm() const { return FShm; }
  wl_compositor* Compositor() const { return FCompositor; }
  uint32_t CompositorVersion() const { return FCompositorVersion; }
  xdg_wm_base* WmBase() const { return FWmBase; }
  bool SaverMode() const { return !FOptions.Window; }
  TOutput* OutputOf(wl_output* Output) const;
  // The run ends with Code once the events at hand are handled.
  void End(int Code) {
    if (!FEnded) FEnd = Code;
    FEnded = true;
  }
  void Fail(const std::string& Message) {
    if (FError.empty()) FError = Message;
  }
  // A surface cannot get buffers: a window ends the run; in saver mode that
  // output goes without, and the run ends only when no output is covered.
  void SurfaceFailed(const TOutput* Output, const std::string& Message);
  xkb_context* Xkb() const { return FXkb; }
  // A surface of the host's is under the pointer or has the keyboard.
  bool Ours(wl_surface* Surface) const;

 private:
  static void OnGlobal(void* Data, wl_registry* Registry, uint32_t Name, const char* Interface, uint32_t Version);
  static void OnGlobalRemove(void* Data, wl_registry*, uint32_t Name);
  void Bind(wl_registry* Registry, uint32_t Name, const char* Interface, uint32_t Version);
  static void OnShmFormat(void* Data, wl_shm*, uint32_t Format);
  static void OnPing(void*, xdg_wm_base* Base, uint32_t Serial) { xdg_wm_base_pong(Base, Serial); }
  void SurfaceFor(TOutput& Output);
  int64_t Timeout() const;
  int64_t Quiet() const;
  void DrawDue();
  int Lost();
  bool Roundtrip();

  wl_display* FDisplay;
  const TWaylandOptions& FOptions;
  const THostProgram& FProgram;
  const sigset_t& FWaiting;  // the signal mask of every wait
  wl_registry* FRegistry = nullptr;
  wl_compositor* FCompositor = nullptr;
  uint32_t FCompositorVersion = 0;
  wl_shm* FShm = nullptr;
  xdg_wm_base* FWmBase = nullptr;
  xkb_context* FXkb = nullptr;
  bool FRgb565 = false;
  std::vector<std::unique_ptr<TOutput>> FOutputs;
  std::vector<std::unique_ptr<TSeat>> FSeats;
  std::unique_ptr<TSaverSurface> FWindow;
  TMemoryFormat FFormat;
  uint32_t FShmFormat = WL_SHM_FORMAT_XRGB8888;
  uint64_t FSeed = 0;
  bool FReady = false;
  int FEnd = 0;
  bool FEnded = false;
  std::string FError;

  friend struct TOutput;
  friend struct TSeat;
  friend class TSaverSurface;
};

// Listener tables name their handlers; events that a newer libwayland adds
// stay unset, as they are never sent at the versions bound here.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// ---- outputs -------------------------------------------------------------

const wl_output_listener OutputListener = {
    .geometry = [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                   int32_t) {},
    .mode =
        [](void* Data, wl_output*, uint32_t Flags, int32_t W, int32_t H, int32_t) {
          auto* o = static_cast<TOutput*>(Data);
          if (Flags & WL_OUTPUT_MODE_CURRENT) o->ModeW = W, o->ModeH = H;
        },
    .done = [](void* Data, wl_output*) { static_cast<TOutput*>(Data)->Host->OutputDone(*static_cast<TOutput*>(Data)); },
    .scale = [](void* Data, wl_output*, int32_t Factor) { static_cast<TOutput*>(Data)->PendingScale = Factor; },
    .name = [](void* Data, wl_output*, const char* Name) { static_cast<TOutput*>(Data)->Id = Name; },
    .description = [](void*, wl_output*, const char*) {},
};

TOutput::~TOutput() {
  Surface.reset();
  if (Output) {
    if (Version >= WL_OUTPUT_RELEASE_SINCE_VERSION)
      wl_output_release(Output);
    else
      wl_output_destroy(Output);
  }
}

void THost::OutputDone(TOutput& O) {
  const bool first = !O.Done;
  O.Done = true;
  if (O.Id.empty()) O.Id = "output-" + std::to_string(O.Name);
  const int32_t scale = std::max(O.PendingScale, 1);
  const bool rescaled = scale != O.Scale;
  O.Scale = scale;
  if (first && FReady && SaverMode()) {
    try {
      SurfaceFor(O);
    } catch (const std::bad_alloc&) {
      Fail("not enough memory");  // see TSaverSurface::Restart
    }
  }
  if (rescaled) {
    if (O.Surface) O.Surface->Rescale();
    if (FWindow) FWindow->Rescale();
  }
}

void THost::SurfaceFailed(const TOutput* Output, const std::string& Message) {
  if (!Output) {
    Fail(Message);
    return;
  }
  std::fprintf(stderr, "%s: output %s: %s; it stays uncovered\n", FProgram.Name.c_str(), Output->Id.c_str(),
               Message.c_str());
  for (const auto& o : FOutputs)
    if (o->Surface && !o->Surface->Failed()) return;
  Fail("no output can be covered");
}

void THost::SurfaceFor(TOutput& O) {
  if (!O.Surface) O.Surface = std::make_unique<TSaverSurface>(*this, &O);
}

TOutput* THost::OutputOf(wl_output* Output) const {
  for (const auto& o : FOutputs)
    if (o->Output == Output) return o.get();
  return nullptr;
}

// ---- input ---------------------------------------------------------------

bool THost::Ours(wl_surface* Surface) const {
  if (!Surface) return false;
  if (FWindow && FWindow->Surface() == Surface) return true;
  for (const auto& o : FOutputs)
    if (o->Surface && o->Surface->Surface() == Surface) return true;
  return false;
}

void TSeat::DropKeyboard() {
  if (Keyboard) {
    if (Version >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
      wl_keyboard_release(Keyboard);
    else
      wl_keyboard_destroy(Keyboard);
  }
  Keyboard = nullptr;
  if (State) xkb_state_unref(State);
  if (Keymap) xkb_keymap_unref(Keymap);
  State = nullptr;
  Keymap = nullptr;
}

void TSeat::DropPointer() {
  if (Pointer) {
    if (Version >= WL_POINTER_RELEASE_SINCE_VERSION)
      wl_pointer_release(Pointer);
    else
      wl_pointer_destroy(Pointer);
  }
  Pointer = nullptr;
  Watch.Leave();
}

void TSeat::DropTouch() {
  if (Touch) {
    if (Version >= WL_TOUCH_RELEASE_SINCE_VERSION)
      wl_touch_release(Touch);
    else
      wl_touch_destroy(Touch);
  }
  Touch = nullptr;
}

TSeat::~TSeat() {
  DropKeyboard();
  DropPointer();
  DropTouch();
  if (Seat) {
    if (Version >= WL_SEAT_RELEASE_SINCE_VERSION)
      wl_seat_release(Seat);
    else
      wl_seat_destroy(Seat);
  }
}

const wl_keyboard_listener KeyboardListener = {
    .keymap =
        [](void* Data, wl_keyboard*, uint32_t Format, int32_t Fd, uint32_t Size) {
          auto* s = static_cast<TSeat*>(Data);
          if (s->State) xkb_state_unref(s->State);
          if (s->Keymap) xkb_keymap_unref(s->Keymap);
          s->State = nullptr;
          s->Keymap = nullptr;
          // A size beyond the file would map pages that fault (SIGBUS) when
          // read: the keymap is taken only when the file holds all of it.
          struct stat st {};
          const bool fits = fstat(Fd, &st) == 0 && st.st_size >= 0 && Size <= static_cast<uint64_t>(st.st_size);
          if (Format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && Size > 0 && !fits) {
            std::fprintf(stderr, "%s: the compositor's keymap claims %u bytes, more than its file holds; keys are "
                         "taken without it\n", s->Host->Program().Name.c_str(), Size);
          } else if (Format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && Size > 0) {
            void* map = mmap(nullptr, Size, PROT_READ, MAP_PRIVATE, Fd, 0);
            if (map != MAP_FAILED) {
              // The text ends in a NUL within Size; a keymap without one is refused.
              const char* text = static_cast<const char*>(map);
              if (s->Host->Xkb() && std::memchr(text, 0, Size))
                s->Keymap = xkb_keymap_new_from_string(s->Host->Xkb(), text, XKB_KEYMAP_FORMAT_TEXT_V1,
                                                       XKB_KEYMAP_COMPILE_NO_FLAGS);
              munmap(map, Size);
            }
          }
          close(Fd);
          if (s->Keymap) s->State = xkb_state_new(s->Keymap);
        },
    .enter = [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
    .leave = [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
    .key =
        [](void* Data, wl_keyboard*, uint32_t, uint32_t, uint32_t Key, uint32_t State) {
          auto* s = static_cast<TSeat*>(Data);
          if (State != WL_KEYBOARD_KEY_STATE_PRESSED) return;
          if (s->Host->SaverMode()) {
            s->Host->End(0);
            return;
          }
          // Without a keymap the codes are taken as the usual evdev ones.
          const bool ends = s->State ? KeyEndsWindow(xkb_state_key_get_one_sym(s->State, Key + 8))
                                     : Key == KEY_Q || Key == KEY_ESC;
          if (ends) s->Host->End(0);
        },
    .modifiers =
        [](void* Data, wl_keyboard*, uint32_t, uint32_t Depressed, uint32_t Latched, uint32_t Locked,
           uint32_t Group) {
          auto* s = static_cast<TSeat*>(Data);
          if (s->State) xkb_state_update_mask(s->State, Depressed, Latched, Locked, 0, 0, Group);
        },
    .repeat_info = [](void*, wl_keyboard*, int32_t, int32_t) {},
};

const wl_pointer_listener PointerListener = {
    .enter =
        [](void* Data, wl_pointer* Pointer, uint32_t Serial, wl_surface* Surface, wl_fixed_t X, wl_fixed_t Y) {
          auto* s = static_cast<TSeat*>(Data);
          if (!s->Host->Ours(Surface)) return;
          // No cursor over the saver; a window keeps the pointer it is given.
          if (s->Host->SaverMode()) wl_pointer_set_cursor(Pointer, Serial, nullptr, 0, 0);
          s->Watch.Enter(wl_fixed_to_double(X), wl_fixed_to_double(Y));
        },
    .leave = [](void* Data, wl_pointer*, uint32_t, wl_surface*) { static_cast<TSeat*>(Data)->Watch.Leave(); },
    .motion =
        [](void* Data, wl_pointer*, uint32_t, wl_fixed_t X, wl_fixed_t Y) {
          auto* s = static_cast<TSeat*>(Data);
          if (s->Watch.Moved(wl_fixed_to_double(X), wl_fixed_to_double(Y)) && s->Host->SaverMode()) s->Host->End(0);
        },
    .button =
        [](void* Data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t State) {
          auto* s = static_cast<TSeat*>(Data);
          if (State == WL_POINTER_BUTTON_STATE_PRESSED && s->Host->SaverMode()) s->Host->End(0);
        },
    .axis =
        [](void* Data, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {
          auto* s = static_cast<TSeat*>(Data);
          if (s->Host->SaverMode()) s->Host->End(0);
        },
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {},
};

// A touch on the saver is input as a button is.
const wl_touch_listener TouchListener = {
    .down =
        [](void* Data, wl_touch*, uint32_t, uint32_t, wl_surface*, int32_t, wl_fixed_t, wl_fixed_t) {
          auto* s = static_cast<TSeat*>(Data);
          if (s->Host->SaverMode()) s->Host->End(0);
        },
    .up = [](void*, wl_touch*, uint32_t, uint32_t, int32_t) {},
    .motion = [](void*, wl_touch*, uint32_t, int32_t, wl_fixed_t, wl_fixed_t) {},
    .frame = [](void*, wl_touch*) {},
    .cancel = [](void*, wl_touch*) {},
};

const wl_seat_listener SeatListener = {
    .capabilities =
        [](void* Data, wl_seat* Seat, uint32_t Caps) {
          auto* s = static_cast<TSeat*>(Data);
          if ((Caps & WL_SEAT_CAPABILITY_KEYBOARD) && !s->Keyboard) {
            s->Keyboard = wl_seat_get_keyboard(Seat);
            wl_keyboard_add_listener(s->Keyboard, &KeyboardListener, s);
          } else if (!(Caps & WL_SEAT_CAPABILITY_KEYBOARD) && s->Keyboard) {
            s->DropKeyboard();
          }
          if ((Caps & WL_SEAT_CAPABILITY_POINTER) && !s->Pointer) {
            s->Pointer = wl_seat_get_pointer(Seat);
            wl_pointer_add_listener(s->Pointer, &PointerListener, s);
          } else if (!(Caps & WL_SEAT_CAPABILITY_POINTER) && s->Pointer) {
            s->DropPointer();
          }
          if ((Caps & WL_SEAT_CAPABILITY_TOUCH) && !s->Touch) {
            s->Touch = wl_seat_get_touch(Seat);
            wl_touch_add_listener(s->Touch, &TouchListener, s);
          } else if (!(Caps & WL_SEAT_CAPABILITY_TOUCH) && s->Touch) {
            s->DropTouch();
          }
        },
    .name = [](void*, wl_seat*, const char*) {},
};

// ---- surfaces ------------------------------------------------------------

const xdg_toplevel_listener ToplevelListener = {
    .configure = TSaverSurface::OnToplevelConfigure,
    .close = TSaverSurface::OnToplevelClose,
    .configure_bounds = [](void*, xdg_toplevel*, int32_t, int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};
const xdg_surface_listener XdgSurfaceListener = {.configure = TSaverSurface::OnConfigure};
const wl_surface_listener SurfaceListener = {.enter = TSaverSurface::OnEnter, .leave = TSaverSurface::OnLeave};
const wl_callback_listener FrameListener = {.done = TSaverSurface::OnFrameDone};

TSaverSurface::TSaverSurface(THost& Host, TOutput* Output)
    : FHost(Host), FOutput(Output), FPacer(Host.Options().DelayUs) {
  FSurface = wl_compositor_create_surface(Host.Compositor());
  wl_surface_add_listener(FSurface, &SurfaceListener, this);
  FXdgSurface = xdg_wm_base_get_xdg_surface(Host.WmBase(), FSurface);
  xdg_surface_add_listener(FXdgSurface, &XdgSurfaceListener, this);
  FToplevel = xdg_surface_get_toplevel(FXdgSurface);
  xdg_toplevel_add_listener(FToplevel, &ToplevelListener, this);
  xdg_toplevel_set_title(FToplevel, Host.Program().Title.c_str());
  xdg_toplevel_set_app_id(FToplevel, Host.Program().Class.c_str());
  if (FOutput) xdg_toplevel_set_fullscreen(FToplevel, FOutput->Output);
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

void TSaverSurface::OnToplevelConfigure(void* Data, xdg_toplevel*, int32_t W, int32_t H, wl_array*) {
  auto* s = static_cast<TSaverSurface*>(Data);
  s->FPendingW = W;
  s->FPendingH = H;
}

void TSaverSurface::OnToplevelClose(void* Data, xdg_toplevel*) { static_cast<TSaverSurface*>(Data)->FHost.End(0); }

int32_t TSaverSurface::Scale() const {
  if (FOutput) return FOutput->Scale;
  int32_t scale = 1;
  for (wl_output* o : FEntered)
    if (const TOutput* out = FHost.OutputOf(o)) scale = std::max(scale, out->Scale);
  return scale;
}

void TSaverSurface::OnConfigure(void* Data, xdg_surface* Surface, uint32_t Serial) {
  auto* s = static_cast<TSaverSurface*>(Data);
  xdg_surface_ack_configure(Surface, Serial);
  int32_t w = s->FPendingW, h = s->FPendingH;
  if (w <= 0 || h <= 0) {
    // The size is the client's to choose: the output's, or the window's own.
    const int32_t scale = std::max(s->Scale(), 1);
    if (s->FOutput && s->FOutput->ModeW > 0 && s->FOutput->ModeH > 0) {
      w = s->FOutput->ModeW / scale;
      h = s->FOutput->ModeH / scale;
    } else {
      w = s->FStarted ? s->FW : WindowW;
      h = s->FStarted ? s->FH : WindowH;
    }
  }
  if (!s->FStarted || w != s->FW || h != s->FH || s->Scale() != s->FScale) {
    s->FW = w;
    s->FH = h;
    s->Restart();
  } else {
    // The same size: the commit only carries the acknowledgement.
    wl_surface_commit(s->FSurface);
  }
}

void TSaverSurface::OnEnter(void* Data, wl_surface*, wl_output* Output) {
  auto* s = static_cast<TSaverSurface*>(Data);
  if (std::find(s->FEntered.begin(), s->FEntered.end(), Output) == s->FEntered.end()) s->FEntered.push_back(Output);
  s->Rescale();
}

void TSaverSurface::OnLeave(void* Data, wl_surface*, wl_output* Output) {
  auto* s = static_cast<TSaverSurface*>(Data);
  std::erase(s->FEntered, Output);
  s->Rescale();
}

void TSaverSurface::Rescale() {
  if ((!FStarted && !FFailed) || Scale() == FScale) return;
  // A fullscreen surface covers the output's pixels at any scale; the
  // compositor's configure with the new size confirms it.
  if (FOutput && FOutput->ModeW > 0 && FOutput->ModeH > 0) {
    FW = FOutput->ModeW / Scale();
    FH = FOutput->ModeH / Scale();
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
    FHost.Fail("not enough memory");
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
  } else if (FBuffers.Make(FHost.Shm(), *pw, *ph, FHost.ShmFormat(), FHost.Format().BitCount, error)) {
    error.clear();
  } else if (error.empty()) {
    error = "no buffer";
  }
  if (!error.empty()) {
    FBuffers.Release();
    FStarted = false;
    FFailed = true;
    if (FFrame) {
      wl_callback_destroy(FFrame);
      FFrame = nullptr;
    }
    // Told once per cause, not at every configure that repeats it.
    if (error != FFailure) FHost.SurfaceFailed(FOutput, error);
    FFailure = error;
    return;
  }
  FFailed = false;
  FFailure.clear();
  const int32_t w = *pw, h = *ph;
  if (!FAnimation) FAnimation = FHost.MakeAnimation();
  const int i = FBuffers.Free();
  FAnimation->Start(w, h, FBuffers.Bits(i), FBuffers.Pitch());
  FStarted = true;
  FHeld = FHoldPending = false;
  FPacer.Restart(HostNowUs());
  if (FFrame) {
    wl_callback_destroy(FFrame);
    FFrame = nullptr;
  }
  wl_surface_set_buffer_scale(FSurface, FScale);
  Commit(i, TRect{0, 0, w, h});
}

void TSaverSurface::Commit(int Index, const TRect& Damage) {
  wl_surface_attach(FSurface, FBuffers.Submit(Index), 0, 0);
  if (FHost.CompositorVersion() >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
    wl_surface_damage_buffer(FSurface, Damage.Left, Damage.Top, Damage.Right - Damage.Left,
                             Damage.Bottom - Damage.Top);
  } else {
    // Surface coordinates, rounded outwards.
    const int32_t s = FScale;
    wl_surface_damage(FSurface, Damage.Left / s, Damage.Top / s, (Damage.Right + s - 1) / s - Damage.Left / s,
                      (Damage.Bottom + s - 1) / s - Damage.Top / s);
  }
  FFrame = wl_surface_frame(FSurface);
  wl_callback_add_listener(FFrame, &FrameListener, this);
  wl_surface_commit(FSurface);
}

void TSaverSurface::OnFrameDone(void* Data, wl_callback* Callback, uint32_t) {
  auto* s = static_cast<TSaverSurface*>(Data);
  wl_callback_destroy(Callback);
  if (s->FFrame == Callback) s->FFrame = nullptr;
  if (s->FHoldPending) s->Hold();
}

// The frame it stops at is on the screen: it says so, and draws no more
// until it starts again.
void TSaverSurface::Hold() {
  FHoldPending = false;
  FHeld = true;
  WriteHeldLine(FAnimation->Frames(), FOutput ? FOutput->Id : "window", FBuffers.Width(), FBuffers.Height());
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
  const bool fps = FHost.Options().Fps;
  const bool stop = FHost.Options().HoldsAt(FAnimation->Frames());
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
    const TMemoryFormat& f = FHost.Format();
    const TRect box = FFps.Draw(FBuffers.Bits(i), FBuffers.Pitch(), FBuffers.Width(), FBuffers.Height(),
                                f.BitCount / 8, f.RBitMask | f.GBitMask | f.BBitMask);
    if (!RectEmpty(box)) damage = RectEmpty(damage) ? box : RectUnion(damage, box);
  }
  if (RectEmpty(damage)) {
    if (stop) Hold();
    return;
  }
  Commit(i, damage);
  FHoldPending = stop;
}

// ---- the host ------------------------------------------------------------

void THost::OnGlobal(void* Data, wl_registry* Registry, uint32_t Name, const char* Interface, uint32_t Version) {
  auto* h = static_cast<THost*>(Data);
  try {
    h->Bind(Registry, Name, Interface, Version);
  } catch (const std::bad_alloc&) {
    h->Fail("not enough memory");  // see TSaverSurface::Restart
  }
}

void THost::Bind(wl_registry* Registry, uint32_t Name, const char* Interface, uint32_t Version) {
  const std::string_view i = Interface;
  if (i == wl_compositor_interface.name && !FCompositor) {
    FCompositorVersion = std::min<uint32_t>(Version, 4);
    FCompositor = static_cast<wl_compositor*>(
        wl_registry_bind(Registry, Name, &wl_compositor_interface, FCompositorVersion));
  } else if (i == wl_shm_interface.name && !FShm) {
    FShm = static_cast<wl_shm*>(wl_registry_bind(Registry, Name, &wl_shm_interface, 1));
    static const wl_shm_listener listener = {.format = OnShmFormat};
    wl_shm_add_listener(FShm, &listener, this);
  } else if (i == xdg_wm_base_interface.name && !FWmBase) {
    FWmBase = static_cast<xdg_wm_base*>(wl_registry_bind(Registry, Name, &xdg_wm_base_interface, 1));
    static const xdg_wm_base_listener listener = {.ping = OnPing};
    xdg_wm_base_add_listener(FWmBase, &listener, this);
  } else if (i == wl_output_interface.name) {
    auto o = std::make_unique<TOutput>();
    o->Host = this;
    o->Name = Name;
    o->Version = std::min<uint32_t>(Version, 4);
    o->Output = static_cast<wl_output*>(wl_registry_bind(Registry, Name, &wl_output_interface, o->Version));
    wl_output_add_listener(o->Output, &OutputListener, o.get());
    FOutputs.push_back(std::move(o));
  } else if (i == wl_seat_interface.name) {
    auto s = std::make_unique<TSeat>();
    s->Host = this;
    s->Name = Name;
    s->Version = std::min<uint32_t>(Version, 5);
    s->Seat = static_cast<wl_seat*>(wl_registry_bind(Registry, Name, &wl_seat_interface, s->Version));
    wl_seat_add_listener(s->Seat, &SeatListener, s.get());
    FSeats.push_back(std::move(s));
  }
}

void THost::OnGlobalRemove(void* Data, wl_registry*, uint32_t Name) {
  auto* h = static_cast<THost*>(Data);
  for (auto it = h->FOutputs.begin(); it != h->FOutputs.end(); ++it) {
    if ((*it)->Name != Name) continue;
    // The window forgets the output before it goes.
    if (h->FWindow) {
      TSaverSurface::OnLeave(h->FWindow.get(), nullptr, (*it)->Output);
    }
    h->FOutputs.erase(it);
    return;
  }
  std::erase_if(h->FSeats, [&](const std::unique_ptr<TSeat>& s) { return s->Name == Name; });
}

void THost::OnShmFormat(void* Data, wl_shm*, uint32_t Format) {
  if (Format == WL_SHM_FORMAT_RGB565) static_cast<THost*>(Data)->FRgb565 = true;
}

THost::~THost() {
  FWindow.reset();
  FOutputs.clear();
  FSeats.clear();
  if (FWmBase) xdg_wm_base_destroy(FWmBase);
  if (FShm) wl_shm_destroy(FShm);
  if (FCompositor) wl_compositor_destroy(FCompositor);
  if (FRegistry) wl_registry_destroy(FRegistry);
  if (FXkb) xkb_context_unref(FXkb);
  wl_display_flush(FDisplay);
}

bool THost::Setup(std::string& Error) {
  FXkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  FRegistry = wl_display_get_registry(FDisplay);
  static const wl_registry_listener listener = {.global = OnGlobal, .global_remove = OnGlobalRemove};
  wl_registry_add_listener(FRegistry, &listener, this);
  // The globals, then what they describe (formats, outputs, seats).
  if (!Roundtrip() || !Roundtrip()) {
    if (!THostSignals::Asked()) Error = "the compositor closed the connection";
    return false;
  }
  if (!FCompositor || !FShm || !FWmBase) {
    Error = std::string("the compositor lacks ") +
            (!FCompositor ? "wl_compositor" : !FShm ? "wl_shm" : "xdg_wm_base (xdg-shell)");
    return false;
  }
  if (FOptions.Depth == 16 && FRgb565) {
    FFormat = TMemoryFormat::RGB565();
    FShmFormat = WL_SHM_FORMAT_RGB565;
  } else {
    if (FOptions.Depth == 16)
      std::fprintf(stderr, "%s: the compositor offers no RGB565 buffers; drawing in 32 bits\n",
                   FProgram.Name.c_str());
    FFormat = TMemoryFormat::RGB32();
    FShmFormat = WL_SHM_FORMAT_XRGB8888;
  }
  FSeed = FOptions.Seed ? *FOptions.Seed : HostClockSeed();
  FReady = true;
  if (SaverMode()) {
    for (auto& o : FOutputs)
      if (o->Done) SurfaceFor(*o);
  } else {
    FWindow = std::make_unique<TSaverSurface>(*this, nullptr);
  }
  return true;
}

int64_t THost::Timeout() const {
  const int64_t now = HostNowUs();
  int64_t wait = -1;
  auto take = [&](const TSaverSurface* s) {
    if (!s) return;
    const int64_t d = s->Due(now);
    if (d >= 0 && (wait < 0 || d < wait)) wait = d;
  };
  take(FWindow.get());
  for (const auto& o : FOutputs) take(o->Surface.get());
  return wait;
}

// The answers to a frame (the release of the buffer before, the frame
// callback) come a few milliseconds apart, well before the next tick: left
// in the socket until the tick, they are read at one wake-up instead of
// three. Input waits as long at most, a few tens of milliseconds.
int64_t THost::Quiet() const {
  constexpr int64_t Longest = 40000;
  const int64_t now = HostNowUs();
  int64_t quiet = INT64_MAX;
  auto take = [&](const TSaverSurface* s) {
    if (!s) return;
    const int64_t q = s->Quiet(now);
    quiet = q < 0 || quiet < 0 ? -1 : std::min(quiet, q);
  };
  take(FWindow.get());
  for (const auto& o : FOutputs) take(o->Surface.get());
  if (quiet < 0 || quiet == INT64_MAX) return 0;
  return std::min(quiet, Longest);
}

void THost::DrawDue() {
  const int64_t now = HostNowUs();
  auto draw = [&](TSaverSurface* s) {
    if (s && s->Due(now) == 0) s->Draw(now);
  };
  draw(FWindow.get());
  for (const auto& o : FOutputs) draw(o->Surface.get());
}

int THost::Lost() {
  const int code = wl_display_get_error(FDisplay);
  if (code == EPROTO) {
    const wl_interface* interface = nullptr;
    uint32_t id = 0;
    const uint32_t error = wl_display_get_protocol_error(FDisplay, &interface, &id);
    std::fprintf(stderr, "%s: protocol error %u on %s@%u\n", FProgram.Name.c_str(), error,
                 interface ? interface->name : "an object", id);
  } else {
    std::fprintf(stderr, "%s: lost the connection to the compositor%s%s\n", FProgram.Name.c_str(), code ? ": " : "",
                 code ? std::strerror(code) : "");
  }
  return 1;
}

// What wl_display_roundtrip does, but waiting as the loop waits: a stop
// signal ends the wait, however long the compositor stays silent. False when
// the connection is lost or the signal came first.
bool THost::Roundtrip() {
  const int fd = wl_display_get_fd(FDisplay);
  bool done = false;
  wl_callback* sync = wl_display_sync(FDisplay);
  static const wl_callback_listener listener = {
      .done = [](void* Data, wl_callback*, uint32_t) { *static_cast<bool*>(Data) = true; }};
  wl_callback_add_listener(sync, &listener, &done);
  bool ok = true;
  while (ok && !done && !THostSignals::Asked()) {
    while (ok && wl_display_prepare_read(FDisplay) != 0) ok = wl_display_dispatch_pending(FDisplay) >= 0;
    if (!ok || done) {
      if (ok) wl_display_cancel_read(FDisplay);
      break;
    }
    short events = POLLIN;
    if (wl_display_flush(FDisplay) < 0) {
      if (errno != EAGAIN) {
        wl_display_cancel_read(FDisplay);
        ok = false;
        break;
      }
      events |= POLLOUT;
    }
    pollfd p{fd, events, 0};
    const int n = ppoll(&p, 1, nullptr, &FWaiting);
    const bool interrupted = n < 0 && errno == EINTR;
    if (n > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP))) {
      ok = wl_display_read_events(FDisplay) >= 0;
    } else {
      wl_display_cancel_read(FDisplay);
      ok = n >= 0 || interrupted;
    }
    ok = ok && wl_display_dispatch_pending(FDisplay) >= 0;
  }
  wl_callback_destroy(sync);
  return ok && done;
}

int THost::Run() {
  const int fd = wl_display_get_fd(FDisplay);
  const sigset_t& waiting = FWaiting;
  while (!THostSignals::Asked() && !FEnded && FError.empty()) {
    DrawDue();
    if (FEnded || !FError.empty()) break;
    while (wl_display_prepare_read(FDisplay) != 0)
      if (wl_display_dispatch_pending(FDisplay) < 0) return Lost();
    if (FEnded || !FError.empty()) {
      wl_display_cancel_read(FDisplay);
      break;
    }
    short events = POLLIN;
    if (wl_display_flush(FDisplay) < 0) {
      if (errno != EAGAIN) {
        wl_display_cancel_read(FDisplay);
        return Lost();
      }
      events |= POLLOUT;  // the socket is full: wait until it takes more
    }
    if (const int64_t quiet = Quiet(); quiet > 0) {
      wl_display_cancel_read(FDisplay);
      const timespec q{static_cast<time_t>(quiet / 1000000), static_cast<long>(quiet % 1000000) * 1000};
      ppoll(nullptr, 0, &q, &waiting);
      continue;
    }
    const int64_t wait = Timeout();
    timespec t{};
    if (wait >= 0) t = timespec{static_cast<time_t>(wait / 1000000), static_cast<long>(wait % 1000000) * 1000};
    pollfd p{fd, events, 0};
    const int n = ppoll(&p, 1, wait >= 0 ? &t : nullptr, &waiting);
    if (n < 0 && errno != EINTR) {
      wl_display_cancel_read(FDisplay);
      return Lost();
    }
    if (n > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP))) {
      if (wl_display_read_events(FDisplay) < 0) return Lost();
    } else {
      wl_display_cancel_read(FDisplay);
    }
    if (wl_display_dispatch_pending(FDisplay) < 0) return Lost();
  }
  if (!FError.empty()) {
    std::fprintf(stderr, "%s: %s\n", FProgram.Name.c_str(), FError.c_str());
    return 1;
  }
  return FEnd;
}

}  // namespace

namespace {

// A descriptor number that is open: what WAYLAND_SOCKET must hold.
bool OpenDescriptor(const char* Text) {
  char* end = nullptr;
  errno = 0;
  const long fd = std::strtol(Text, &end, 10);
  return errno == 0 && end != Text && *end == 0 && fd >= 0 && fd <= INT_MAX && fcntl(static_cast<int>(fd), F_GETFD) != -1;
}

int RunConnected(const TWaylandOptions& Options, const THostProgram& Program, const sigset_t& Waiting) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  const char* socket = std::getenv("WAYLAND_SOCKET");
  if ((!name || !*name) && (!socket || !*socket)) {
    std::fprintf(stderr, "%s: no Wayland compositor: WAYLAND_DISPLAY is not set\n", Program.Name.c_str());
    return 1;
  }
  // The library takes WAYLAND_SOCKET first and says nothing of a bad one.
  if (socket && *socket && !OpenDescriptor(socket)) {
    std::fprintf(stderr, "%s: cannot connect to the Wayland compositor: WAYLAND_SOCKET '%s' is not an open "
                 "descriptor\n", Program.Name.c_str(), socket);
    return 1;
  }
  // One saver per user and display; a window is an ordinary program.
  TSaverInstance instance;
  if (!Options.Window || Options.Stop)
    if (const std::optional<int> status = instance.Start(Program.Name, Options.Stop)) return *status;
  errno = 0;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    const int e = errno;
    std::fprintf(stderr, "%s: cannot connect to the Wayland compositor '%s'%s%s\n", Program.Name.c_str(),
                 socket && *socket ? "WAYLAND_SOCKET" : name, e ? ": " : "", e ? std::strerror(e) : "");
    return 1;
  }
  struct TDisconnect {
    wl_display* D;
    ~TDisconnect() { wl_display_disconnect(D); }
  } disconnect{display};

  THost host(display, Options, Program, Waiting);
  std::string error;
  if (!host.Setup(error)) {
    if (error.empty()) return 1;  // stopped by a signal, which ends the program
    std::fprintf(stderr, "%s: %s\n", Program.Name.c_str(), error.c_str());
    return 1;
  }
  return host.Run();
}

}  // namespace

int RunWaylandHost(int argc, char** argv, const THostProgram& Program) {
  TWaylandOptions options;
  if (const std::optional<int> status = WaylandOptionTable(Program, options).Read(argc, argv)) return *status;
  // A silent compositor cannot hold the saver: every wait is a ppoll on the
  // connection that lets the signals in. The buffers and the connection are
  // let go before the end by the signal.
  THostSignals signals(THostSignals::TMode::InWaits);
  return signals.End(RunHostGuarded(Program, [&] { return RunConnected(options, Program, signals.Waiting()); }));
}
