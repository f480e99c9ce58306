// What ends the Wayland saver, apart from the compositor: the rules of its
// input watch, without a compositor so that they can be tested alone.
//
// Saver mode ends on any key press, any button, a scroll, a touch, or a
// pointer that moves more than a few pixels. Like the Windows saver's input watch it
// ignores the first sign of the pointer: a surface that appears under a
// resting pointer gets an enter (and some compositors a motion) although
// nobody touched anything, so moves count from where the pointer was seen
// first on that surface. Window mode ends on q or Escape only.
#pragma once

#include <cstdint>

class TPointerWatch {
 public:
  // Farther than this (in surface pixels, either way) is a move.
  static constexpr double Slack = 3;

  // The pointer entered a surface at X, Y: moves count from there.
  void Enter(double X, double Y);
  // The pointer left: the next enter or motion sets the origin again.
  void Leave() { FSeen = false; }
  // The pointer is at X, Y of the surface it entered; true when that is a
  // move beyond the slack. A motion without an enter before it sets the
  // origin and is no move.
  bool Moved(double X, double Y);

 private:
  bool FSeen = false;
  double FX = 0, FY = 0;
};

// True for the keys that end window mode (q, Q, Escape), by keysym.
bool KeyEndsWindow(uint32_t Keysym);
