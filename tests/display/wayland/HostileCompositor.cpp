// wayland-hostile-compositor: a compositor of just enough Wayland (compositor,
// shm, xdg_wm_base, outputs, a seat with a keyboard) to send a client what a
// broken or hostile one sends: huge configures and modes, scales that leave
// no area or overflow, a keymap that claims more than its file, silence.
// It runs one client over a socket pair (WAYLAND_SOCKET), so that it needs
// no runtime folder and no other compositor.
//
//   wayland-hostile-compositor CASE [--limit KIB] -- PROGRAM [ARGS...]
//
// --limit runs the client under that address-space limit (as ulimit -v),
// the compositor itself without one.
//
// Standard output, one line each: "pid N" once the client runs; "request"
// when the first request arrives (silent case); "buffer OUTPUT WxH" for each
// buffer the client commits on a fullscreen surface; "exit N" or "signal N"
// when the client ends, which ends the compositor. Once a surface on an
// output marked "good" has a buffer, a key press is sent: a saver ends on
// it.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-server.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "xdg-shell-server-protocol.h"

namespace {

struct TOutputDesc {
  std::string Name;
  int32_t ModeW, ModeH, Scale;
  int32_t ConfigureW, ConfigureH;  // the fullscreen configure's size (0x0: the client's choice)
  bool Good;                       // its buffer is what the test waits for
};

struct TCase {
  const char* Name;
  std::vector<TOutputDesc> Outputs;
  uint32_t KeymapClaim = 0;  // a keymap of 4 KiB sent with this size (0: the real size)
  bool Silent = false;
};

constexpr int32_t Huge = 2144408873, HugeH = 1075281416;

const TCase Cases[] = {
    {"huge-configure", {{"BAD-1", 640, 480, 1, Huge, HugeH, false}, {"GOOD-1", 320, 240, 1, 0, 0, true}}},
    {"huge-mode", {{"BAD-1", Huge, HugeH, 1, 0, 0, false}, {"GOOD-1", 320, 240, 1, 0, 0, true}}},
    {"huge-scale", {{"BAD-1", 640, 480, 1 << 30, 1000, 1000, false}, {"GOOD-1", 320, 240, 1, 0, 0, true}}},
    {"no-area-at-scale", {{"BAD-1", 1, 1, 2, 0, 0, false}, {"GOOD-1", 320, 240, 1, 0, 0, true}}},
    {"pool-too-large", {{"BAD-1", 16384, 16384, 1, 0, 0, false}, {"GOOD-1", 320, 240, 1, 0, 0, true}}},
    {"only-bad-outputs", {{"BAD-1", 1, 1, 2, 0, 0, false}, {"BAD-2", 16384, 16384, 1, 0, 0, false}}},
    {"keymap-beyond-file", {{"GOOD-1", 320, 240, 1, 0, 0, true}}, 1 << 20},
    {"plain", {{"GOOD-1", 320, 240, 1, 0, 0, true}}},
    {"silent", {}, 0, true},
};

struct TSurface;

struct TState {
  const TCase* Case = nullptr;
  wl_display* Display = nullptr;
  std::vector<std::pair<wl_resource*, const TOutputDesc*>> OutputResources;
  std::vector<wl_resource*> Keyboards;
  uint32_t Serial = 1;
  bool KeySent = false;
};
TState G;

struct TSurface {
  wl_resource* Surface = nullptr;
  wl_resource* Toplevel = nullptr;
  wl_resource* XdgSurface = nullptr;
  wl_resource* Pending = nullptr;  // the buffer attached for the next commit
  const TOutputDesc* Output = nullptr;
  bool Configured = false;
};

void Say(const std::string& Line) {
  std::printf("%s\n", Line.c_str());
  std::fflush(stdout);
}

const TOutputDesc* OutputOf(wl_resource* Resource) {
  for (const auto& [r, d] : G.OutputResources)
    if (r == Resource) return d;
  return nullptr;
}

void SendKey() {
  if (G.KeySent) return;
  for (wl_resource* k : G.Keyboards) {
    wl_keyboard_send_key(k, G.Serial++, 0, 30 /* KEY_A */, WL_KEYBOARD_KEY_STATE_PRESSED);
    G.KeySent = true;
  }
}

// A keymap file of 4 KiB without a NUL: a client that reads past it (as far
// as the claimed size) faults.
void SendKeymap(wl_resource* Keyboard) {
  const int fd = memfd_create("hostile-keymap", MFD_CLOEXEC);
  std::string text(4096, 'x');
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return;
  const uint32_t size = G.Case->KeymapClaim ? G.Case->KeymapClaim : static_cast<uint32_t>(text.size());
  wl_keyboard_send_keymap(Keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
  close(fd);
}

int Dispatch(const void*, void* Target, uint32_t Opcode, const wl_message* Message, wl_argument* Args);

wl_resource* Make(wl_client* Client, const wl_interface* Interface, uint32_t Version, uint32_t Id, void* Data) {
  wl_resource* r = wl_resource_create(Client, Interface, static_cast<int>(Version), Id);
  if (!r) {
    wl_client_post_no_memory(Client);
    return nullptr;
  }
  wl_resource_set_dispatcher(r, Dispatch, nullptr, Data, nullptr);
  return r;
}

void Commit(TSurface& S) {
  if (S.Toplevel && !S.Configured) {
    S.Configured = true;
    wl_array states;
    wl_array_init(&states);
    *static_cast<uint32_t*>(wl_array_add(&states, sizeof(uint32_t))) = XDG_TOPLEVEL_STATE_FULLSCREEN;
    const int32_t w = S.Output ? S.Output->ConfigureW : 0, h = S.Output ? S.Output->ConfigureH : 0;
    xdg_toplevel_send_configure(S.Toplevel, w, h, &states);
    wl_array_release(&states);
    xdg_surface_send_configure(S.XdgSurface, G.Serial++);
    return;
  }
  if (!S.Pending) return;
  if (wl_shm_buffer* b = wl_shm_buffer_get(S.Pending)) {
    Say("buffer " + (S.Output ? S.Output->Name : std::string("none")) + " " +
        std::to_string(wl_shm_buffer_get_width(b)) + "x" + std::to_string(wl_shm_buffer_get_height(b)));
    if (S.Output && S.Output->Good) SendKey();
  }
  S.Pending = nullptr;
}

// One dispatcher for every object, by the requests' names: destructors
// destroy, the few requests that matter are handled, all others are taken
// and ignored.
int Dispatch(const void*, void* Target, uint32_t, const wl_message* Message, wl_argument* Args) {
  auto* r = static_cast<wl_resource*>(Target);
  wl_client* client = wl_resource_get_client(r);
  const uint32_t version = static_cast<uint32_t>(wl_resource_get_version(r));
  const std::string_view interface = wl_resource_get_class(r), name = Message->name;
  if (name == "destroy" || name == "release") {
    if (interface == "wl_surface") delete static_cast<TSurface*>(wl_resource_get_user_data(r));
    std::erase(G.Keyboards, r);
    wl_resource_destroy(r);
    return 0;
  }
  if (interface == "wl_compositor") {
    if (name == "create_surface") {
      auto* s = new TSurface;
      s->Surface = Make(client, &wl_surface_interface, version, Args[0].n, s);
    } else if (name == "create_region") {
      Make(client, &wl_region_interface, version, Args[0].n, nullptr);
    }
  } else if (interface == "wl_surface") {
    auto* s = static_cast<TSurface*>(wl_resource_get_user_data(r));
    if (name == "attach") s->Pending = static_cast<wl_resource*>(static_cast<void*>(Args[0].o));
    if (name == "frame") Make(client, &wl_callback_interface, 1, Args[0].n, nullptr);
    if (name == "commit") Commit(*s);
  } else if (interface == "xdg_wm_base") {
    if (name == "get_xdg_surface") {
      auto* s = static_cast<TSurface*>(wl_resource_get_user_data(static_cast<wl_resource*>(
          static_cast<void*>(Args[1].o))));
      s->XdgSurface = Make(client, &xdg_surface_interface, version, Args[0].n, s);
    } else if (name == "create_positioner") {
      Make(client, &xdg_positioner_interface, version, Args[0].n, nullptr);
    }
  } else if (interface == "xdg_surface") {
    auto* s = static_cast<TSurface*>(wl_resource_get_user_data(r));
    if (name == "get_toplevel") s->Toplevel = Make(client, &xdg_toplevel_interface, version, Args[0].n, s);
  } else if (interface == "xdg_toplevel") {
    auto* s = static_cast<TSurface*>(wl_resource_get_user_data(r));
    if (name == "set_fullscreen" && Args[0].o)
      s->Output = OutputOf(static_cast<wl_resource*>(static_cast<void*>(Args[0].o)));
  } else if (interface == "wl_seat") {
    if (name == "get_keyboard") {
      wl_resource* k = Make(client, &wl_keyboard_interface, version, Args[0].n, nullptr);
      if (k) {
        G.Keyboards.push_back(k);
        SendKeymap(k);
      }
    } else if (name == "get_pointer") {
      Make(client, &wl_pointer_interface, version, Args[0].n, nullptr);
    } else if (name == "get_touch") {
      Make(client, &wl_touch_interface, version, Args[0].n, nullptr);
    }
  }
  return 0;
}

void BindCompositor(wl_client* Client, void*, uint32_t Version, uint32_t Id) {
  Make(Client, &wl_compositor_interface, Version, Id, nullptr);
}

void BindWmBase(wl_client* Client, void*, uint32_t Version, uint32_t Id) {
  Make(Client, &xdg_wm_base_interface, Version, Id, nullptr);
}

void BindOutput(wl_client* Client, void* Data, uint32_t Version, uint32_t Id) {
  const auto* d = static_cast<const TOutputDesc*>(Data);
  wl_resource* r = Make(Client, &wl_output_interface, Version, Id, nullptr);
  if (!r) return;
  G.OutputResources.emplace_back(r, d);
  wl_output_send_geometry(r, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "Tessaren", "hostile",
                          WL_OUTPUT_TRANSFORM_NORMAL);
  wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, d->ModeW, d->ModeH, 60000);
  if (Version >= WL_OUTPUT_SCALE_SINCE_VERSION) wl_output_send_scale(r, d->Scale);
  if (Version >= WL_OUTPUT_NAME_SINCE_VERSION) wl_output_send_name(r, d->Name.c_str());
  if (Version >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(r);
}

void BindSeat(wl_client* Client, void*, uint32_t Version, uint32_t Id) {
  wl_resource* r = Make(Client, &wl_seat_interface, Version, Id, nullptr);
  if (r) wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_KEYBOARD);
}

// The client's end as it sees it, or nothing once it has ended.
bool Reaped(pid_t Pid) {
  int status = 0;
  if (waitpid(Pid, &status, WNOHANG) != Pid) return false;
  Say(WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                          : "exit " + std::to_string(WEXITSTATUS(status)));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int program = 3;
  long limitKiB = 0;
  if (argc > 4 && std::string_view(argv[2]) == "--limit") {
    limitKiB = std::atol(argv[3]);
    program = 5;
  }
  if (argc <= program || std::string_view(argv[program - 1]) != "--") {
    std::fprintf(stderr, "usage: wayland-hostile-compositor CASE [--limit KIB] -- PROGRAM [ARGS...]\n");
    return 2;
  }
  for (const TCase& c : Cases)
    if (std::string_view(argv[1]) == c.Name) G.Case = &c;
  if (!G.Case) {
    std::fprintf(stderr, "wayland-hostile-compositor: no case '%s'\n", argv[1]);
    return 2;
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 1;
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    // The client's end stays open across exec, and is the only way in.
    fcntl(fds[1], F_SETFD, 0);
    setenv("WAYLAND_SOCKET", std::to_string(fds[1]).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    if (limitKiB > 0) {
      const rlimit limit{static_cast<rlim_t>(limitKiB) * 1024, static_cast<rlim_t>(limitKiB) * 1024};
      setrlimit(RLIMIT_AS, &limit);
    }
    execv(argv[program], argv + program);
    _exit(127);
  }
  close(fds[1]);
  Say("pid " + std::to_string(pid));

  if (G.Case->Silent) {
    // Takes the connection and never reads from it.
    bool told = false;
    while (!Reaped(pid)) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 20) > 0 && !told) {
        Say("request");
        told = true;
      }
    }
    return 0;
  }

  G.Display = wl_display_create();
  wl_display_init_shm(G.Display);
  wl_global_create(G.Display, &wl_compositor_interface, 4, nullptr, BindCompositor);
  wl_global_create(G.Display, &xdg_wm_base_interface, 1, nullptr, BindWmBase);
  wl_global_create(G.Display, &wl_seat_interface, 5, nullptr, BindSeat);
  for (const TOutputDesc& o : G.Case->Outputs)
    wl_global_create(G.Display, &wl_output_interface, 4, const_cast<TOutputDesc*>(&o), BindOutput);
  if (!wl_client_create(G.Display, fds[0])) return 1;
  wl_event_loop* loop = wl_display_get_event_loop(G.Display);
  while (!Reaped(pid)) {
    wl_event_loop_dispatch(loop, 20);
    wl_display_flush_clients(G.Display);
  }
  wl_display_destroy_clients(G.Display);
  wl_display_destroy(G.Display);
  return 0;
}
