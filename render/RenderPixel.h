// Pixel conversions over a frozen format, shared by the public pixel rules and
// the evaluator so that both follow the same arithmetic.
#pragma once

#include "render/RenderSurface.h"

namespace RenderPixel {

inline void SetHighByte(uint16_t& lane, uint32_t v) {
  lane = static_cast<uint16_t>((lane & 0x00FFu) | ((v & 0xFFu) << 8));
}

// Shift counts are taken modulo 32, as the processor does; only a filled
// palette (which no operation of the system makes) can give larger ones.
inline uint32_t Extract(const TRenderChannel& ch, uint32_t pixel) {
  return ((pixel & ch.Mask) >> (static_cast<uint32_t>(ch.Shift) & 31)) << (static_cast<uint32_t>(ch.Loss) & 31);
}

inline void Widen(uint8_t kind, const TRenderChannel* slots, const uint8_t (*palette)[4], uint32_t pixel,
                  TRenderChannels channels, const TRenderColor& def, TRenderColor& color) {
  if (kind == skIndexed) {
    if (!(channels & chsRGB).Empty()) {
      if (slots[0].Mask == 0) {
        for (int c = 0; c < 3; ++c) color.W[c] = def.W[c];
      } else {
        // The palette has 256 entries; wider index masks wrap inside it.
        const uint8_t* entry = palette[Extract(slots[0], pixel) & 0xFFu];
        for (int c = 0; c < 3; ++c) SetHighByte(color.W[c], entry[c]);
      }
    }
    if (channels.Has(chAlpha)) {
      if (slots[1].Mask == 0)
        color.W[3] = def.W[3];
      else
        SetHighByte(color.W[3], Extract(slots[1], pixel));
    }
    return;
  }
  for (int c = 0; c < 4; ++c) {
    if (!channels.Has(c)) continue;
    if (slots[c].Mask == 0)
      color.W[c] = def.W[c];
    else
      SetHighByte(color.W[c], Extract(slots[c], pixel));
  }
}

inline uint32_t Narrow(const TRenderChannel* slots, const TRenderColor& color, TRenderChannels channels) {
  uint32_t p = 0;
  for (int c = 0; c < 4; ++c) {
    if (!channels.Has(c)) continue;
    const TRenderChannel& ch = slots[c];
    const uint32_t v = color.W[c] >> 8;
    if (ch.Shift != 0)
      p |= (v << (static_cast<uint32_t>(ch.Shift) & 31)) & ch.Mask;
    else
      p |= (v >> (static_cast<uint32_t>(ch.Loss) & 31)) & ch.Mask;
  }
  return p;
}

// Bits + y * Pitch as address arithmetic (wrapping, as the processor forms it).
inline const uint8_t* Row(const uint8_t* bits, int32_t pitch, uint32_t y) {
  const uintptr_t offset = static_cast<uintptr_t>(y) * static_cast<uintptr_t>(static_cast<intptr_t>(pitch));
  return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(bits) + offset);
}

inline uint32_t Fetch(const uint8_t* bits, int32_t pitch, int32_t bitCount, uint32_t x, uint32_t y) {
  return ReadRowPixel(Row(bits, pitch, y), bitCount, x);
}

}  // namespace RenderPixel
