// The waits on the compositor. Every wait is a ppoll on the connection with
// the host's signal mask, which lets SIGTERM and SIGINT in: a stop signal
// ends the wait however long the compositor stays silent.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>

#include "display/HostAnimation.h"

struct wl_display;

// How one turn waits, asked once the queue is flushed.
struct TWaylandTurn {
  // Above 0: sleep this long without reading, leaving what comes in the
  // socket for the next turn.
  int64_t QuietUs = 0;
  // Otherwise wait at most this long for the compositor (-1: no bound).
  int64_t WaitUs = -1;
};

// One turn: the events at hand dispatched, then (unless Done() says so) the
// queue flushed, the wait that Plan() asks for, and what came read and
// dispatched. False when the connection is lost.
bool DispatchTurn(wl_display* Display, const sigset_t& Waiting, const std::function<bool()>& Done,
                  const std::function<TWaylandTurn()>& Plan);
// What wl_display_roundtrip does, waiting as every wait does. False when
// the connection is lost or a stop signal came first.
bool Roundtrip(wl_display* Display, const sigset_t& Waiting);
// Why the connection is lost, on standard error; 1.
int ReportLost(wl_display* Display, const THostProgram& Program);
