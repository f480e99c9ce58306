// The tests' pointer: a virtual pointer device on the compositor's first
// seat that does the steps given, a pause between each, so that a client has
// seen the device appear before it moves:
//   wayland-virtual-pointer STEP...   STEP: DX,DY (a relative move) or click
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

wl_seat* GSeat = nullptr;
zwlr_virtual_pointer_manager_v1* GManager = nullptr;

void OnGlobal(void*, wl_registry* Registry, uint32_t Name, const char* Interface, uint32_t) {
  // The null check on GSeat keeps the first seat announced. A later seat falls through to the
  // second comparison, fails it and is ignored. If no seat is announced, GSeat stays null and main
  // passes it on as it is.
  if (std::strcmp(Interface, wl_seat_interface.name) == 0 && !GSeat)
    GSeat = static_cast<wl_seat*>(wl_registry_bind(Registry, Name, &wl_seat_interface, 1));
  else if (std::strcmp(Interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    GManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(Registry, Name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

// Milliseconds for the event timestamps: 12 s and 345678901 ns give 12345. The cast keeps the low
// 32 bits, so the value wraps after about 49.7 days of clock time.
uint32_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

}  // namespace

int main(int argc, char** argv) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "wayland-virtual-pointer: no compositor\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  // Static because libwayland keeps the pointer to the listener and does not copy it.
  static const wl_registry_listener listener = {OnGlobal, OnGlobalRemove};
  wl_registry_add_listener(registry, &listener, nullptr);
  // The globals arrive as events: OnGlobal has run for each one present when this returns, so
  // GManager can be tested only afterwards.
  wl_display_roundtrip(display);
  if (!GManager) {
    std::fprintf(stderr, "wayland-virtual-pointer: the compositor has no virtual pointers\n");
    return 1;
  }
  zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(GManager, GSeat);
  wl_display_roundtrip(display);
  // The roundtrip proves only that the compositor has handled the request; other clients learn of
  // the device in their own time.
  usleep(300000);
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    if (step == "click") {
      // Press and release each get a frame of their own, so they arrive as two separate groups of
      // events.
      zwlr_virtual_pointer_v1_button(pointer, Now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
      zwlr_virtual_pointer_v1_frame(pointer);
      zwlr_virtual_pointer_v1_button(pointer, Now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else {
      double dx = 0, dy = 0;
      if (std::sscanf(step.c_str(), "%lf,%lf", &dx, &dy) != 2) {
        std::fprintf(stderr, "wayland-virtual-pointer: bad step '%s'\n", step.c_str());
        return 2;
      }
      // The protocol takes 24.8 fixed point: 40,25 is sent as 10240 and 6400.
      zwlr_virtual_pointer_v1_motion(pointer, Now(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
      zwlr_virtual_pointer_v1_frame(pointer);
    }
    // Requests wait in a client-side buffer. The roundtrip sends them, so the pause starts once
    // the compositor has handled the step.
    wl_display_roundtrip(display);
    usleep(300000);
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  zwlr_virtual_pointer_manager_v1_destroy(GManager);
  if (GSeat) wl_seat_destroy(GSeat);
  wl_registry_destroy(registry);
  // Sends the queued destroy requests before the connection closes.
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
