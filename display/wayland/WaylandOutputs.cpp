/*
 * Gathers the compositor's events about one output and passes the result on when a batch of them
 * is complete. Mode, scale and name events only store what they carry; the done event runs
 * Describe, which settles the values and calls the watch. Later changes take the same path, so the
 * watch can be called many times for one output.
 */
#include "display/wayland/WaylandOutputs.h"

#include <wayland-client.h>

#include <algorithm>

// Listener tables name their handlers; events that a newer libwayland adds
// stay unset, as they are never sent at the versions bound here.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

TOutput::TOutput(wl_registry* Registry, uint32_t Name, uint32_t Version, TOutputWatch& Watch)
    : FWatch(Watch), FName(Name), FVersion(std::min<uint32_t>(Version, 4)) {
  static const wl_output_listener listener = {
      .geometry = [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                     int32_t) {},
      .mode =
          [](void* Data, wl_output*, uint32_t Flags, int32_t W, int32_t H, int32_t) {
            auto* o = static_cast<TOutput*>(Data);
            // An output may list several modes; only the one flagged as current counts.
            if (Flags & WL_OUTPUT_MODE_CURRENT) o->FModeW = W, o->FModeH = H;
          },
      .done = [](void* Data, wl_output*) { static_cast<TOutput*>(Data)->Describe(); },
      .scale = [](void* Data, wl_output*, int32_t Factor) { static_cast<TOutput*>(Data)->FPendingScale = Factor; },
      .name = [](void* Data, wl_output*, const char* Name) { static_cast<TOutput*>(Data)->FId = Name; },
      .description = [](void*, wl_output*, const char*) {},
  };
  FOutput = static_cast<wl_output*>(wl_registry_bind(Registry, Name, &wl_output_interface, FVersion));
  wl_output_add_listener(FOutput, &listener, this);
}

TOutput::~TOutput() {
  if (FVersion >= WL_OUTPUT_RELEASE_SINCE_VERSION)
    wl_output_release(FOutput);
  else
    wl_output_destroy(FOutput);
}

void TOutput::Describe() {
  const bool first = !FDone;
  FDone = true;
  // The name event came with version 4, so an older global numbered 7 is called output-7.
  if (FId.empty()) FId = "output-" + std::to_string(FName);
  const int32_t scale = std::max(FPendingScale, 1);
  // FScale starts at 1, so a first description at scale 2 reports both first and rescaled.
  const bool rescaled = scale != FScale;
  FScale = scale;
  FWatch.OutputDone(*this, first, rescaled);
}
