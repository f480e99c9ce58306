// The frame rate over the top left corner of a buffer (--fps): white text on
// an opaque black box of a fixed size, so that whatever it covers never
// needs restoring while it is shown. A small built-in font: no font files.
#pragma once

#include <cstdint>

#include "display/HostFrames.h"
#include "platform/Types.h"

// It counts the rate as every native host does, and draws it.
class TFpsOverlay : public THostFpsRate {
 public:
  // The box the overlay covers in a buffer of W x H (empty when it does not fit).
  static TRect Box(int32_t W, int32_t H);
  // Draws the rate into the buffer (pixel (0, 0) at Bits, BytesPerPixel 2
  // or 4, White the raw value of white) and returns its box.
  TRect Draw(uint8_t* Bits, int32_t Pitch, int32_t W, int32_t H, int32_t BytesPerPixel, uint32_t White) const;
};
