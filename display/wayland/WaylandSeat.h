// One seat of the compositor: its keyboard (with the keymap it sends), its
// pointer and its touch, each taken while the seat has it. Every event goes
// through the input rule (WaylandInput.h); the seat ends the run when the
// rule says so.
#pragma once

#include <cstdint>
#include <string>

#include "display/wayland/WaylandInput.h"

struct wl_keyboard;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_surface;
struct wl_touch;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

// What a seat asks of the saver around it.
class TSeatWatch {
 public:
  // A surface of the saver's is under the pointer.
  virtual bool Ours(wl_surface* Surface) const = 0;
  // The input ends the run.
  virtual void InputEnds() = 0;

 protected:
  ~TSeatWatch() = default;
};

class TSeat {
 public:
  // Binds the registry's global Name. Keymaps are compiled in Xkb (none
  // without one); ProgramName opens the seat's messages.
  TSeat(wl_registry* Registry, uint32_t Name, uint32_t Version, bool SaverMode, xkb_context* Xkb,
        const std::string& ProgramName, TSeatWatch& Watch);
  ~TSeat();
  TSeat(const TSeat&) = delete;
  TSeat& operator=(const TSeat&) = delete;

  uint32_t Name() const { return FName; }

 private:
  void Capabilities(uint32_t Caps);
  void Keymap(uint32_t Format, int32_t Fd, uint32_t Size);
  void DropKeymap();
  void DropKeyboard();
  void DropPointer();
  void DropTouch();
  void Ends(bool Ending) {
    if (Ending) FWatch.InputEnds();
  }

  TSeatWatch& FWatch;
  TInputRule FRule;
  xkb_context* FXkb;
  const std::string& FProgramName;
  uint32_t FName, FVersion;
  wl_seat* FSeat = nullptr;
  wl_keyboard* FKeyboard = nullptr;
  wl_pointer* FPointer = nullptr;
  wl_touch* FTouch = nullptr;
  xkb_keymap* FKeymap = nullptr;
  xkb_state* FState = nullptr;
};
