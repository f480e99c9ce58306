// What ends the Wayland saver, apart from the compositor: the whole rule of
// its input watch, without a compositor so that it can be tested alone. A
// seat hands each event of its keyboard, pointer and touch to it and ends
// the run when it says so.
//
// Saver mode ends on any key press, any button, a scroll, a touch, or a
// pointer that moves more than a few pixels; it hides the cursor over its
// surfaces. Like the Windows saver's input watch it ignores the first sign
// of the pointer: a surface that appears under a resting pointer gets an
// enter (and some compositors a motion) although nobody touched anything,
// so moves count from where the pointer was seen first on that surface.
// Window mode ends on q or Escape only, and keeps the pointer it is given.
#pragma once

#include <cstdint>
#include <optional>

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

// One seat's events; each answer is true when the event ends the run.
class TInputRule {
 public:
  explicit TInputRule(bool SaverMode) : FSaver(SaverMode) {}

  // A key went down or up: Keysym is its symbol where a keymap says it,
  // Code the evdev code (taken as the usual layout's without a keymap).
  bool Key(bool Pressed, std::optional<uint32_t> Keysym, uint32_t Code) const;
  // The pointer entered a surface, Ours when it is one of the saver's; the
  // answer is whether the cursor is to be hidden there.
  bool PointerEnter(bool Ours, double X, double Y);
  void PointerLeave() { FWatch.Leave(); }
  bool PointerMotion(double X, double Y) { return FWatch.Moved(X, Y) && FSaver; }
  bool Button(bool Pressed) const { return Pressed && FSaver; }
  bool Scroll() const { return FSaver; }
  bool TouchDown() const { return FSaver; }

 private:
  bool FSaver;
  TPointerWatch FWatch;
};
