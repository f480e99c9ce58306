/*
 * Paints the rate that the base class counts into a 16 or 32 bit buffer. Draw takes its place from
 * Box, blacks it out, formats the text and sets the glyphs' dots through Put. It returns the box
 * painted, or an empty one when the buffer is too small or the pixel size is another, and then no
 * pixel is touched.
 */
#include "display/wayland/FpsOverlay.h"

#include <cstdio>
#include <cstring>

#include "surfaces/DirtyRegions.h"

namespace {

// A cell is five columns and a blank one, doubled: 12 pixels. The box is 10 * 12 + 4 = 124 wide
// and (7 + 4) * 2 = 22 high.
constexpr int32_t Left = 4, Top = 4, Zoom = 2, Cell = 6 * Zoom, Rows = 7, Chars = 10;
constexpr int32_t BoxW = Chars * Cell + 2 * Zoom, BoxH = (Rows + 4) * Zoom;

// Five columns by seven rows, top row first, the leftmost column in bit 4.
struct TGlyph {
  char C;
  uint8_t Row[Rows];
};
constexpr TGlyph Font[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'p', {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10}}, {'s', {0x00, 0x00, 0x0F, 0x10, 0x0E, 0x01, 0x1E}},
};

const TGlyph* GlyphOf(char C) {
  for (const TGlyph& g : Font)
    if (g.C == C) return &g;
  return nullptr;  // a space
}

void Put(uint8_t* Bits, int32_t Pitch, int32_t BytesPerPixel, int32_t X, int32_t Y, uint32_t Pixel) {
  uint8_t* p = Bits + static_cast<ptrdiff_t>(Y) * Pitch + static_cast<ptrdiff_t>(X) * BytesPerPixel;
  if (BytesPerPixel == 4) {
    std::memcpy(p, &Pixel, 4);
  } else {
    const auto v = static_cast<uint16_t>(Pixel);
    std::memcpy(p, &v, 2);
  }
}

}  // namespace

TRect TFpsOverlay::Box(int32_t W, int32_t H) {
  // So a buffer needs at least 128 x 26 pixels.
  if (W < Left + BoxW || H < Top + BoxH) return TRect{};
  return TRect{Left, Top, Left + BoxW, Top + BoxH};
}

TRect TFpsOverlay::Draw(uint8_t* Bits, int32_t Pitch, int32_t W, int32_t H, int32_t BytesPerPixel,
                        uint32_t White) const {
  const TRect box = Box(W, H);
  if (RectEmpty(box) || (BytesPerPixel != 2 && BytesPerPixel != 4)) return TRect{};
  // Clearing first removes the digits of an earlier frame.
  for (int32_t y = box.Top; y < box.Bottom; ++y)
    for (int32_t x = box.Left; x < box.Right; ++x) Put(Bits, Pitch, BytesPerPixel, x, y, 0);
  char text[Chars + 8];
  // The cap keeps the number within six characters; with " fps" that makes ten, which is Chars.
  std::snprintf(text, sizeof text, "%6.1f fps", Rate() > 9999.9 ? 9999.9 : Rate());
  for (int32_t i = 0; i < Chars && text[i]; ++i) {
    const TGlyph* g = GlyphOf(text[i]);
    if (!g) continue;
    // Character 1 starts at x = 4 + 2 + 12 = 18, y = 4 + 4 = 8.
    for (int32_t row = 0; row < Rows; ++row)
      for (int32_t col = 0; col < 5; ++col) {
        // Column 0 tests bit 4: 0x0C lights columns 1 and 2.
        if (!(g->Row[row] >> (4 - col) & 1)) continue;
        for (int32_t dy = 0; dy < Zoom; ++dy)
          for (int32_t dx = 0; dx < Zoom; ++dx)
            Put(Bits, Pitch, BytesPerPixel, box.Left + Zoom + i * Cell + col * Zoom + dx,
                box.Top + 2 * Zoom + row * Zoom + dy, White);
      }
  }
  return box;
}
