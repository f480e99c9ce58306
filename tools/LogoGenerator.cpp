// Draws the program's pictures: the 600 x 173 24-bit logo (a mosaic of small
// tiles spelling the name on pure black) as a .bmp file, and the 32 x 32
// 16-colour icon as an .ico file. The output is deterministic; the files in
// app/resources/ are made by this program.
//
//   tessaren_logo <logo.bmp> <icon.ico>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Graphics.h"

namespace {

// A row takes 600 * 3 = 1800 bytes, a multiple of four, so Logo can write bitmap rows without
// padding. A width that breaks this needs padding added there.
constexpr int kW = 600, kH = 173;

// 5 x 7 letter shapes, one string per row, '#' is a tile.
struct Glyph {
  char c;
  const char* rows[7];
};
const Glyph kGlyphs[] = {
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
};

// A letter missing from the table comes out as the first entry, 'T', without an error, so a new
// word needs its shapes added first.
const Glyph& GlyphFor(char c) {
  for (const auto& g : kGlyphs)
    if (g.c == c) return g;
  return kGlyphs[0];
}

struct Rgb {
  int r, g, b;
};

// Goes t of n steps from a to b: t = 0 gives a, t = n gives b, and n must not be zero. Division
// drops the fraction: 236 towards 255 by 1/3 is 236 + 19 / 3 = 242.
Rgb Mix(Rgb a, Rgb b, int t, int n) {
  return {a.r + (b.r - a.r) * t / n, a.g + (b.g - a.g) * t / n, a.b + (b.b - a.b) * t / n};
}

// Low byte first, whatever the byte order of the machine; bits above the sixteenth are dropped by
// the casts.
void PutLe16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void PutLe32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  PutLe16(v, x & 0xFFFF);
  PutLe16(v, x >> 16);
}

// Appends the 40-byte bitmap header shared by both pictures. A positive height means that rows
// follow from the bottom up, which is why both callers write their last row first.
void InfoHeader(std::vector<std::uint8_t>& v, int w, int h, int bits, std::uint32_t imageSize) {
  PutLe32(v, 40);
  PutLe32(v, static_cast<std::uint32_t>(w));
  PutLe32(v, static_cast<std::uint32_t>(h));
  PutLe16(v, 1);
  PutLe16(v, static_cast<std::uint32_t>(bits));
  PutLe32(v, 0);
  PutLe32(v, imageSize);
  PutLe32(v, 0);
  PutLe32(v, 0);
  PutLe32(v, 0);
  PutLe32(v, 0);
}

std::vector<std::uint8_t> Logo() {
  std::vector<Rgb> px(static_cast<std::size_t>(kW) * kH, Rgb{0, 0, 0});
  auto tile = [&](int x0, int y0, int size, Rgb c) {
    for (int y = y0; y < y0 + size; ++y)
      for (int x = x0; x < x0 + size; ++x) {
        // Clips the tile and keeps a one-pixel black frame round the picture; without this test a
        // tile beyond the edge would write outside px.
        if (x <= 0 || y <= 0 || x >= kW - 1 || y >= kH - 1) continue;
        // A lighter upper-left edge gives each tile a little relief.
        const bool edge = (x == x0 || y == y0);
        const bool shade = (x == x0 + size - 1 || y == y0 + size - 1);
        Rgb p = c;
        if (edge) p = Mix(c, {255, 255, 255}, 1, 3);
        // Tested after the light edge, so the upper right and lower left corner pixels, which
        // belong to both, end up dark.
        if (shade) p = Mix(c, {0, 0, 0}, 1, 3);
        px[static_cast<std::size_t>(y) * kW + x] = p;
      }
  };
  const std::string word = "TESSAREN";
  constexpr int cell = 12, size = 10;
  const int cols = static_cast<int>(word.size()) * 6 - 1;  // 47 cells
  // Centres the word: (600 - 47 * 12) / 2 = 18 pixels on the left.
  const int left = (kW - cols * cell) / 2;
  const int top = 36;
  const Rgb gold{236, 178, 52}, red{196, 70, 40}, blue{40, 110, 196}, teal{36, 170, 150};
  for (std::size_t i = 0; i < word.size(); ++i) {
    const Glyph& g = GlyphFor(word[i]);
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c) {
        if (g.rows[r][c] != '#') continue;
        // A letter is five columns and a gap, hence six per letter. The column counts through the
        // whole word, so the colour runs from gold to nearly red (46/47) without restarting at
        // each letter.
        const int cx = static_cast<int>(i) * 6 + c;
        Rgb col = Mix(gold, red, cx, cols);
        // The top row moves 6/24, a quarter, towards the pale tone, and the bottom row not at all.
        col = Mix(col, {255, 230, 160}, (6 - r), 24);
        tile(left + cx * cell, top + r * cell, size, col);
      }
  }
  // Bands of smaller tiles above and below the lettering, waving in colour.
  constexpr int bandCell = 8, bandSize = 6;
  const int bandCols = (cols * cell) / bandCell;
  for (int k = 0; k < bandCols; ++k) {
    // The phase climbs and falls as a triangle so that the colour never jumps to its start: 0 to
    // 15 is used as is, 16 to 31 is mirrored to 15 to 0. For k = 3 the phase is 21, giving 10/15
    // of the way to teal.
    const int phase = (k * 7) % 32;
    const Rgb c = Mix(blue, teal, phase < 16 ? phase : 31 - phase, 15);
    // Each band leaves out a different third of the positions, so their gaps do not line up.
    if (k % 3 != 1) tile(left + k * bandCell, top - 20, bandSize, c);
    if (k % 3 != 2) tile(left + k * bandCell, top + 7 * cell + 10, bandSize, c);
  }
  // Packed DIB: header, bottom row first, blue-green-red.
  std::vector<std::uint8_t> dib;
  InfoHeader(dib, kW, kH, 24, static_cast<std::uint32_t>(kW * 3 * kH));
  for (int y = kH - 1; y >= 0; --y)
    for (int x = 0; x < kW; ++x) {
      const Rgb& p = px[static_cast<std::size_t>(y) * kW + x];
      dib.push_back(static_cast<std::uint8_t>(p.b));
      dib.push_back(static_cast<std::uint8_t>(p.g));
      dib.push_back(static_cast<std::uint8_t>(p.r));
    }
  std::vector<std::uint8_t> bmp;
  bmp.push_back('B');
  bmp.push_back('M');
  PutLe32(bmp, static_cast<std::uint32_t>(14 + dib.size()));
  PutLe32(bmp, 0);
  // The pixels start after the 14-byte file header and the 40-byte bitmap header. The file size
  // above counts the file header too, as dib does not hold it.
  PutLe32(bmp, 14 + 40);
  bmp.insert(bmp.end(), dib.begin(), dib.end());
  return bmp;
}

std::vector<std::uint8_t> Icon() {
  const auto& pal = StandardColors16;
  // A diamond of 2 x 2 mosaic tiles in three colours with a yellow "T".
  std::array<std::array<int, 32>, 32> img{};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const int tx = x / 4, ty = y / 4;               // 8 x 8 tiles of 4 pixels
      const bool grout = (x % 4 == 3) || (y % 4 == 3);  // black joints
      // Twice the distance in tiles from the centre, which lies between tiles 3 and 4; doubling
      // keeps it whole. Tile (3, 1) gives 1 + 5 = 6 and takes colour 6; the four middle tiles give
      // 2 and take colour 9.
      const int d = std::abs(2 * tx - 7) + std::abs(2 * ty - 7);
      int c = 0;
      if (d <= 8 && !grout) c = (d <= 2) ? 9 : (d <= 5 ? 12 : 6);
      img[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = c;
    }
  // Drawn after the diamond, so the letter covers the black joints as well.
  for (int y = 9; y < 24; ++y)
    for (int x = 9; x < 23; ++x) {
      const bool bar = (y >= 9 && y < 12);
      const bool stem = (x >= 14 && x < 18);
      if (bar || stem) img[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = 11;
    }
  std::vector<std::uint8_t> xorBits, andBits;
  // Two pixels share a byte, the left one in the high half, so colours must stay within 0 to 15.
  // Rows of 16 colour bytes and 4 mask bytes are already multiples of four and need no padding.
  for (int y = 31; y >= 0; --y) {
    for (int x = 0; x < 32; x += 2)
      xorBits.push_back(static_cast<std::uint8_t>((img[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] << 4) |
                                                  img[static_cast<std::size_t>(y)][static_cast<std::size_t>(x) + 1]));
    for (int x = 0; x < 32; x += 8) andBits.push_back(0);  // fully opaque
  }
  std::vector<std::uint8_t> image;
  // An icon's header gives twice the height, 64 for 32 rows, because the mask is counted with the
  // colours. The size is 512 + 128 = 640 bytes.
  InfoHeader(image, 32, 64, 4, static_cast<std::uint32_t>(xorBits.size() + andBits.size()));
  for (std::uint32_t c : pal) PutLe32(image, c);  // blue, green, red, zero in memory
  image.insert(image.end(), xorBits.begin(), xorBits.end());
  image.insert(image.end(), andBits.begin(), andBits.end());
  std::vector<std::uint8_t> ico;
  PutLe16(ico, 0);
  PutLe16(ico, 1);
  PutLe16(ico, 1);
  ico.push_back(32);
  ico.push_back(32);
  ico.push_back(16);
  ico.push_back(0);
  PutLe16(ico, 1);
  PutLe16(ico, 4);
  PutLe32(ico, static_cast<std::uint32_t>(image.size()));
  // The image follows the 6-byte directory header and its single 16-byte entry.
  PutLe32(ico, 22);
  ico.insert(ico.end(), image.begin(), image.end());
  return ico;
}

// The file is closed even after a short write, and the close must succeed too, since buffered data
// may fail only then.
bool Write(const char* path, const std::vector<std::uint8_t>& data) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <logo.bmp> <icon.ico>\n", argv[0]);
    return 2;
  }
  // Stops at the first failure: if the logo cannot be written, the icon is not attempted.
  if (!Write(argv[1], Logo()) || !Write(argv[2], Icon())) {
    std::perror("write");
    return 1;
  }
  return 0;
}
