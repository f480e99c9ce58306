// The generated code against the evaluator: random trees over random surface
// formats and stage settings, run on two machines that start from the same
// state, compared byte for byte after every run.
//
// TESSAREN_DIFF_SEED   master seed (default fixed)
// TESSAREN_DIFF_CASES  number of cases (default 4000)
// TESSAREN_DIFF_CASE   run only this case number of the seed
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "render/RenderDump.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/support/RenderLevelLadder.h"
#include "tests/support/TestRandom.h"

using namespace rtest;

namespace {

using TRng = TTestRandom;

uint16_t Lane(TRng& r) { return static_cast<uint16_t>(r.U32()); }
TRenderColor AnyColor(TRng& r) { return TRenderColor{{Lane(r), Lane(r), Lane(r), Lane(r)}}; }

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

std::string Hex(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%" PRIX64, v);
  return b;
}

// --- formats ---------------------------------------------------------------------

struct TFormatSpec {
  bool Indexed = false;
  int32_t Bits = 32;
  uint32_t M[4] = {};  // RGB masks; indexed: index and alpha mask
  std::string Text() const {
    std::ostringstream o;
    o << (Indexed ? "IDX" : "RGB") << Bits << "[" << std::hex << std::uppercase;
    for (int c = 0; c < (Indexed ? 2 : 4); ++c) o << (c ? "," : "") << M[c];
    o << "]";
    return o.str();
  }
};

uint32_t Run(int width, int pos) { return (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u)) << pos; }

// Channels in a random order, each a run of bits, some missing, alpha sometimes.
void RandomLayout(TRng& r, int32_t bits, bool alpha, uint32_t (&m)[4]) {
  int order[4] = {0, 1, 2, 3};
  for (int i = 3; i > 0; --i) std::swap(order[i], order[r.Below(static_cast<uint32_t>(i + 1))]);
  int pos = 0;
  for (const int c : order) {
    m[c] = 0;
    if ((c == 3 && !alpha) || r.Chance(8) || pos >= bits) continue;
    const int room = bits - pos;
    const int width = 1 + static_cast<int>(r.Below(static_cast<uint32_t>(std::min(room, r.Chance(20) ? 12 : 8))));
    m[c] = Run(width, pos);
    pos += width + (r.Chance(15) ? 1 : 0);
  }
}

void RGBFormat(TRng& r, int32_t bits, TFormatSpec& f) {
  f.Indexed = false;
  f.Bits = bits;
  struct Named {
    int32_t Bits;
    uint32_t M[4];
  };
  static const Named named[] = {
      {16, {0xF800, 0x07E0, 0x001F, 0}},      {16, {0x7C00, 0x03E0, 0x001F, 0}},
      {16, {0x7C00, 0x03E0, 0x001F, 0x8000}}, {16, {0x0F00, 0x00F0, 0x000F, 0xF000}},
      {16, {0x001F, 0x07E0, 0xF800, 0}},      {24, {0xFF0000, 0xFF00, 0xFF, 0}},
      {24, {0xFF, 0xFF00, 0xFF0000, 0}},      {32, {0xFF0000, 0xFF00, 0xFF, 0}},
      {32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}}, {32, {0xFF, 0xFF00, 0xFF0000, 0}},
      {32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000u}}, {32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u}},
      {8, {0xE0, 0x1C, 0x03, 0}},             {32, {0xFF000000u, 0xFF0000, 0xFF00, 0xFF}},
  };
  if (r.Chance(60)) {
    const Named* pick[16];
    int n = 0;
    for (const Named& x : named)
      if (x.Bits == bits) pick[n++] = &x;
    if (n) {
      const Named& x = *pick[r.Below(static_cast<uint32_t>(n))];
      std::copy(x.M, x.M + 4, f.M);
      return;
    }
  }
  RandomLayout(r, bits, r.Chance(40), f.M);
}

TFormatSpec DestinationFormat(TRng& r) {
  TFormatSpec f;
  const int32_t depths[] = {8, 16, 24, 32};
  f.Bits = r.Chance(3) ? (r.Chance(50) ? 4 : 12) : depths[r.Below(4)];
  if (f.Bits == 8 && r.Chance(50)) {
    f.Indexed = true;
    f.M[0] = r.Chance(80) ? 0xFF : 0x0F;
    return f;
  }
  const int32_t bits = f.Bits;
  RGBFormat(r, bits == 4 || bits == 12 ? 16 : bits, f);
  f.Bits = bits;  // depths that are never written keep plausible masks
  return f;
}

TFormatSpec TextureFormat(TRng& r, const TFormatSpec& dest) {
  TFormatSpec f;
  if (r.Chance(25) && !(dest.Bits & 7)) {
    // The destination's format, sometimes at the other of 24 and 32 bits.
    f = dest;
    if (!f.Indexed && (f.Bits == 24 || f.Bits == 32) && ((f.M[0] | f.M[1] | f.M[2] | f.M[3]) >> 24) == 0 &&
        r.Chance(50))
      f.Bits = f.Bits == 24 ? 32 : 24;
    return f;
  }
  const int32_t depths[] = {1, 2, 4, 8, 16, 24, 32};
  f.Bits = depths[r.Below(7)];
  if (f.Bits <= 8 && r.Chance(f.Bits == 8 ? 50 : 85)) {
    f.Indexed = true;
    f.M[0] = Run(f.Bits, 0);
    if (f.Bits == 8 && r.Chance(20)) f.M[0] = 0x3C;
    return f;
  }
  if (f.Bits == 16 && r.Chance(20)) {
    f.Indexed = true;
    // Index masks wider than 8 bits wrap inside the 256 palette entries.
    const uint32_t index[] = {0x00FF, 0x0FF0, 0x0FFF, 0xFFFF, 0x01FE};
    f.M[0] = index[r.Below(5)];
    f.M[1] = r.Chance(70) ? 0xF000 : 0;
    return f;
  }
  RGBFormat(r, f.Bits, f);
  return f;
}

// A surface over its own memory, with a random pitch.
struct TSurface {
  TFormatSpec F;
  int32_t W = 1, H = 1;
  TPixels Px;
  TRenderSurface S{};

  void Make(TRng& r, const TFormatSpec& f, int32_t w, int32_t h, bool fillPalette) {
    F = f;
    W = w;
    H = h;
    const int32_t minPitch = std::max(1, (w * f.Bits + 7) / 8);
    int32_t pitch = minPitch;
    switch (r.Below(4)) {
      case 0: break;
      case 1: pitch += static_cast<int32_t>(r.Below(7)); break;
      default:
        pitch = 1;
        while (pitch < minPitch) pitch <<= 1;
        break;
    }
    if (r.Chance(35)) pitch = -pitch;
    Px.Make(h, pitch, 0);
    for (size_t i = 0; i < Px.Size(); ++i) Px.Data()[i] = static_cast<uint8_t>(r.U32());
    if (f.Indexed)
      MakeIndexedSurface(S, w, h, f.Bits, Px.Origin, pitch, f.M[0], f.M[1]);
    else
      MakeRGBSurface(S, w, h, f.Bits, Px.Origin, pitch, f.M[0], f.M[1], f.M[2], f.M[3]);
    if (f.Indexed && fillPalette)
      for (auto& e : S.Palette)
        for (uint8_t& b : e) b = static_cast<uint8_t>(r.U32());
  }

  // A few repeated texel values, so that keys hit often.
  void Repeat(TRng& r) {
    if (F.Bits < 8 || (F.Bits & 7)) return;
    uint32_t values[3] = {r.U32(), r.U32(), r.U32()};
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        if (r.Chance(50)) WritePixel(Px.At(x, y, F.Bits / 8), F.Bits, values[r.Below(3)]);
  }

  std::string Text() const {
    std::ostringstream o;
    o << F.Text() << " " << W << "x" << H << " pitch " << Px.Pitch;
    return o.str();
  }
};

// --- cases -------------------------------------------------------------------------

struct TNodeSpec {
  TRenderNodeKind Kind;
  int32_t Stage;
  TRenderColor Color;
  TRenderBlendMode Mode;
};

struct TStageSpec {
  int32_t Number;
  TSurface Tex;
  uint8_t Addressing;
  bool Fixed, Keyed;
  uint32_t Key;
  int32_t StepU, StepV;
  TRenderColor Default;
};

struct TRunSpec {
  int32_t DestX, DestY, Count;
  int32_t U[RenderMaxStages], V[RenderMaxStages], StepU[RenderMaxStages], StepV[RenderMaxStages];
  bool NewColors;
  TRenderColor Colors[RenderMaxStages];
};

struct TCase {
  uint64_t Seed;
  TSurface Dest;
  std::vector<TStageSpec> Stages;  // texture stages in use by texture nodes
  TColorStage ColorStages[RenderMaxStages];
  std::vector<TNodeSpec> Tree;     // prefix order
  TRenderColor Temps[RenderMaxTemps];
  std::vector<TRunSpec> Runs;
};

void GenTree(TRng& r, TCase& c, int depth, int maxDepth, bool full) {
  const bool blend = full ? depth < maxDepth : depth < maxDepth && r.Chance(depth == 0 ? 85 : 55);
  TNodeSpec n{};
  if (blend) {
    n.Kind = nkBlend;
    n.Mode = static_cast<TRenderBlendMode>(r.Below(RenderBlendModeCount));
    c.Tree.push_back(n);
    GenTree(r, c, depth + 1, maxDepth, full);
    GenTree(r, c, depth + 1, maxDepth, full);
    return;
  }
  const uint32_t k = r.Below(100);
  n.Kind = k < 8 ? nkZero : k < 22 ? nkColorStage : k < 34 ? nkConstant : k < 78 ? nkTexture : nkDestination;
  if (n.Kind == nkColorStage) n.Stage = static_cast<int32_t>(r.Below(RenderMaxStages));
  if (n.Kind == nkTexture) n.Stage = c.Stages[r.Below(static_cast<uint32_t>(c.Stages.size()))].Number;
  if (n.Kind == nkConstant) n.Color = AnyColor(r);
  c.Tree.push_back(n);
}

int32_t RandomStep(TRng& r, bool wrap) {
  switch (r.Below(6)) {
    case 0: return 0;
    case 1: return 0x10000;
    case 2: return -0x10000;
    case 3: return r.Range(-0x30000, 0x30000);
    case 4: return r.Range(-0x8000, 0x8000);
    default: return wrap ? static_cast<int32_t>(r.U32()) : r.Range(-0x50000, 0x50000);
  }
}

// The start of a direct run of count pixels with step s over size texels, or
// false when no start keeps every pixel inside.
bool DirectStart(TRng& r, int32_t size, int32_t step, int32_t count, int32_t& start) {
  const int64_t span = static_cast<int64_t>(count - 1) * step;
  const int64_t last = static_cast<int64_t>(size) * 65536 - 1;
  const int64_t lo = std::max<int64_t>(0, -span), hi = std::min<int64_t>(last, last - span);
  if (lo > hi) return false;
  start = static_cast<int32_t>(lo + static_cast<int64_t>(r.Next() % static_cast<uint64_t>(hi - lo + 1)));
  return true;
}

TCase MakeCase(uint64_t seed, bool big) {
  TRng r{seed};
  TCase c;
  c.Seed = seed;
  const TFormatSpec df = DestinationFormat(r);
  c.Dest.Make(r, df, r.Range(1, 40), r.Range(1, 5), r.Chance(70));
  if (df.Indexed && r.Chance(70)) std::memset(c.Dest.S.Palette, 0, sizeof c.Dest.S.Palette);

  const int stageCount = big ? 8 : r.Range(1, 3);
  int32_t numbers[RenderMaxStages] = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int i = 7; i > 0; --i) std::swap(numbers[i], numbers[r.Below(static_cast<uint32_t>(i + 1))]);
  c.Stages.resize(static_cast<size_t>(stageCount));
  for (int i = 0; i < stageCount; ++i) {
    TStageSpec& s = c.Stages[static_cast<size_t>(i)];
    s.Number = numbers[i];
    s.Addressing = r.Chance(4) ? static_cast<uint8_t>(2 + r.Below(254)) : static_cast<uint8_t>(r.Chance(50) ? taWrap : taDirect);
    const bool wrap = s.Addressing != taDirect;
    const TFormatSpec tf = TextureFormat(r, df);
    int32_t w = r.Range(1, 33), h = r.Range(1, 9);
    if (wrap && r.Chance(70)) {
      w = 1 << r.Below(7);
      h = 1 << r.Below(4);
    }
    s.Tex.Make(r, tf, w, h, true);
    if (r.Chance(50)) s.Tex.Repeat(r);
    s.Fixed = r.Chance(50);
    s.StepU = RandomStep(r, wrap);
    s.StepV = RandomStep(r, wrap);
    s.Default = AnyColor(r);
    s.Keyed = r.Chance(50);
    s.Key = r.U32();
    if (r.Chance(70)) {
      // A key that some texel has.
      const TRenderSurface& T = s.Tex.S;
      uint32_t t = ReadTexel(T, r.Below(static_cast<uint32_t>(w)), r.Below(static_cast<uint32_t>(h)));
      const uint32_t alpha = T.Channel(T.Kind == skIndexed ? 1 : 3).Mask;
      if (alpha == 0 && T.BitCount == 32) t &= 0x00FFFFFF;
      if (alpha != 0) t &= ~alpha & (T.BitCount == 32 ? 0x00FFFFFFu : 0xFFFFFFFFu);
      s.Key = t;
    }
  }
  for (TColorStage& s : c.ColorStages) {
    s = TColorStage{};
    s.Color = AnyColor(r);
    s.Step = AnyColor(r);
    s.Stepping = r.Chance(50);
  }
  if (big) {
    GenTree(r, c, 0, 6, true);  // 127 nodes
  } else if (r.Chance(12)) {
    GenTree(r, c, 0, 0, false);  // a leaf as the root
  } else {
    GenTree(r, c, 0, static_cast<int>(r.Range(1, 4)), false);
  }
  for (TRenderColor& t : c.Temps) t = AnyColor(r);

  const int runs = r.Range(1, 4);
  for (int k = 0; k < runs; ++k) {
    TRunSpec run{};
    run.DestY = r.Range(0, c.Dest.H - 1);
    run.DestX = r.Range(0, c.Dest.W - 1);
    run.Count = r.Range(1, c.Dest.W - run.DestX);
    if (r.Chance(4)) run.Count = r.Chance(50) ? 0 : -r.Range(1, 1000);
    for (const TStageSpec& s : c.Stages) {
      const int n = s.Number;
      run.StepU[n] = s.Fixed || r.Chance(50) ? s.StepU : RandomStep(r, s.Addressing != taDirect);
      run.StepV[n] = s.Fixed || r.Chance(50) ? s.StepV : RandomStep(r, s.Addressing != taDirect);
    }
    // Direct addressing: shorten the run until every stage can stay inside.
    for (const TStageSpec& s : c.Stages) {
      const int n = s.Number;
      if (s.Addressing != taDirect) {
        run.U[n] = static_cast<int32_t>(r.U32());
        run.V[n] = static_cast<int32_t>(r.U32());
        continue;
      }
      const int32_t su = s.Fixed ? s.StepU : run.StepU[n];
      const int32_t sv = s.Fixed ? s.StepV : run.StepV[n];
      while (run.Count > 1 && !(DirectStart(r, s.Tex.W, su, run.Count, run.U[n]) &&
                                DirectStart(r, s.Tex.H, sv, run.Count, run.V[n])))
        run.Count = std::max(1, run.Count / 2);
      if (run.Count <= 1) {
        DirectStart(r, s.Tex.W, su, 1, run.U[n]);
        DirectStart(r, s.Tex.H, sv, 1, run.V[n]);
      }
    }
    // Earlier stages were placed for a longer run: a shorter one stays inside too.
    run.NewColors = r.Chance(25);
    for (TRenderColor& col : run.Colors) col = AnyColor(r);
    c.Runs.push_back(run);
  }
  return c;
}

const char* const ModeNames[] = {"zero", "first", "second", "add", "sub", "rsub", "mul", "firstA",
                                 "addA", "subA", "blend", "iblend", "colA", "mod", "addC"};

std::string TreeText(const std::vector<TNodeSpec>& t, size_t& i) {
  const TNodeSpec& n = t[i++];
  std::ostringstream o;
  switch (n.Kind) {
    case nkZero: o << "0"; break;
    case nkColorStage: o << "c" << n.Stage; break;
    case nkConstant: o << "k" << ColorText(n.Color); break;
    case nkTexture: o << "t" << n.Stage; break;
    case nkDestination: o << "d"; break;
    case nkBlend: {
      const std::string a = TreeText(t, i);
      const std::string b = TreeText(t, i);
      o << ModeNames[n.Mode] << "(" << a << "," << b << ")";
      break;
    }
    default: o << "?"; break;
  }
  return o.str();
}

std::string CaseText(const TCase& c, const std::string& level, size_t failedRun) {
  std::ostringstream o;
  size_t i = 0;
  o << "seed 0x" << Hex(c.Seed) << " " << level << "\n  tree " << TreeText(c.Tree, i) << "\n  dest "
    << c.Dest.Text() << "\n";
  for (const TStageSpec& s : c.Stages)
    o << "  t" << s.Number << " " << s.Tex.Text() << " addr " << int(s.Addressing) << (s.Fixed ? " fixed" : " per-pixel")
      << " step " << Hex(static_cast<uint32_t>(s.StepU)) << "," << Hex(static_cast<uint32_t>(s.StepV))
      << (s.Keyed ? " key " + Hex(s.Key) : std::string(" nokey")) << " def " << ColorText(s.Default) << "\n";
  for (int s = 0; s < RenderMaxStages; ++s)
    if (c.ColorStages[s].Stepping) o << "  c" << s << " steps by " << ColorText(c.ColorStages[s].Step) << "\n";
  for (size_t k = 0; k <= failedRun && k < c.Runs.size(); ++k) {
    const TRunSpec& r = c.Runs[k];
    o << "  run " << k << ": at " << r.DestX << "," << r.DestY << " count " << r.Count;
    for (const TStageSpec& s : c.Stages)
      o << " t" << s.Number << "@" << Hex(static_cast<uint32_t>(r.U[s.Number])) << ","
        << Hex(static_cast<uint32_t>(r.V[s.Number]));
    o << (r.NewColors ? " new colours" : "") << "\n";
  }
  return o.str();
}

// --- running a case on two machines ------------------------------------------------

struct TCoverage {
  int Modes[RenderBlendModeCount] = {};
  int Kinds[6] = {};
  int RawWrites = 0, SolidFills = 0, PackedOps = 0, Keys = 0, Runs = 0;
};

TRenderNode* Build(TDXRMachine& m, const std::vector<TNodeSpec>& t, size_t& i) {
  const TNodeSpec& n = t[i++];
  if (n.Kind == nkBlend) {
    TRenderNode* a = Build(m, t, i);
    TRenderNode* b = Build(m, t, i);
    return m.NewBlendNode(n.Mode, a, b);
  }
  TRenderNode* node = m.NewNode(n.Kind);
  node->Stage = n.Stage;
  node->Color = n.Color;
  return node;
}

struct TSide {
  TDXRMachine& M;
  TPixels Dest;
  TRenderSurface DestS;

  TSide(TDXRMachine& m, const TCase& c) : M(m), Dest(c.Dest.Px), DestS(c.Dest.S) {
    DestS.Bits = Dest.Origin;
    M.Reset();
    std::memcpy(M.Temps, c.Temps, sizeof M.Temps);
    M.Destination = &DestS;
    for (int s = 0; s < RenderMaxStages; ++s) M.ColorStages[s] = c.ColorStages[s];
    for (const TStageSpec& s : c.Stages) {
      TTextureStage& t = M.TextureStages[s.Number];
      t.Surface = const_cast<TRenderSurface*>(&s.Tex.S);
      t.Addressing = s.Addressing;
      t.StepsFixed = s.Fixed;
      t.StepU = s.StepU;
      t.StepV = s.StepV;
      t.ColorKeyEnabled = s.Keyed;
      t.ColorKey = s.Key;
      t.DefaultColor = s.Default;
    }
    size_t i = 0;
    M.Compile(Build(M, c.Tree, i));
  }

  void Run(const TCase& c, const TRunSpec& r) {
    M.DestX = r.DestX;
    M.DestY = r.DestY;
    for (const TStageSpec& s : c.Stages) {
      TTextureStage& t = M.TextureStages[s.Number];
      t.StepU = r.StepU[s.Number];
      t.StepV = r.StepV[s.Number];
      // Wrapping stages sometimes go on from where the last run left them.
      if (s.Addressing == taDirect || (r.U[s.Number] & 1)) {
        t.U = r.U[s.Number];
        t.V = r.V[s.Number];
      }
    }
    if (r.NewColors)
      for (int s = 0; s < RenderMaxStages; ++s) M.ColorStages[s].Color = r.Colors[s];
    M.Run(r.Count);
  }
};

// Empty when both sides agree.
std::string Compare(const TSide& a, const TSide& b) {
  std::ostringstream o;
  for (size_t i = 0; i < a.Dest.Size(); ++i)
    if (a.Dest.Data()[i] != b.Dest.Data()[i]) {
      const ptrdiff_t off = static_cast<ptrdiff_t>(i) - (a.Dest.Origin - a.Dest.Data());
      o << "destination byte " << off << " from pixel (0,0): native " << Hex(a.Dest.Data()[i]) << ", evaluator "
        << Hex(b.Dest.Data()[i]);
      return o.str();
    }
  for (int s = 0; s < RenderMaxStages; ++s) {
    const TTextureStage &x = a.M.TextureStages[s], &y = b.M.TextureStages[s];
    if (x.U != y.U || x.V != y.V) {
      o << "texture stage " << s << " at " << Hex(static_cast<uint32_t>(x.U)) << "," << Hex(static_cast<uint32_t>(x.V))
        << ", evaluator " << Hex(static_cast<uint32_t>(y.U)) << "," << Hex(static_cast<uint32_t>(y.V));
      return o.str();
    }
    if (std::memcmp(&a.M.ColorStages[s].Color, &b.M.ColorStages[s].Color, sizeof(TRenderColor)) != 0) {
      o << "colour stage " << s << " " << ColorText(a.M.ColorStages[s].Color) << ", evaluator "
        << ColorText(b.M.ColorStages[s].Color);
      return o.str();
    }
  }
  for (int t = 0; t < RenderMaxTemps; ++t)
    if (std::memcmp(&a.M.Temps[t], &b.M.Temps[t], sizeof(TRenderColor)) != 0) {
      o << "work slot " << t << " " << ColorText(a.M.Temps[t]) << ", evaluator " << ColorText(b.M.Temps[t]);
      return o.str();
    }
  return "";
}

void Count(TCoverage& cov, const TCase& c, const TDXRMachine& m) {
  for (const TNodeSpec& n : c.Tree) {
    ++cov.Kinds[n.Kind];
    if (n.Kind == nkBlend) ++cov.Modes[n.Mode];
  }
  const TRenderProgram& p = m.Lowered();
  cov.SolidFills += p.SolidFill;
  for (int i = 0; i < p.OpCount; ++i) {
    cov.RawWrites += p.Ops[i].Kind == opTexture && p.Ops[i].RawWrite;
    cov.Keys += p.Ops[i].Kind == opTexture && p.Ops[i].KeyEnabled;
    cov.PackedOps += p.Ops[i].Packed;
  }
}

// Runs one case at one level step (both machines compile at it, since the
// packed forms change the lowering); empty when both machines agree.
std::string RunCase(const TCase& c, const TRenderLevelStep& step, TDXRMachine& native, TDXRMachine& eval,
                    TCoverage& cov) {
  const TRenderLevelScope level(step);
  const std::string mmx = RenderLevelText(step);
  TSide a(native, c), b(eval, c);
  if (b.M.Entry == nullptr) return "the evaluator refused a valid tree\n" + CaseText(c, mmx, 0);
  if (!a.M.EntryIsNative()) return "no native routine for a valid tree\n" + CaseText(c, mmx, 0);
  Count(cov, c, b.M);
  std::string d = Compare(a, b);
  if (!d.empty()) return "after Compile: " + d + "\n" + CaseText(c, mmx, 0) + RenderDescribeRoutine(a.M);
  for (size_t k = 0; k < c.Runs.size(); ++k) {
    a.Run(c, c.Runs[k]);
    b.Run(c, c.Runs[k]);
    ++cov.Runs;
    d = Compare(a, b);
    if (!d.empty())
      return "after run " + std::to_string(k) + ": " + d + "\n" + CaseText(c, mmx, k) + RenderDescribeRoutine(a.M);
  }
  return "";
}

uint64_t CaseSeed(uint64_t master, uint64_t index) {
  TRng r{master ^ (index * 0xD1B54A32D192ED03ull)};
  return r.Next();
}

void RunCases(uint64_t master, uint64_t cases, bool big, TCoverage& cov) {
  auto native = NewMachine(TRenderBackend::Native);
  auto eval = NewMachine(TRenderBackend::Evaluator);
  const uint64_t only = EnvNumber("TESSAREN_DIFF_CASE", UINT64_MAX);
  int failures = 0;
  for (uint64_t i = 0; i < cases && failures < 3; ++i) {
    if (only != UINT64_MAX && i != only) continue;
    const TCase c = MakeCase(CaseSeed(master, i), big);
    for (const TRenderLevelStep& step : RenderLevelLadder) {
      const std::string d = RunCase(c, step, *native, *eval, cov);
      if (!d.empty()) {
        ADD_FAILURE() << "case " << i << " of seed 0x" << Hex(master) << " (TESSAREN_DIFF_SEED=0x" << Hex(master)
                      << " TESSAREN_DIFF_CASE=" << i << "): " << d;
        ++failures;
        break;
      }
    }
  }
}

TEST(RenderDifferential, NativeMatchesEvaluatorOnRandomTrees) {
  if (!NativeAvailable())
    GTEST_SKIP() << "no native routines on this build or system: only the evaluator runs, nothing to compare";
  const uint64_t master = EnvNumber("TESSAREN_DIFF_SEED", 0x7E55A2E0);
  const uint64_t cases = EnvNumber("TESSAREN_DIFF_CASES", 4000);
  TCoverage cov;
  RunCases(master, cases, false, cov);
  std::printf("differential: %" PRIu64 " cases, %d runs, seed 0x%s; raw copies %d, solid fills %d, keyed fetches %d, "
              "packed ops %d\n",
              cases, cov.Runs, Hex(master).c_str(), cov.RawWrites, cov.SolidFills, cov.Keys, cov.PackedOps);
  if (cases >= 1000 && EnvNumber("TESSAREN_DIFF_CASE", UINT64_MAX) == UINT64_MAX) {
    // The generator reaches everything it is meant to reach.
    for (int m = 0; m < RenderBlendModeCount; ++m) EXPECT_GT(cov.Modes[m], 0) << "mode " << m;
    for (int k = 0; k < 6; ++k) EXPECT_GT(cov.Kinds[k], 0) << "node kind " << k;
    EXPECT_GT(cov.RawWrites, 0);
    EXPECT_GT(cov.SolidFills, 0);
    EXPECT_GT(cov.Keys, 0);
    if (CpuHasMMX) {
      EXPECT_GT(cov.PackedOps, 0);
    }
  }
}

TEST(RenderDifferential, LargestTreesFitAndMatchTheEvaluator) {
  if (!NativeAvailable())
    GTEST_SKIP() << "no native routines on this build or system: only the evaluator runs, nothing to compare";
  const uint64_t master = EnvNumber("TESSAREN_DIFF_SEED", 0x7E55A2E0) + 1;
  TCoverage cov;
  RunCases(master, 40, true, cov);
}

}  // namespace
