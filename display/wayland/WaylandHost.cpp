#include "display/wayland/WaylandHost.h"

#include <fcntl.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/HostClock.h"
#include "display/HostRun.h"
#include "display/wayland/SaverInstance.h"
#include "display/wayland/WaylandConnection.h"
#include "display/wayland/WaylandOptions.h"
#include "display/wayland/WaylandOutputs.h"
#include "display/wayland/WaylandSeat.h"
#include "display/wayland/WaylandSurface.h"
#include "xdg-shell-client-protocol.h"

// Listener tables name their handlers; events that a newer libwayland adds
// stay unset, as they are never sent at the versions bound here.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// The connection with its globals, the outputs and seats as they come and
// go, a surface on each output (or the one window), and the loop that draws
// what is due and waits on the compositor.
class THost final : public TOutputWatch, public TSeatWatch, public TSurfaceWatch {
 public:
  THost(wl_display* Display, const TWaylandOptions& Options, const THostProgram& Program, const sigset_t& Waiting)
      : FDisplay(Display), FOptions(Options), FProgram(Program), FWaiting(Waiting) {}
  ~THost();
  THost(const THost&) = delete;
  THost& operator=(const THost&) = delete;

  // Globals, format and the first surfaces; false with Error when the
  // compositor lacks what it needs, false without when a signal came first.
  bool Setup(std::string& Error);
  // The loop; the exit status.
  int Run();

 private:
  // An output and the surface that covers it; the surface goes first.
  struct TCover {
    std::unique_ptr<TOutput> Output;
    std::unique_ptr<TSaverSurface> Surface;
  };

  void OutputDone(TOutput& Output, bool First, bool Rescaled) override;
  bool Ours(wl_surface* Surface) const override;
  void InputEnds() override { End(0); }
  void SurfaceClosed() override { End(0); }
  // A surface cannot get buffers: a window ends the run; in saver mode that
  // output goes without, and the run ends only when no output is covered.
  void SurfaceFailed(const TOutput* Output, const std::string& Message) override;
  void OutOfMemory() override { Fail("not enough memory"); }
  int32_t ScaleOf(wl_output* Output) const override;

  bool SaverMode() const { return !FOptions.Window; }
  // The run ends with Code once the events at hand are handled.
  void End(int Code) {
    if (!FEnded) FEnd = Code;
    FEnded = true;
  }
  void Fail(const std::string& Message) {
    if (FError.empty()) FError = Message;
  }
  bool Over() const { return FEnded || !FError.empty(); }
  void Bind(wl_registry* Registry, uint32_t Name, const char* Interface, uint32_t Version);
  void Remove(uint32_t Name);
  void Cover(TCover& C);
  // Each surface in turn.
  template <typename F>
  void EachSurface(F&& Take) const {
    if (FWindow) Take(*FWindow);
    for (const auto& c : FCovers)
      if (c->Surface) Take(*c->Surface);
  }
  int64_t Timeout() const;
  int64_t Quiet() const;
  void DrawDue();

  wl_display* FDisplay;
  const TWaylandOptions& FOptions;
  const THostProgram& FProgram;
  const sigset_t& FWaiting;  // the signal mask of every wait
  wl_registry* FRegistry = nullptr;
  xkb_context* FXkb = nullptr;
  bool FRgb565 = false;
  TSurfaceKit FKit;
  std::vector<std::unique_ptr<TCover>> FCovers;
  std::vector<std::unique_ptr<TSeat>> FSeats;
  std::unique_ptr<TSaverSurface> FWindow;
  // Set once Setup has chosen format and seed. Until then OutputDone makes no surface, because the
  // surface would draw with neither.
  bool FReady = false;
  int FEnd = 0;
  bool FEnded = false;
  std::string FError;
};

THost::~THost() {
  FWindow.reset();
  FCovers.clear();
  FSeats.clear();
  if (FKit.WmBase) xdg_wm_base_destroy(FKit.WmBase);
  if (FKit.Shm) wl_shm_destroy(FKit.Shm);
  if (FKit.Compositor) wl_compositor_destroy(FKit.Compositor);
  if (FRegistry) wl_registry_destroy(FRegistry);
  if (FXkb) xkb_context_unref(FXkb);
  wl_display_flush(FDisplay);
}

void THost::OutputDone(TOutput& O, bool First, bool Rescaled) {
  const auto it = std::find_if(FCovers.begin(), FCovers.end(), [&](const auto& C) { return C->Output.get() == &O; });
  if (it == FCovers.end()) return;
  TCover* c = it->get();
  if (First && FReady && SaverMode()) {
    try {
      Cover(*c);
    } catch (const std::bad_alloc&) {
      OutOfMemory();  // no exception may pass libwayland's dispatch
    }
  }
  if (Rescaled) {
    if (c->Surface) c->Surface->Rescale();
    if (FWindow) FWindow->Rescale();
  }
}

void THost::Cover(TCover& C) {
  if (!C.Surface) C.Surface = std::make_unique<TSaverSurface>(FKit, *this, C.Output.get());
}

void THost::SurfaceFailed(const TOutput* Output, const std::string& Message) {
  if (!Output) {
    Fail(Message);
    return;
  }
  std::fprintf(stderr, "%s: output %s: %s; it stays uncovered\n", FProgram.Name.c_str(), Output->Id().c_str(),
               Message.c_str());
  for (const auto& c : FCovers)
    if (c->Surface && !c->Surface->Failed()) return;
  Fail("no output can be covered");
}

int32_t THost::ScaleOf(wl_output* Output) const {
  for (const auto& c : FCovers)
    if (c->Output->Output() == Output) return c->Output->Scale();
  return 1;
}

bool THost::Ours(wl_surface* Surface) const {
  bool ours = false;
  if (Surface) EachSurface([&](const TSaverSurface& S) { ours = ours || S.Surface() == Surface; });
  return ours;
}

void THost::Bind(wl_registry* Registry, uint32_t Name, const char* Interface, uint32_t Version) {
  const std::string_view i = Interface;
  if (i == wl_compositor_interface.name && !FKit.Compositor) {
    FKit.CompositorVersion = std::min<uint32_t>(Version, 4);
    FKit.Compositor = static_cast<wl_compositor*>(
        wl_registry_bind(Registry, Name, &wl_compositor_interface, FKit.CompositorVersion));
  } else if (i == wl_shm_interface.name && !FKit.Shm) {
    FKit.Shm = static_cast<wl_shm*>(wl_registry_bind(Registry, Name, &wl_shm_interface, 1));
    static const wl_shm_listener listener = {.format = [](void* Data, wl_shm*, uint32_t Format) {
      if (Format == WL_SHM_FORMAT_RGB565) static_cast<THost*>(Data)->FRgb565 = true;
    }};
    wl_shm_add_listener(FKit.Shm, &listener, this);
  } else if (i == xdg_wm_base_interface.name && !FKit.WmBase) {
    FKit.WmBase = static_cast<xdg_wm_base*>(wl_registry_bind(Registry, Name, &xdg_wm_base_interface, 1));
    static const xdg_wm_base_listener listener = {
        .ping = [](void*, xdg_wm_base* Base, uint32_t Serial) { xdg_wm_base_pong(Base, Serial); }};
    xdg_wm_base_add_listener(FKit.WmBase, &listener, this);
  } else if (i == wl_output_interface.name) {
    FCovers.push_back(std::make_unique<TCover>(TCover{std::make_unique<TOutput>(Registry, Name, Version, *this), nullptr}));
  } else if (i == wl_seat_interface.name) {
    FSeats.push_back(std::make_unique<TSeat>(Registry, Name, Version, SaverMode(), FXkb, FProgram.Name, *this));
  }
}

void THost::Remove(uint32_t Name) {
  for (auto it = FCovers.begin(); it != FCovers.end(); ++it) {
    if ((*it)->Output->Name() != Name) continue;
    // The window forgets the output before it goes.
    if (FWindow) FWindow->Forget((*it)->Output->Output());
    FCovers.erase(it);
    return;
  }
  std::erase_if(FSeats, [&](const std::unique_ptr<TSeat>& s) { return s->Name() == Name; });
}

bool THost::Setup(std::string& Error) {
  FXkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  FRegistry = wl_display_get_registry(FDisplay);
  static const wl_registry_listener listener = {
      .global =
          [](void* Data, wl_registry* Registry, uint32_t Name, const char* Interface, uint32_t Version) {
            auto* h = static_cast<THost*>(Data);
            try {
              h->Bind(Registry, Name, Interface, Version);
            } catch (const std::bad_alloc&) {
              h->OutOfMemory();  // no exception may pass libwayland's dispatch
            }
          },
      .global_remove = [](void* Data, wl_registry*, uint32_t Name) { static_cast<THost*>(Data)->Remove(Name); },
  };
  wl_registry_add_listener(FRegistry, &listener, this);
  // The globals, then what they describe (formats, outputs, seats).
  if (!Roundtrip(FDisplay, FWaiting) || !Roundtrip(FDisplay, FWaiting)) {
    if (!THostSignals::Asked()) Error = "the compositor closed the connection";
    return false;
  }
  if (!FKit.Compositor || !FKit.Shm || !FKit.WmBase) {
    Error = std::string("the compositor lacks ") +
            (!FKit.Compositor ? "wl_compositor" : !FKit.Shm ? "wl_shm" : "xdg_wm_base (xdg-shell)");
    return false;
  }
  if (FOptions.Depth == 16 && FRgb565) {
    FKit.Format = TMemoryFormat::RGB565();
    FKit.ShmFormat = WL_SHM_FORMAT_RGB565;
  } else {
    if (FOptions.Depth == 16)
      std::fprintf(stderr, "%s: the compositor offers no RGB565 buffers; drawing in 32 bits\n",
                   FProgram.Name.c_str());
    FKit.Format = TMemoryFormat::RGB32();
    FKit.ShmFormat = WL_SHM_FORMAT_XRGB8888;
  }
  FKit.Program = &FProgram;
  FKit.Options = &FOptions;
  FKit.Seed = FOptions.Seed ? *FOptions.Seed : HostClockSeed();
  FReady = true;
  if (SaverMode()) {
    for (const auto& c : FCovers)
      if (c->Output->Done()) Cover(*c);
  } else {
    FWindow = std::make_unique<TSaverSurface>(FKit, *this, nullptr);
  }
  return true;
}

int64_t THost::Timeout() const {
  const int64_t now = HostNowUs();
  int64_t wait = -1;
  EachSurface([&](const TSaverSurface& S) {
    const int64_t d = S.Due(now);
    if (d >= 0 && (wait < 0 || d < wait)) wait = d;
  });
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
  EachSurface([&](const TSaverSurface& S) {
    const int64_t q = S.Quiet(now);
    quiet = q < 0 || quiet < 0 ? -1 : std::min(quiet, q);
  });
  if (quiet < 0 || quiet == INT64_MAX) return 0;
  return std::min(quiet, Longest);
}

void THost::DrawDue() {
  const int64_t now = HostNowUs();
  EachSurface([&](TSaverSurface& S) {
    if (S.Due(now) == 0) S.Draw(now);
  });
}

int THost::Run() {
  while (!THostSignals::Asked() && !Over()) {
    DrawDue();
    if (Over()) break;
    if (!DispatchTurn(FDisplay, FWaiting, [this] { return Over(); },
                      [this] { return TWaylandTurn{Quiet(), Timeout()}; }))
      return ReportLost(FDisplay, FProgram);
  }
  if (!FError.empty()) return HostFail(FProgram, FError);
  return FEnd;
}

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
