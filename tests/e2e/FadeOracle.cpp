// Helper of the end-to-end tests, run under Wine beside the saver: tells whether a screenshot of the
// saver holds exactly one fade frame of the logo as the library draws it.
//
//   e2e_fade_oracle LOGO.bmp FORMAT SCREEN.raw WIDTH HEIGHT
//
// FORMAT is the screen's pixel format: x8r8g8b8 (4 bytes a pixel, the top
// byte ignored) or r5g6b5 (2 bytes a pixel); SCREEN.raw holds WIDTH x HEIGHT
// pixels in it, little-endian, top row first, rows without padding.
//
// The logo's place follows from the screenshot's non-black bounding box and
// the logo's own drawn bounding box; every opacity 1 .. 254 is tried. For
// each, the logo item of a picture collection over memory surfaces of the
// screen's format (the image list's way: transparent black, one pattern)
// draws into a black surface of the screen's size, and the result is compared
// with the screenshot pixel for pixel.
//
// Prints "box L T R B" (half-open, or "box none"), then "match A X Y" and
// exits with 0, or "nomatch" with the closest candidate and exits with 1.
// Exits with 2 on bad arguments or unreadable files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "display/DIB.h"
#include "surfaces/DirectDrawSurface.h"
#include "surfaces/MemorySurface.h"
#include "surfaces/PictureCollection.h"

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ReadFile(const char* Path, std::vector<uint8_t>& Out) {
  std::ifstream f(Path, std::ios::binary);
  if (!f) return false;
  Out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

struct TBox {
  int32_t L = 0, T = 0, R = 0, B = 0;
  bool Empty() const { return R <= L || B <= T; }
};

template <typename PixelAt>
TBox NonBlackBox(int32_t W, int32_t H, PixelAt At) {
  TBox b{W, H, 0, 0};
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (At(x, y) != 0) {
        if (x < b.L) b.L = x;
        if (y < b.T) b.T = y;
        if (x + 1 > b.R) b.R = x + 1;
        if (y + 1 > b.B) b.B = y + 1;
      }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s LOGO.bmp x8r8g8b8|r5g6b5 SCREEN.raw WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  TPictureGraphic logo;
  TDIB bitmap;
  if (!bitmap.LoadFromFile(argv[1]) || (logo = bitmap.Graphic()).Empty()) {
    std::fprintf(stderr, "cannot read the bitmap %s\n", argv[1]);
    return 2;
  }
  const std::string format = argv[2];
  TMemoryFormat fmt;
  uint32_t mask;
  if (format == "x8r8g8b8") {
    fmt = TMemoryFormat::RGB32();
    mask = 0xFFFFFF;
  } else if (format == "r5g6b5") {
    fmt = TMemoryFormat::RGB565();
    mask = 0xFFFF;
  } else {
    std::fprintf(stderr, "unknown format %s\n", argv[2]);
    return 2;
  }
  const int32_t W = std::atoi(argv[4]), H = std::atoi(argv[5]);
  const size_t bpp = size_t(fmt.BitCount / 8);
  std::vector<uint8_t> raw;
  if (W <= 0 || H <= 0 || !ReadFile(argv[3], raw) || raw.size() != size_t(W) * size_t(H) * bpp) {
    std::fprintf(stderr, "screen file %s is not %d x %d pixels of %s\n", argv[3], W, H, argv[2]);
    return 2;
  }
  auto screen = [&](int32_t x, int32_t y) {
    const uint8_t* p = &raw[(size_t(y) * size_t(W) + size_t(x)) * bpp];
    return (bpp == 4 ? Le32(p) : uint32_t(p[0] | p[1] << 8)) & mask;
  };

  // The image list's logo item over surfaces of the screen's format.
  TMemorySurfaceProvider provider(fmt);
  TPictureCollection list(&provider);
  TPictureCollectionItem& item = list.Add();
  item.Name = L"logo";
  item.Transparent = true;
  item.SetTransparentColor(clBlack);
  item.Picture = logo;
  list.DoInitialize();
  list.DoRestore();
  const int32_t lw = item.Width(), lh = item.Height();

  const TBox box = NonBlackBox(W, H, screen);
  if (box.Empty()) {
    std::printf("box none\nnomatch: the screen is black\n");
    return 1;
  }
  std::printf("box %d %d %d %d\n", box.L, box.T, box.R, box.B);

  TDirectDrawSurface alone, dest;
  alone.Attach(std::make_unique<TMemorySurface>(lw, lh, fmt));
  dest.Attach(std::make_unique<TMemorySurface>(W, H, fmt));
  auto* aloneMem = static_cast<TMemorySurface*>(alone.IDDSurface());
  auto* destMem = static_cast<TMemorySurface*>(dest.IDDSurface());

  struct {
    int32_t Alpha = 0, X = 0, Y = 0;
    long Diffs = -1;
    int32_t FirstX = 0, FirstY = 0;
    uint32_t Got = 0, Want = 0;
  } best;
  for (int32_t alpha = 1; alpha <= 254; ++alpha) {
    // Where the drawn pixels start inside the logo at this opacity.
    alone.Fill(0);
    item.DrawBlended(&alone, TRect{0, 0, lw, lh}, 0, alpha);
    const TBox own = NonBlackBox(lw, lh, [&](int32_t x, int32_t y) { return aloneMem->RawPixel(x, y) & mask; });
    if (own.Empty() || own.R - own.L != box.R - box.L || own.B - own.T != box.B - box.T) continue;
    const int32_t X = box.L - own.L, Y = box.T - own.T;
    if (X < 0 || Y < 0 || X + lw > W || Y + lh > H) continue;
    dest.Fill(0);
    item.DrawBlended(&dest, TRect{X, Y, X + lw, Y + lh}, 0, alpha);
    long diffs = 0;
    int32_t fx = 0, fy = 0;
    uint32_t got = 0, want = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const uint32_t s = screen(x, y), m = destMem->RawPixel(x, y) & mask;
        if (s != m && diffs++ == 0) fx = x, fy = y, got = s, want = m;
      }
    if (diffs == 0) {
      std::printf("match %d %d %d\n", alpha, X, Y);
      return 0;
    }
    if (best.Diffs < 0 || diffs < best.Diffs) best = {alpha, X, Y, diffs, fx, fy, got, want};
  }
  if (best.Diffs < 0)
    std::printf("nomatch: no opacity gives a logo of the box's size\n");
  else
    std::printf("nomatch: closest opacity %d at %d, %d differs in %ld pixels, first at %d, %d: screen %06x, library %06x\n",
                best.Alpha, best.X, best.Y, best.Diffs, best.FirstX, best.FirstY, best.Got, best.Want);
  return 1;
}
