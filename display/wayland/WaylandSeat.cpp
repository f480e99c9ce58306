/*
 * Turns the events of one seat into calls on the input rule and tells the watch when the rule ends
 * the run. The seat's capabilities event decides which devices are held, and each device gets a
 * listener whose handlers find the seat again through their data pointer. The keyboard also brings
 * a keymap, from which key presses get their symbols. The keymap lives no longer than the
 * keyboard, and the devices are dropped before the seat.
 */
#include "display/wayland/WaylandSeat.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

// Listener tables name their handlers; events that a newer libwayland adds
// stay unset, as they are never sent at the versions bound here.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {
// A seat or one of its devices goes: released where the bound version has
// the request, destroyed otherwise.
template <typename T>
void Drop(T*& Object, bool CanRelease, void (*Release)(T*), void (*Destroy)(T*)) {
  if (Object) (CanRelease ? Release : Destroy)(Object);
  // Cleared so that a second drop does nothing and Capabilities sees that the device may be
  // fetched again.
  Object = nullptr;
}
}  // namespace

// Watch and ProgramName are kept as references, so both must outlive the seat. Xkb is borrowed
// too: the destructor does not release it.
TSeat::TSeat(wl_registry* Registry, uint32_t Name, uint32_t Version, bool SaverMode, xkb_context* Xkb,
             const std::string& ProgramName, TSeatWatch& Watch)
    : FWatch(Watch), FRule(SaverMode), FXkb(Xkb), FProgramName(ProgramName), FName(Name),
      FVersion(std::min<uint32_t>(Version, 5)) {
  static const wl_seat_listener listener = {
      .capabilities = [](void* Data, wl_seat*, uint32_t Caps) { static_cast<TSeat*>(Data)->Capabilities(Caps); },
      .name = [](void*, wl_seat*, const char*) {},
  };
  // Bound at 5 at most: a global at version 9 is bound at 5, and one at 3 stays at 3. The devices
  // inherit this version, which is why their drops test FVersion.
  FSeat = static_cast<wl_seat*>(wl_registry_bind(Registry, Name, &wl_seat_interface, FVersion));
  wl_seat_add_listener(FSeat, &listener, this);
}

TSeat::~TSeat() {
  DropKeyboard();
  DropPointer();
  DropTouch();
  Drop(FSeat, FVersion >= WL_SEAT_RELEASE_SINCE_VERSION, wl_seat_release, wl_seat_destroy);
}

// Caps is the whole set the seat has now, not a change to it. Each bit is compared with the device
// held, so a repeated event with the same bits neither fetches a device twice nor drops one. The
// listener tables are static because libwayland keeps the pointer to them.
void TSeat::Capabilities(uint32_t Caps) {
  static const wl_keyboard_listener keyboard = {
      .keymap = [](void* Data, wl_keyboard*, uint32_t Format, int32_t Fd,
                   uint32_t Size) { static_cast<TSeat*>(Data)->Keymap(Format, Fd, Size); },
      .enter = [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
      .leave = [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
      .key =
          [](void* Data, wl_keyboard*, uint32_t, uint32_t, uint32_t Key, uint32_t State) {
            auto* s = static_cast<TSeat*>(Data);
            const bool pressed = State == WL_KEYBOARD_KEY_STATE_PRESSED;
            std::optional<uint32_t> sym;
            // XKB keycodes lie 8 above the evdev codes that Wayland sends: Escape is 1 here and 9
            // there. Without a keymap the symbol stays empty and the rule has only the code to go
            // by.
            if (pressed && s->FState) sym = xkb_state_key_get_one_sym(s->FState, Key + 8);
            s->Ends(s->FRule.Key(pressed, sym, Key));
          },
      .modifiers =
          [](void* Data, wl_keyboard*, uint32_t, uint32_t Depressed, uint32_t Latched, uint32_t Locked,
             uint32_t Group) {
            auto* s = static_cast<TSeat*>(Data);
            // Keeps Shift, locks and layout group current in the state, so that the next press
            // gives the symbol the user means, such as Q for q with Shift.
            if (s->FState) xkb_state_update_mask(s->FState, Depressed, Latched, Locked, 0, 0, Group);
          },
      .repeat_info = [](void*, wl_keyboard*, int32_t, int32_t) {},
  };
  static const wl_pointer_listener pointer = {
      .enter =
          [](void* Data, wl_pointer* Pointer, uint32_t Serial, wl_surface* Surface, wl_fixed_t X, wl_fixed_t Y) {
            auto* s = static_cast<TSeat*>(Data);
            // A null surface hides the cursor. The request must carry the serial of this enter,
            // and it is made anew at each enter because the cursor image is undefined until the
            // client sets it.
            if (s->FRule.PointerEnter(s->FWatch.Ours(Surface), wl_fixed_to_double(X), wl_fixed_to_double(Y)))
              wl_pointer_set_cursor(Pointer, Serial, nullptr, 0, 0);
          },
      .leave = [](void* Data, wl_pointer*, uint32_t, wl_surface*) { static_cast<TSeat*>(Data)->FRule.PointerLeave(); },
      .motion =
          [](void* Data, wl_pointer*, uint32_t, wl_fixed_t X, wl_fixed_t Y) {
            auto* s = static_cast<TSeat*>(Data);
            s->Ends(s->FRule.PointerMotion(wl_fixed_to_double(X), wl_fixed_to_double(Y)));
          },
      .button =
          [](void* Data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t State) {
            auto* s = static_cast<TSeat*>(Data);
            s->Ends(s->FRule.Button(State == WL_POINTER_BUTTON_STATE_PRESSED));
          },
      .axis =
          [](void* Data, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {
            auto* s = static_cast<TSeat*>(Data);
            s->Ends(s->FRule.Scroll());
          },
      .frame = [](void*, wl_pointer*) {},
      .axis_source = [](void*, wl_pointer*, uint32_t) {},
      .axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {},
      .axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {},
  };
  static const wl_touch_listener touch = {
      .down =
          [](void* Data, wl_touch*, uint32_t, uint32_t, wl_surface*, int32_t, wl_fixed_t, wl_fixed_t) {
            auto* s = static_cast<TSeat*>(Data);
            s->Ends(s->FRule.TouchDown());
          },
      .up = [](void*, wl_touch*, uint32_t, uint32_t, int32_t) {},
      .motion = [](void*, wl_touch*, uint32_t, int32_t, wl_fixed_t, wl_fixed_t) {},
      .frame = [](void*, wl_touch*) {},
      .cancel = [](void*, wl_touch*) {},
  };
  if ((Caps & WL_SEAT_CAPABILITY_KEYBOARD) && !FKeyboard) {
    FKeyboard = wl_seat_get_keyboard(FSeat);
    wl_keyboard_add_listener(FKeyboard, &keyboard, this);
  } else if (!(Caps & WL_SEAT_CAPABILITY_KEYBOARD) && FKeyboard) {
    DropKeyboard();
  }
  if ((Caps & WL_SEAT_CAPABILITY_POINTER) && !FPointer) {
    FPointer = wl_seat_get_pointer(FSeat);
    wl_pointer_add_listener(FPointer, &pointer, this);
  } else if (!(Caps & WL_SEAT_CAPABILITY_POINTER) && FPointer) {
    DropPointer();
  }
  if ((Caps & WL_SEAT_CAPABILITY_TOUCH) && !FTouch) {
    FTouch = wl_seat_get_touch(FSeat);
    wl_touch_add_listener(FTouch, &touch, this);
  } else if (!(Caps & WL_SEAT_CAPABILITY_TOUCH) && FTouch) {
    DropTouch();
  }
}

// Takes over Fd and replaces the keymap held. When the new one is refused or does not compile,
// FKeymap and FState stay null and keys are judged by their code alone.
void TSeat::Keymap(uint32_t Format, int32_t Fd, uint32_t Size) {
  DropKeymap();
  // A size beyond the file would map pages that fault (SIGBUS) when read:
  // the keymap is taken only when the file holds all of it.
  struct stat st {};
  // The sign is checked before the cast, as a negative size would turn into a huge one. A claim of
  // 5000 bytes on a file of 4096 does not fit; a claim of 4096 does.
  const bool fits = fstat(Fd, &st) == 0 && st.st_size >= 0 && Size <= static_cast<uint64_t>(st.st_size);
  if (Format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && Size > 0 && !fits) {
    std::fprintf(stderr,
                 "%s: the compositor's keymap claims %u bytes, more than its file holds; keys are "
                 "taken without it\n",
                 FProgramName.c_str(), Size);
  } else if (Format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && Size > 0) {
    void* map = mmap(nullptr, Size, PROT_READ, MAP_PRIVATE, Fd, 0);
    if (map != MAP_FAILED) {
      // The text ends in a NUL within Size; a keymap without one is refused.
      const char* text = static_cast<const char*>(map);
      // The compile call reads up to the NUL without knowing Size, so the NUL must be found inside
      // the mapping first.
      if (FXkb && std::memchr(text, 0, Size))
        FKeymap = xkb_keymap_new_from_string(FXkb, text, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
      munmap(map, Size);
    }
  }
  // Reached on every path, taken or refused, since each keymap event hands over a new descriptor.
  close(Fd);
  if (FKeymap) FState = xkb_state_new(FKeymap);
}

void TSeat::DropKeymap() {
  if (FState) xkb_state_unref(FState);
  if (FKeymap) xkb_keymap_unref(FKeymap);
  FState = nullptr;
  FKeymap = nullptr;
}

void TSeat::DropKeyboard() {
  Drop(FKeyboard, FVersion >= WL_KEYBOARD_RELEASE_SINCE_VERSION, wl_keyboard_release, wl_keyboard_destroy);
  // The next keyboard sends its own keymap; the old one must not translate its keys.
  DropKeymap();
}

void TSeat::DropPointer() {
  Drop(FPointer, FVersion >= WL_POINTER_RELEASE_SINCE_VERSION, wl_pointer_release, wl_pointer_destroy);
  // A pointer that is taken away may send no leave, so the origin is forgotten here. Otherwise the
  // next pointer's first motion could be measured from the old position and count as a move.
  FRule.PointerLeave();
}

void TSeat::DropTouch() {
  Drop(FTouch, FVersion >= WL_TOUCH_RELEASE_SINCE_VERSION, wl_touch_release, wl_touch_destroy);
}
