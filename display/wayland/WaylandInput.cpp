/*
 * Decides which key presses and pointer events end the run. The pointer's origin is set on entry
 * and stays put while it moves, so slow drift adds up until it exceeds Slack on either axis.
 */
#include "display/wayland/WaylandInput.h"

#include <linux/input-event-codes.h>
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
    // Motion without an earlier enter only sets the origin.
    return false;
  }
  return std::fabs(X - FX) > Slack || std::fabs(Y - FY) > Slack;
}

bool KeyEndsWindow(uint32_t Keysym) { return Keysym == XKB_KEY_q || Keysym == XKB_KEY_Q || Keysym == XKB_KEY_Escape; }

bool TInputRule::Key(bool Pressed, std::optional<uint32_t> Keysym, uint32_t Code) const {
  if (!Pressed) return false;
  if (FSaver) return true;
  // Without a keysym, the evdev key code decides.
  return Keysym ? KeyEndsWindow(*Keysym) : Code == KEY_Q || Code == KEY_ESC;
}

bool TInputRule::PointerEnter(bool Ours, double X, double Y) {
  // Only the saver's own surfaces count; another's enter leaves the origin.
  if (!Ours) return false;
  FWatch.Enter(X, Y);
  return FSaver;
}
