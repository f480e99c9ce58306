/*
 * Judges pointer travel against a stored origin and matches the keysyms that close a window.
 */
#include "display/wayland/WaylandInput.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cmath>

void TPointerWatch::Enter(double X, double Y) {
  FSeen = true;
  FX = X;
  FY = Y;
}

bool TPointerWatch::Moved(double X, double Y) {
  if (!FSeen) {
    Enter(X, Y);
    return false;
  }
  // The origin stays put, so slow drift adds up: from 10, 13 is still no move, 13.5 is one.
  return std::fabs(X - FX) > Slack || std::fabs(Y - FY) > Slack;
}

bool KeyEndsWindow(uint32_t Keysym) { return Keysym == XKB_KEY_q || Keysym == XKB_KEY_Q || Keysym == XKB_KEY_Escape; }
