/*
 * Converts framework colours to plain RGB, handing system colours to a replaceable resolver
 * function and reordering the bytes of ordinary ones.
 */
#include "platform/Graphics.h"

namespace {

// The standard values of the system colours this program names.
std::uint32_t StandardSystemColor(std::int32_t Index) {
  switch (Index) {
    case 5: return 0xFFFFFF;   // window
    case 15: return 0xC0C0C0;  // button face
    default: return 0x000000;
  }
}

TSystemColorResolver FSystemColorResolver = StandardSystemColor;

}  // namespace

void SetSystemColorResolver(TSystemColorResolver Resolver) {
  // A null Resolver puts the built-in table back, so the pointer can be called unchecked.
  FSystemColorResolver = Resolver ? Resolver : StandardSystemColor;
}

std::uint32_t ColorToPlainRGB(TColor Color) {
  const auto bgr = static_cast<std::uint32_t>(Color);
  if (Color & clSystemColor) return FSystemColorResolver(static_cast<std::int32_t>(bgr & 0xFF)) & 0xFFFFFFu;
  // Red 0x0000FF becomes 0xFF0000; green stays in place.
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}
