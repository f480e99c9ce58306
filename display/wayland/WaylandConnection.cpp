/*
 * Runs libwayland's prepare, flush, poll, read and dispatch cycle by hand, so that the poll can
 * take a signal mask. Roundtrip repeats DispatchTurn until its sync callback has fired. ReportLost
 * asks the display for its error, so it must run before the display is disconnected.
 */
#include "display/wayland/WaylandConnection.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "display/HostRun.h"

bool DispatchTurn(wl_display* Display, const sigset_t& Waiting, const std::function<bool()>& Done,
                  const std::function<TWaylandTurn()>& Plan) {
  // Prepare fails while events are queued; emptying the queue first keeps the poll from sleeping
  // over an event already read. Once it succeeds, each way out must read or cancel.
  while (wl_display_prepare_read(Display) != 0)
    if (wl_display_dispatch_pending(Display) < 0) return false;
  if (Done()) {
    wl_display_cancel_read(Display);
    return true;
  }
  short events = POLLIN;
  if (wl_display_flush(Display) < 0) {
    if (errno != EAGAIN) {
      wl_display_cancel_read(Display);
      return false;
    }
    events |= POLLOUT;  // the socket is full: wait until it takes more
  }
  const TWaylandTurn turn = Plan();
  // Splits microseconds for ppoll: 1500000 gives 1 s and 500000000 ns.
  auto span = [](int64_t Us) {
    return timespec{static_cast<time_t>(Us / 1000000), static_cast<long>(Us % 1000000) * 1000};
  };
  if (turn.QuietUs > 0) {
    wl_display_cancel_read(Display);
    const timespec q = span(turn.QuietUs);
    ppoll(nullptr, 0, &q, &Waiting);
    return true;
  }
  const timespec t = span(turn.WaitUs >= 0 ? turn.WaitUs : 0);
  pollfd p{wl_display_get_fd(Display), events, 0};
  const int n = ppoll(&p, 1, turn.WaitUs >= 0 ? &t : nullptr, &Waiting);
  if (n < 0 && errno != EINTR) {
    wl_display_cancel_read(Display);
    return false;
  }
  // A timeout, a signal or POLLOUT alone leaves nothing to read, so the prepared read is
  // cancelled; the next turn flushes again.
  if (n > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP))) {
    if (wl_display_read_events(Display) < 0) return false;
  } else {
    wl_display_cancel_read(Display);
  }
  return wl_display_dispatch_pending(Display) >= 0;
}

bool Roundtrip(wl_display* Display, const sigset_t& Waiting) {
  bool done = false;
  wl_callback* sync = wl_display_sync(Display);
  static const wl_callback_listener listener = {
      .done = [](void* Data, wl_callback*, uint32_t) { *static_cast<bool*>(Data) = true; }};
  wl_callback_add_listener(sync, &listener, &done);
  bool ok = true;
  // A turn cut short by a signal still returns true, hence the separate test of Asked().
  while (ok && !done && !THostSignals::Asked())
    ok = DispatchTurn(Display, Waiting, [&] { return done; }, [] { return TWaylandTurn{}; });
  // Destroyed even if unanswered, as its listener data points at the local done.
  wl_callback_destroy(sync);
  return ok && done;
}

int ReportLost(wl_display* Display, const THostProgram& Program) {
  const int code = wl_display_get_error(Display);
  if (code == EPROTO) {
    const wl_interface* interface = nullptr;
    uint32_t id = 0;
    const uint32_t error = wl_display_get_protocol_error(Display, &interface, &id);
    std::fprintf(stderr, "%s: protocol error %u on %s@%u\n", Program.Name.c_str(), error,
                 interface ? interface->name : "an object", id);
  } else {
    std::fprintf(stderr, "%s: lost the connection to the compositor%s%s\n", Program.Name.c_str(), code ? ": " : "",
                 code ? std::strerror(code) : "");
  }
  return 1;
}
