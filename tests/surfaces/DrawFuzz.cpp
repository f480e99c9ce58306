// A random run over the two blended draws, at the surface level (the
// surface wrapper's DrawBlended / DrawBlendedRotated over memory surfaces)
// and at the render level (RenderBlendedStretch / RenderBlendedRotated with
// every blend mode and every surface layout the machine reads and writes).
//
// Every surface lies in its own block of memory between two inaccessible
// guard pages, flush against one of them, so that any access beyond the
// surface's memory faults. Each draw runs twice from the same state: once
// with the machine's own backend (native code where there is some) and once
// on the portable evaluator, and the two destination blocks must agree byte
// for byte, row padding included. Then:
//   - the source is unchanged and no surface is left locked;
//   - only pixels inside the drawn box change, and row padding never does;
//   - nothing changes for Alpha <= 0 at the surface level, or for a blend
//     mode the machine does not know;
//   - a raw copy writes no texel from outside the source rectangle (those
//     texels carry a poison value).
//
// Usage:
//   draws_fuzz [seconds] [seed] [verbose]
//   draws_fuzz [--seconds S] [--draws N] [--seed S] [--only I] [--verbose]
// The run ends after N draws or S seconds, whichever comes first; without
// either it lasts 3 seconds. Draw I of a seed is the same on every build, so
// "--seed S --only I" replays one failing draw. Verbose lists the draws whose
// runs the run check dropped.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/DXRenderDraw.h"
#include "render/RenderDump.h"
#include "surfaces/DirectDrawSurface.h"
#include "surfaces/MemorySurface.h"
#include "tests/support/PixelBuffers.h"
#include "tests/support/RenderLevelLadder.h"
#include "tests/support/TestRandom.h"

namespace {

// ---------------------------------------------------------------------------
// Guarded memory

// ---------------------------------------------------------------------------
// Random numbers: one small generator, seeded per draw, the same on every build.

uint64_t DrawSeed(uint64_t master, uint64_t index) {
  TTestRandom r{master ^ (index * 0xD1B54A32D192ED03ull)};
  return r.Next();
}

// ---------------------------------------------------------------------------
// Formats

struct TFormat {
  bool Indexed = false;
  int32_t Bits = 32;
  uint32_t M[4] = {};  // RGB: red, green, blue, alpha mask; indexed: index and alpha mask

  uint32_t AlphaMask() const { return Indexed ? M[1] : M[3]; }
  uint32_t ValueMask() const { return Bits >= 32 ? 0xFFFFFFFFu : (1u << Bits) - 1u; }
  bool Same(const TFormat& o) const {
    return Indexed == o.Indexed && Bits == o.Bits && std::memcmp(M, o.M, sizeof M) == 0;
  }
  std::string Text() const {
    char b[96];
    if (Indexed)
      std::snprintf(b, sizeof b, "indexed %d [%X,%X]", Bits, M[0], M[1]);
    else
      std::snprintf(b, sizeof b, "rgb %d [%X,%X,%X,%X]", Bits, M[0], M[1], M[2], M[3]);
    return b;
  }
};

TFormat Rgb(int32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0) {
  TFormat f;
  f.Bits = bits;
  f.M[0] = r;
  f.M[1] = g;
  f.M[2] = b;
  f.M[3] = a;
  return f;
}

TFormat Idx(int32_t bits, uint32_t index, uint32_t alpha = 0) {
  TFormat f;
  f.Indexed = true;
  f.Bits = bits;
  f.M[0] = index;
  f.M[1] = alpha;
  return f;
}

// What memory surfaces can describe: indexed at 1, 2, 4 and 8 bits (the lock
// takes every bit as the index), and RGB without alpha in both channel orders.
const TFormat& SurfaceLevelFormat(TTestRandom& r, bool source) {
  static const TFormat dest[] = {
      Idx(8, 0xFF),
      Rgb(16, 0xF800, 0x07E0, 0x001F), Rgb(16, 0x7C00, 0x03E0, 0x001F), Rgb(16, 0x001F, 0x07E0, 0xF800),
      Rgb(16, 0x001F, 0x03E0, 0x7C00),
      Rgb(24, 0xFF0000, 0xFF00, 0xFF), Rgb(24, 0xFF, 0xFF00, 0xFF0000),
      Rgb(32, 0xFF0000, 0xFF00, 0xFF), Rgb(32, 0xFF, 0xFF00, 0xFF0000),
  };
  static const TFormat lowIndexed[] = {Idx(1, 0x1), Idx(2, 0x3), Idx(4, 0xF)};
  if (source && r.Chance(15)) return lowIndexed[r.Below(3)];
  return dest[r.Below(sizeof dest / sizeof dest[0])];
}

uint32_t MaskRun(int width, int pos) { return (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u)) << pos; }

// Channels in a random order, each a run of bits, some missing, sometimes
// with a gap, alpha sometimes.
TFormat RandomLayout(TTestRandom& r, int32_t bits) {
  TFormat f;
  f.Bits = bits;
  int order[4] = {0, 1, 2, 3};
  for (int i = 3; i > 0; --i) std::swap(order[i], order[r.Below(static_cast<uint32_t>(i + 1))]);
  const bool alpha = r.Chance(40);
  int pos = 0;
  for (const int c : order) {
    if ((c == 3 && !alpha) || r.Chance(8) || pos >= bits) continue;
    const int room = bits - pos;
    const int most = std::min(room, r.Chance(20) ? 12 : 8);
    const int width = 1 + static_cast<int>(r.Below(static_cast<uint32_t>(most)));
    f.M[c] = MaskRun(width, pos);
    pos += width + (r.Chance(15) ? 1 : 0);
  }
  return f;
}

// Everything the render level takes: named layouts with and without alpha
// in both channel orders, random layouts, and indexed formats with wide or
// shifted index masks and alpha masks.
TFormat RenderLevelFormat(TTestRandom& r, bool source) {
  static const TFormat rgb[] = {
      Rgb(8, 0xE0, 0x1C, 0x03),
      Rgb(16, 0xF800, 0x07E0, 0x001F),         Rgb(16, 0x7C00, 0x03E0, 0x001F),
      Rgb(16, 0x7C00, 0x03E0, 0x001F, 0x8000), Rgb(16, 0x0F00, 0x00F0, 0x000F, 0xF000),
      Rgb(16, 0x001F, 0x07E0, 0xF800),         Rgb(16, 0x001F, 0x03E0, 0x7C00, 0x8000),
      Rgb(24, 0xFF0000, 0xFF00, 0xFF),         Rgb(24, 0xFF, 0xFF00, 0xFF0000),
      Rgb(24, 0xFC0000, 0x3F000, 0xFC0, 0x3F),
      Rgb(32, 0xFF0000, 0xFF00, 0xFF),         Rgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u),
      Rgb(32, 0xFF, 0xFF00, 0xFF0000),         Rgb(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u),
      Rgb(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u), Rgb(32, 0xFF000000u, 0xFF0000, 0xFF00, 0xFF),
  };
  const uint32_t k = r.Below(100);
  if (source && k < 14) {
    const int32_t bits = 1 << r.Below(3);  // 1, 2, 4
    return Idx(bits, MaskRun(bits, 0));
  }
  if (k < 26) {
    if (source && r.Chance(30)) {
      // 16-bit indexed: index masks wider than 8 bits wrap inside the palette.
      static const uint32_t index[] = {0x00FF, 0x0FF0, 0x0FFF, 0xFFFF, 0x01FE};
      return Idx(16, index[r.Below(5)], r.Chance(60) ? 0xF000 : 0);
    }
    static const uint32_t index8[] = {0xFF, 0xFF, 0x0F, 0x3C, 0xF0};
    return Idx(8, index8[r.Below(5)], 0);
  }
  if (!source && k < 28) {
    // Depths the machine never writes: nothing may change, and nothing may be touched outside.
    const int32_t bits = 1 << r.Below(3);
    return Idx(bits, MaskRun(bits, 0));
  }
  if (k < 40) {
    static const int32_t depths[] = {8, 16, 24, 32};
    return RandomLayout(r, depths[r.Below(4)]);
  }
  return rgb[r.Below(sizeof rgb / sizeof rgb[0])];
}

TMemoryFormat ToMemoryFormat(const TFormat& f) {
  TMemoryFormat m;
  m.BitCount = f.Bits;
  m.PaletteIndexed = f.Indexed;
  m.RBitMask = f.Indexed ? 0 : f.M[0];
  m.GBitMask = f.Indexed ? 0 : f.M[1];
  m.BBitMask = f.Indexed ? 0 : f.M[2];
  return m;
}

// ---------------------------------------------------------------------------
// Surfaces in guarded memory

struct TLayout {
  int32_t W = 1, H = 1, Bits = 32, RowBytes = 4, Pitch = 4;
  bool AgainstEnd = false;

  int32_t AbsPitch() const { return Pitch < 0 ? -Pitch : Pitch; }
  size_t Bytes() const { return static_cast<size_t>(AbsPitch()) * static_cast<size_t>(H - 1) + RowBytes; }
  std::string Text() const {
    char b[96];
    std::snprintf(b, sizeof b, "%dx%d pitch %d%s", W, H, Pitch, AgainstEnd ? " at the end" : " at the start");
    return b;
  }
};

// Tight, padded, 4-byte aligned or power-of-two pitches, top-down or bottom-up.
TLayout MakeLayout(TTestRandom& r, int32_t w, int32_t h, int32_t bits) {
  TLayout l;
  l.W = w;
  l.H = h;
  l.Bits = bits;
  l.RowBytes = static_cast<int32_t>((static_cast<int64_t>(w) * bits + 7) / 8);
  int32_t pitch = l.RowBytes;
  switch (r.Below(8)) {
    case 0: case 1: case 2: break;
    case 3: case 4: pitch += r.Range(1, 13); break;
    case 5: pitch = (pitch + 3) & ~3; break;
    default:
      pitch = 1;
      while (pitch < l.RowBytes) pitch <<= 1;
      break;
  }
  l.Pitch = r.Chance(40) ? -pitch : pitch;
  l.AgainstEnd = r.Chance(50);
  return l;
}

// The layout's rows in guarded memory: the block ends with the last row in
// memory, flush against the guard page after it or right after the one
// before it.
void MakePixels(TPixels& p, const TLayout& l) { p.Make(l.H, l.Pitch, 0, l.RowBytes, l.AgainstEnd); }

TRenderSurface RenderSurface(const TFormat& f, const TLayout& l, const TPixels& p) {
  TRenderSurface s;
  if (f.Indexed)
    MakeIndexedSurface(s, l.W, l.H, f.Bits, p.Origin, l.Pitch, f.M[0], f.M[1]);
  else
    MakeRGBSurface(s, l.W, l.H, f.Bits, p.Origin, l.Pitch, f.M[0], f.M[1], f.M[2], f.M[3]);
  return s;
}

// ---------------------------------------------------------------------------
// Parameters

// Mostly values near the surfaces, sometimes the far ends of 32 bits.
int32_t Coord(TTestRandom& r, int32_t around) {
  switch (r.Below(10)) {
    case 0: {
      static const int64_t extremes[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, -65536, 65535,
                                         65536,     32767,         32768,     -32769,        1 << 30, -(1 << 30)};
      return static_cast<int32_t>(extremes[r.Below(12)]);
    }
    case 1: return static_cast<int32_t>(r.U32());
    case 2: return r.Range(-5000, 5000);
    default: return r.Range(-static_cast<int64_t>(around), 2 * static_cast<int64_t>(around));
  }
}

double Pivot(TTestRandom& r) {
  switch (r.Below(12)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return r.Chance(50) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    case 2: return (r.Chance(50) ? 1 : -1) * std::ldexp(1.0, r.Range(10, 1000));
    case 3: return std::ldexp(1.0, -1070);  // denormal
    case 4: return 0.5;
    default: return -2.0 + 5.0 * (static_cast<double>(r.Next() >> 11) * 0x1p-53);
  }
}

int32_t AlphaValue(TTestRandom& r) {
  switch (r.Below(8)) {
    case 0: return r.Range(INT32_MIN, 0);
    case 1: return 0;
    case 2: return r.Range(255, INT32_MAX);
    case 3: return 255;
    default: return r.Range(1, 254);
  }
}

// ---------------------------------------------------------------------------
// One draw

enum class TLevel { Surface, Render };
enum class TDrawKind { Stretch, Rotated };

struct TCase {
  uint64_t Index = 0;
  TLevel Level = TLevel::Render;
  TDrawKind Kind = TDrawKind::Stretch;
  TFormat DestFormat, SrcFormat;
  TLayout DestLayout, SrcLayout;
  TRenderRect SrcRect{}, DestRect{};
  int32_t X = 0, Y = 0, W = 0, H = 0, Angle = 0;
  double PivotX = 0, PivotY = 0;
  TRenderBlendMode Mode = bmFirst;
  int32_t Alpha = 255;
  bool Transparent = false;
  uint32_t Key = 0;
  bool Packed = true;
  bool Wide = false;
  uint32_t Poison = 0;
  bool Poisoned = false;  // texels outside the source rectangle hold Poison
};

// The machine's code level of a draw: the draws walk the ladder in turn.
const TRenderLevelStep& LevelOf(const TCase& c) { return RenderLevelLadder[c.Index % RenderLevelSteps]; }

std::string CaseText(const TCase& c) {
  char b[512];
  std::string t = "  " + RenderLevelText(LevelOf(c)) + "\n";
  std::snprintf(b, sizeof b, "  %s level, %s draw, mode %d, alpha %d, %s, key %08X, packed forms %s\n",
                c.Level == TLevel::Surface ? "surface" : "render", c.Kind == TDrawKind::Stretch ? "stretched" : "rotated",
                static_cast<int>(c.Mode), c.Alpha, c.Transparent ? "transparent" : "opaque", c.Key,
                c.Packed ? "on" : "off");
  t += b;
  t += "  dest " + c.DestFormat.Text() + " " + c.DestLayout.Text() + "\n";
  t += "  src  " + c.SrcFormat.Text() + " " + c.SrcLayout.Text() + "\n";
  std::snprintf(b, sizeof b, "  SrcRect %d %d %d %d\n", c.SrcRect.Left, c.SrcRect.Top, c.SrcRect.Right,
                c.SrcRect.Bottom);
  t += b;
  if (c.Kind == TDrawKind::Stretch)
    std::snprintf(b, sizeof b, "  DestRect %d %d %d %d\n", c.DestRect.Left, c.DestRect.Top, c.DestRect.Right,
                  c.DestRect.Bottom);
  else
    std::snprintf(b, sizeof b, "  X %d Y %d W %d H %d pivot %a %a angle %d\n", c.X, c.Y, c.W, c.H, c.PivotX,
                  c.PivotY, c.Angle);
  t += b;
  return t;
}

TCase MakeCase(uint64_t master, uint64_t index) {
  TTestRandom r{DrawSeed(master, index)};
  TCase c;
  c.Index = index;
  c.Level = r.Chance(35) ? TLevel::Surface : TLevel::Render;
  c.Kind = r.Chance(50) ? TDrawKind::Stretch : TDrawKind::Rotated;
  if (c.Level == TLevel::Surface) {
    c.DestFormat = SurfaceLevelFormat(r, false);
    c.SrcFormat = r.Chance(60) && !c.DestFormat.Indexed ? c.DestFormat : SurfaceLevelFormat(r, true);
  } else {
    c.DestFormat = RenderLevelFormat(r, false);
    c.SrcFormat = r.Chance(35) && !(c.DestFormat.Bits & 7) ? c.DestFormat : RenderLevelFormat(r, true);
    // The same masks at the other of 24 and 32 bits: a raw copy between depths.
    if (c.SrcFormat.Same(c.DestFormat) && !c.SrcFormat.Indexed && c.SrcFormat.Bits >= 24 &&
        ((c.SrcFormat.M[0] | c.SrcFormat.M[1] | c.SrcFormat.M[2] | c.SrcFormat.M[3]) >> 24) == 0 && r.Chance(20))
      c.SrcFormat.Bits = c.SrcFormat.Bits == 24 ? 32 : 24;
  }
  // Sometimes a surface far wider than 16 bits of texel index, in few rows.
  int32_t dw = r.Range(1, 48), dh = r.Range(1, 40), sw = r.Range(1, 40), sh = r.Range(1, 30);
  if (r.Chance(3)) {
    c.Wide = true;
    const int32_t wide = r.Chance(50) ? r.Range(65000, 70000) : r.Range(1000, 70000);
    if (r.Chance(50)) {
      sw = wide;
      sh = r.Range(1, 3);
    } else {
      dw = wide;
      dh = r.Range(1, 3);
    }
  }
  c.DestLayout = MakeLayout(r, dw, dh, c.DestFormat.Bits);
  c.SrcLayout = MakeLayout(r, sw, sh, c.SrcFormat.Bits);

  if (r.Chance(12)) {
    c.SrcRect = {Coord(r, sw), Coord(r, sh), Coord(r, sw), Coord(r, sh)};
  } else {
    c.SrcRect.Left = r.Range(0, sw - 1);
    c.SrcRect.Top = r.Range(0, sh - 1);
    c.SrcRect.Right = r.Range(c.SrcRect.Left + 1, sw);
    c.SrcRect.Bottom = r.Range(c.SrcRect.Top + 1, sh);
  }
  if (c.Kind == TDrawKind::Stretch) {
    c.DestRect = {Coord(r, dw), Coord(r, dh), Coord(r, dw), Coord(r, dh)};
    if (r.Chance(55)) {
      // A box of a sensible size, often one to one.
      c.DestRect.Left = r.Range(-8, dw);
      c.DestRect.Top = r.Range(-8, dh);
      const int64_t rw = int64_t{c.SrcRect.Right} - c.SrcRect.Left, rh = int64_t{c.SrcRect.Bottom} - c.SrcRect.Top;
      const bool oneToOne = r.Chance(50) && rw > 0 && rw <= 70000 && rh > 0 && rh <= 70000;
      c.DestRect.Right = c.DestRect.Left + (oneToOne ? static_cast<int32_t>(rw) : r.Range(1, 2 * dw + 2));
      c.DestRect.Bottom = c.DestRect.Top + (oneToOne ? static_cast<int32_t>(rh) : r.Range(1, 2 * dh + 2));
    }
  } else {
    c.X = Coord(r, dw);
    c.Y = Coord(r, dh);
    c.W = r.Chance(20) ? Coord(r, sw) : r.Range(-3 * static_cast<int64_t>(sw), 3 * static_cast<int64_t>(sw));
    c.H = r.Chance(20) ? Coord(r, sh) : r.Range(-3 * static_cast<int64_t>(sh), 3 * static_cast<int64_t>(sh));
    c.PivotX = r.Chance(60) ? 0.5 : Pivot(r);
    c.PivotY = r.Chance(60) ? 0.5 : Pivot(r);
    c.Angle = r.Chance(25) ? static_cast<int32_t>(r.U32()) : r.Range(0, 255);
  }
  c.Alpha = AlphaValue(r);
  c.Transparent = r.Chance(50);
  c.Packed = r.Chance(75);
  if (c.Level == TLevel::Surface)
    c.Mode = (c.DestFormat.Indexed || c.Alpha >= 255) ? bmFirst : bmAlphaBlend;  // as the wrapper chooses
  else if (r.Chance(1))
    c.Mode = static_cast<TRenderBlendMode>(r.Range(RenderBlendModeCount, 255));  // refused by the machine
  else
    c.Mode = static_cast<TRenderBlendMode>(r.Below(RenderBlendModeCount));
  return c;
}

// The state a draw starts from, and the checks after it.
struct TStats {
  uint64_t Draws = 0, SurfaceDraws = 0, RenderDraws = 0, Compiled = 0, NativeCompared = 0, Wide = 0;
  uint64_t Runs = 0, Skipped = 0, RawCopies = 0, ChangedDraws = 0;
  uint64_t Modes[RenderBlendModeCount] = {};
  std::map<std::string, uint64_t> Shapes;  // native routines by fast-path row
};

int Failures = 0;
uint64_t MasterSeed = 0;

void Fail(const TCase& c, const std::string& what) {
  ++Failures;
  if (Failures > 10) return;
  std::fprintf(stderr, "draws_fuzz: FAILED at draw %" PRIu64 " of seed %" PRIu64 ": %s\n%s"
               "  replay: draws_fuzz --seed %" PRIu64 " --only %" PRIu64
               " (with TESSAREN_RENDER_DUMP=1 to see the routines)\n",
               c.Index, MasterSeed, what.c_str(), CaseText(c).c_str(), MasterSeed, c.Index);
}

std::string At(const char* what, int32_t x, int32_t y) {
  char b[128];
  std::snprintf(b, sizeof b, "%s at pixel %d,%d", what, x, y);
  return b;
}

// Where a draw may change the destination. The stretched draw changes only
// its clipped box. The rotated draw changes rows T .. B - 1 of its box, from
// column L on; its runs end where the source point leaves the source
// rectangle, which may be a column or so past the box's right edge (the
// corners are cut toward the pivot). So a changed pixel there must also have
// its 16.16 source point, worked out from the box's top-left point and the
// steps in the wrapping arithmetic of the machine, inside the rectangle.
struct TBox {
  bool Any = false;
  int32_t L = 0, T = 0, R = 0, B = 0;
  bool Rotated = false;
  TRotatedSteps St{};
  int64_t NU = 0, FU = 0, NV = 0, FV = 0;

  bool Allows(int32_t x0, int32_t x1, int32_t y) const {
    if (!Any || y < T || y >= B || x1 < L) return false;
    if (!Rotated) return x0 < R;
    for (int32_t x = std::max(x0, L); x <= x1; ++x) {
      const uint32_t k = static_cast<uint32_t>(x - L), row = static_cast<uint32_t>(y - T);
      const uint32_t u = static_cast<uint32_t>(St.U0) + k * static_cast<uint32_t>(St.UX) - row * static_cast<uint32_t>(St.UY);
      const uint32_t v = static_cast<uint32_t>(St.V0) + k * static_cast<uint32_t>(St.VX) + row * static_cast<uint32_t>(St.VY);
      if (u >= NU && u < FU && v >= NV && v < FV) return true;
    }
    return false;
  }
};

TBox DrawnBox(const TCase& c) {
  TRenderSurface ds{};
  ds.Width = c.DestLayout.W;
  ds.Height = c.DestLayout.H;
  TBox b;
  if (c.Kind == TDrawKind::Stretch) {
    const TRenderRect& d = c.DestRect;
    b.L = d.Left, b.T = d.Top, b.R = d.Right, b.B = d.Bottom;
    int32_t cx = 0, cy = 0;
    b.Any = d.Left < d.Right && d.Top < d.Bottom && ClipDestRect(ds, b.L, b.T, b.R, b.B, cx, cy);
    return b;
  }
  b.Rotated = true;
  b.Any = c.W != 0 && c.H != 0 &&
          RotatedSteps(ds, c.X, c.Y, c.W, c.H, c.SrcRect, c.PivotX, c.PivotY, c.Angle, b.St);
  b.L = b.St.L, b.T = b.St.T, b.R = b.St.R, b.B = b.St.B;
  const int64_t top = int64_t{1} << 32;
  b.NU = std::min<int64_t>(int64_t{c.SrcRect.Left} * 65536, top);
  b.FU = std::min<int64_t>(int64_t{c.SrcRect.Right} * 65536, top);
  b.NV = std::min<int64_t>(int64_t{c.SrcRect.Top} * 65536, top);
  b.FV = std::min<int64_t>(int64_t{c.SrcRect.Bottom} * 65536, top);
  return b;
}

// One side of the comparison: its own destination block, set up from the
// same bytes, and drawn on with one backend.
struct TSide {
  TPixels Dest;
  TRenderSurface DestRS;
  std::unique_ptr<TDirectDrawSurface> DestDD;
  TMemorySurface* DestMemory = nullptr;

  TSide(const TCase& c, const std::vector<uint8_t>& start, const uint8_t (*palette)[4]) {
    MakePixels(Dest, c.DestLayout);
    std::memcpy(Dest.Data(), start.data(), start.size());
    DestRS = RenderSurface(c.DestFormat, c.DestLayout, Dest);
    if (c.DestFormat.Indexed) std::memcpy(DestRS.Palette, palette, sizeof DestRS.Palette);
    if (c.Level == TLevel::Surface) {
      auto m = std::make_unique<TMemorySurface>(c.DestLayout.W, c.DestLayout.H, ToMemoryFormat(c.DestFormat),
                                                Dest.Origin, c.DestLayout.Pitch);
      DestMemory = m.get();
      DestDD = std::make_unique<TDirectDrawSurface>();
      DestDD->Attach(std::move(m));
    }
  }
};

struct TSource {
  TPixels Pixels;
  TRenderSurface RS;
  std::unique_ptr<TDirectDrawSurface> DD;
  TMemorySurface* Memory = nullptr;
  explicit TSource(const TLayout& l) { MakePixels(Pixels, l); }
};

void Draw(const TCase& c, TSide& d, TSource& s) {
  if (c.Level == TLevel::Surface) {
    const TRect sr{c.SrcRect.Left, c.SrcRect.Top, c.SrcRect.Right, c.SrcRect.Bottom};
    if (c.Kind == TDrawKind::Stretch) {
      const TRect dr{c.DestRect.Left, c.DestRect.Top, c.DestRect.Right, c.DestRect.Bottom};
      d.DestDD->DrawBlended(dr, sr, s.DD.get(), c.Transparent, c.Alpha);
    } else {
      d.DestDD->DrawBlendedRotated(c.X, c.Y, c.W, c.H, sr, s.DD.get(), c.PivotX, c.PivotY, c.Transparent, c.Angle,
                                   c.Alpha);
    }
  } else if (c.Kind == TDrawKind::Stretch) {
    RenderBlendedStretch(d.DestRS, s.RS, c.DestRect, c.SrcRect, c.Mode, c.Alpha, c.Transparent, c.Key);
  } else {
    RenderBlendedRotated(d.DestRS, s.RS, c.X, c.Y, c.W, c.H, c.SrcRect, c.PivotX, c.PivotY, c.Angle, c.Mode,
                         c.Alpha, c.Transparent, c.Key);
  }
}

TRenderBackend HomeBackend = TRenderBackend::Auto;
bool NativeAvailable = false;
bool Verbose = false;

void RunCase(TCase& c, uint64_t seed, TStats& st) {
  TTestRandom r{seed ^ 0x5EED5EED5EED5EEDull};  // the fill, apart from the parameters
  ++st.Draws;
  (c.Level == TLevel::Surface ? st.SurfaceDraws : st.RenderDraws) += 1;
  st.Wide += c.Wide;

  // The source: random texels, a few repeated ones so that keys hit, and the
  // poison outside the source rectangle.
  TSource s(c.SrcLayout);
  for (size_t i = 0; i < s.Pixels.Size(); ++i) s.Pixels.Data()[i] = static_cast<uint8_t>(r.Next());
  const TLayout& sl = c.SrcLayout;
  const uint32_t valueMask = c.SrcFormat.ValueMask();
  // A 32-bit texel without alpha is compared on its low 24 bits when keyed.
  const uint32_t compared = c.SrcFormat.Bits == 32 && c.SrcFormat.AlphaMask() == 0 ? 0x00FFFFFFu : valueMask;
  c.Poisoned = c.SrcFormat.Bits >= 8;
  c.Poison = 0xA5FEDCBAu & valueMask;
  const uint32_t repeated[3] = {r.U32() & valueMask, r.U32() & valueMask, r.U32() & valueMask};
  // Wide rows keep their random bytes; only the poison and its neighbours are set.
  const bool sparse = static_cast<int64_t>(sl.W) * sl.H > 4096;
  for (int32_t y = 0; y < sl.H; ++y) {
    const bool rowInside = y >= c.SrcRect.Top && y < c.SrcRect.Bottom;
    for (int32_t x = 0; x < sl.W; ++x) {
      const bool inside = rowInside && x >= c.SrcRect.Left && x < c.SrcRect.Right;
      if (c.Poisoned && !inside) {
        s.Pixels.Set(x, y, sl.Bits, c.Poison);
        continue;
      }
      uint32_t v;
      if (sparse) {
        v = s.Pixels.Get(x, y, sl.Bits);
      } else {
        const uint32_t k = r.Below(8);
        v = k == 0 ? 0 : k < 3 ? repeated[r.Below(3)] : r.U32() & valueMask;
      }
      if (c.Poisoned && ((v ^ c.Poison) & compared) == 0) v ^= 1;
      s.Pixels.Set(x, y, sl.Bits, v);
    }
  }
  // A full 32-bit key: often the value of a texel of the rectangle, as it is
  // or with its top or alpha bits changed.
  switch (r.Below(6)) {
    case 0: c.Key = r.U32(); break;
    case 1: c.Key = 0; break;
    default: {
      const int32_t x = r.Range(0, sl.W - 1), y = r.Range(0, sl.H - 1);
      c.Key = s.Pixels.Get(x, y, sl.Bits);
      if (r.Chance(30)) c.Key |= r.U32() & ~c.SrcFormat.ValueMask();
      if (r.Chance(20)) c.Key ^= c.SrcFormat.AlphaMask() & r.U32();
      break;
    }
  }
  s.RS = RenderSurface(c.SrcFormat, sl, s.Pixels);
  if (c.SrcFormat.Indexed && c.Level == TLevel::Render)
    for (auto& e : s.RS.Palette)
      for (uint8_t& b : e) b = static_cast<uint8_t>(r.Next());
  if (c.Level == TLevel::Surface) {
    auto m = std::make_unique<TMemorySurface>(sl.W, sl.H, ToMemoryFormat(c.SrcFormat), s.Pixels.Origin, sl.Pitch);
    s.Memory = m.get();
    s.DD = std::make_unique<TDirectDrawSurface>();
    s.DD->Attach(std::move(m));
    s.DD->SetColorKey(c.Key);
  }
  const std::vector<uint8_t> srcBefore(s.Pixels.Data(), s.Pixels.Data() + s.Pixels.Size());

  // The destination's starting bytes, padding included, and its palette.
  std::vector<uint8_t> start(c.DestLayout.Bytes());
  for (uint8_t& b : start) b = static_cast<uint8_t>(r.Next());
  uint8_t palette[256][4] = {};
  if (c.DestFormat.Indexed && r.Chance(40))
    for (auto& e : palette)
      for (uint8_t& b : e) b = static_cast<uint8_t>(r.Next());

  // Both sides with the same packed-form setting, as the machine would compile them.
  TDXRMachine& M = RenderMachine();
  const TRenderLevelScope level(LevelOf(c));
  const bool savedMMX = CpuHasMMX;
  CpuHasMMX = savedMMX && c.Packed;
  TSide a(c, start, palette), b(c, start, palette);

  M.Backend = HomeBackend;
  M.Reset();  // a draw refused before it compiles leaves no routine behind
  RenderDrawStats = {};
  Draw(c, a, s);
  const TRenderDrawStats statsA = RenderDrawStats;
  const bool compiled = M.Entry != nullptr;
  const bool native = M.EntryIsNative();
  if (native) ++st.Shapes[M.RoutineShape()];
  const bool rawCopy = compiled && M.Lowered().BodyCount == 1 && M.Lowered().Ops[0].Kind == opTexture &&
                       M.Lowered().Ops[0].RawWrite;

  M.Backend = TRenderBackend::Evaluator;
  M.Reset();
  RenderDrawStats = {};
  Draw(c, b, s);
  const TRenderDrawStats statsB = RenderDrawStats;
  M.Backend = HomeBackend;
  CpuHasMMX = savedMMX;

  st.Runs += static_cast<uint64_t>(statsA.Runs);
  st.Skipped += static_cast<uint64_t>(statsA.Skipped);
  st.Compiled += compiled;
  st.NativeCompared += native;
  st.RawCopies += rawCopy;
  if (c.Mode < RenderBlendModeCount && compiled) ++st.Modes[c.Mode];
  if (Verbose && statsA.Skipped > 0)
    std::printf("draw %" PRIu64 ": %d runs dropped\n%s", c.Index, statsA.Skipped, CaseText(c).c_str());

  // Native code against the evaluator, over the whole destination block.
  const size_t bytes = start.size();
  if (std::memcmp(a.Dest.Data(), b.Dest.Data(), bytes) != 0) {
    for (size_t i = 0; i < bytes; ++i)
      if (a.Dest.Data()[i] != b.Dest.Data()[i]) {
        char t[160];
        std::snprintf(t, sizeof t, "destination byte %zu of the block: %02X from %s, %02X from the evaluator", i,
                      a.Dest.Data()[i], native ? "native code" : "the machine's own backend",
                      b.Dest.Data()[i]);
        Fail(c, t);
        break;
      }
    return;
  }
  if (statsA.Runs != statsB.Runs || statsA.Skipped != statsB.Skipped) Fail(c, "the backends ran different runs");
  if (compiled && NativeAvailable && HomeBackend != TRenderBackend::Evaluator && !native)
    Fail(c, "no native routine for a draw that compiled");
  if (std::memcmp(srcBefore.data(), s.Pixels.Data(), srcBefore.size()) != 0) Fail(c, "the source changed");
  if (c.Level == TLevel::Surface &&
      (s.Memory->Locked() || a.DestMemory->Locked() || b.DestMemory->Locked()))
    Fail(c, "a surface was left locked");

  // What may change, byte by byte over the block.
  const bool changed = std::memcmp(a.Dest.Data(), start.data(), bytes) != 0;
  st.ChangedDraws += changed;
  if (!changed) return;
  if (c.Level == TLevel::Surface && c.Alpha <= 0) return Fail(c, "the destination changed with Alpha <= 0");
  if (c.Mode >= RenderBlendModeCount) return Fail(c, "the destination changed for an unknown blend mode");
  const TLayout& dl = c.DestLayout;
  const TBox box = DrawnBox(c);
  const int32_t abs = dl.AbsPitch();
  for (size_t i = 0; i < bytes; ++i) {
    if (a.Dest.Data()[i] == start[i]) continue;
    // Row of memory m holds row y = m (top-down) or H - 1 - m (bottom-up).
    const int32_t m = static_cast<int32_t>(i / static_cast<size_t>(abs));
    const int32_t col = static_cast<int32_t>(i % static_cast<size_t>(abs));
    const int32_t y = dl.Pitch < 0 ? dl.H - 1 - m : m;
    if (col >= dl.RowBytes) return Fail(c, At("row padding changed", col, y));
    const int32_t x0 = dl.Bits >= 8 ? col / (dl.Bits / 8) : col * 8 / dl.Bits;
    const int32_t x1 = dl.Bits >= 8 ? x0 : (col + 1) * 8 / dl.Bits - 1;
    if (!box.Allows(x0, x1, y)) {
      char t[96];
      if (box.Any)
        std::snprintf(t, sizeof t, "changed outside the drawn box %d %d %d %d", box.L, box.T, box.R, box.B);
      else
        std::snprintf(t, sizeof t, "changed without a drawn box");
      return Fail(c, At(t, x0, y));
    }
  }
  // A raw copy writes texels as they are (a keyed 32-bit texel without alpha
  // loses its top byte), so a poison value would show.
  if (rawCopy && c.Poisoned && c.SrcFormat.Bits == c.DestFormat.Bits) {
    const int32_t bpp = dl.Bits / 8;
    const ptrdiff_t origin = a.Dest.Origin - a.Dest.Data();
    for (int32_t y = box.T; y < box.B; ++y)
      for (int32_t x = box.L; x < box.R; ++x) {
        const ptrdiff_t at = origin + static_cast<ptrdiff_t>(y) * dl.Pitch + static_cast<ptrdiff_t>(x) * bpp;
        const uint32_t v = ReadPixel(a.Dest.Data() + at, dl.Bits);
        if (v != ReadPixel(start.data() + at, dl.Bits) && ((v ^ c.Poison) & compared) == 0)
          return Fail(c, At("a texel from outside the source rectangle", x, y));
      }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RenderDumpRoutinesOnRequest();
  double seconds = -1;
  uint64_t draws = 0, only = UINT64_MAX;
  bool haveSeed = false;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "draws_fuzz: %s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--seconds") {
      seconds = std::atof(value("--seconds"));
    } else if (a == "--draws") {
      draws = std::strtoull(value("--draws"), nullptr, 0);
    } else if (a == "--seed") {
      MasterSeed = std::strtoull(value("--seed"), nullptr, 0);
      haveSeed = true;
    } else if (a == "--only") {
      only = std::strtoull(value("--only"), nullptr, 0);
    } else if (a == "--verbose") {
      Verbose = true;
    } else if (!a.empty() && a[0] != '-') {
      // The older form: [seconds] [seed] [verbose].
      if (positional == 0) seconds = std::atof(a.c_str());
      else if (positional == 1) MasterSeed = std::strtoull(a.c_str(), nullptr, 0), haveSeed = true;
      else Verbose = true;
      ++positional;
    } else {
      std::fprintf(stderr,
                   "usage: draws_fuzz [seconds] [seed] [verbose]\n"
                   "       draws_fuzz [--seconds S] [--draws N] [--seed S] [--only I] [--verbose]\n");
      return 2;
    }
  }
  if (seconds < 0 && draws == 0) seconds = 3.0;
  if (!haveSeed)
    MasterSeed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());

  // The machine's own backend: native code, or the evaluator where the build
  // or TESSAREN_RENDER_EVALUATOR asks for it (then both sides agree trivially).
  TDXRMachine& M = RenderMachine();
  HomeBackend = M.Backend;
  {
    uint32_t pixel = 0;
    TRenderSurface d;
    MakeRGBSurface(d, 1, 1, 32, &pixel, 4, 0xFF0000, 0xFF00, 0xFF, 0);
    M.Reset();
    M.Destination = &d;
    M.Compile(M.NewNode(nkZero));
    NativeAvailable = M.EntryIsNative();
    M.Reset();
  }
  std::printf("draws_fuzz: seed %" PRIu64 ", %s", MasterSeed, NativeAvailable ? "native code" : "evaluator only");
  if (seconds >= 0) std::printf(", %.1f s", seconds);
  if (draws) std::printf(", %" PRIu64 " draws", draws);
  std::printf("\n");
  std::fflush(stdout);

  const auto t0 = std::chrono::steady_clock::now();
  TStats st;
  for (uint64_t i = only == UINT64_MAX ? 0 : only;; ++i) {
    if (draws && i >= draws && only == UINT64_MAX) break;
    if (seconds >= 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > seconds) break;
    TCase c = MakeCase(MasterSeed, i);
    if (only != UINT64_MAX) std::printf("%s", CaseText(c).c_str());
    RunCase(c, DrawSeed(MasterSeed, i), st);
    if (only != UINT64_MAX) break;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("draws_fuzz: %" PRIu64 " draws (%" PRIu64 " surface, %" PRIu64 " render, %" PRIu64 " wide), %" PRIu64
              " compiled, %" PRIu64 " compared with native code, %" PRIu64 " raw copies, %" PRIu64
              " changed the destination\n",
              st.Draws, st.SurfaceDraws, st.RenderDraws, st.Wide, st.Compiled, st.NativeCompared, st.RawCopies,
              st.ChangedDraws);
  std::printf("draws_fuzz: %" PRIu64 " runs, %" PRIu64 " runs skipped by the run check, %.1f s, %d failures\n",
              st.Runs, st.Skipped, elapsed, Failures);
  std::printf("draws_fuzz: native routines by fast path:");
  for (const auto& [name, n] : st.Shapes) std::printf(" %s %" PRIu64, name.c_str(), n);
  std::printf("\n");
  std::printf("draws_fuzz: compiled draws per blend mode:");
  for (int m = 0; m < RenderBlendModeCount; ++m) std::printf(" %" PRIu64, st.Modes[m]);
  std::printf("\n");
  return Failures == 0 ? 0 : 1;
}
