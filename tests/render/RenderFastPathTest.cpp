// The routines with a dedicated loop (the draws' keyed copy and alpha blend
// on 8-8-8 and 5-6-5) against the evaluator: a table of stage settings, each
// run over a few rows that start and end on opaque and transparent texels,
// compared after every run in the destination, the stage and the work slots.
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "render/RenderDump.h"
#include "render/RenderFastPaths.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/support/RegisterCanary.h"
#include "tests/support/RenderLevelLadder.h"

using namespace rtest;

namespace {

// 8-8-8 and 5-6-5 without alpha; for the copy also with alpha (8-8-8-8, 1-5-5-5),
// whose key compares the colour bits only.
enum TFormat { f888, f565, f8888, f1555, f888x24 };

struct TFastCase {
  const char* Name;
  TFormat Format;
  TRenderBlendMode Mode;
  int32_t Alpha;
  bool Keyed;
  uint32_t Key;
  uint8_t Addressing;
  int32_t StepU, StepV;
  const char* Expected;  // the fast-path row, with the fast level on
};

constexpr uint32_t Black = 0;
constexpr uint32_t NoTexelHasIt = 0x00123457;  // the texture is made without this value

const TFastCase Cases[] = {
    {"copy888", f888, bmFirst, 255, true, Black, taDirect, 0x10000, 0, "copy"},
    {"copy888_unkeyed", f888, bmFirst, 255, false, Black, taDirect, 0x10000, 0, "copy"},
    {"copy565_shrink", f565, bmFirst, 255, true, Black, taDirect, 0x18000, 0, "copy"},
    {"copy888_half", f888, bmFirst, 255, true, Black, taDirect, 0x20000, 0, "copy"},
    {"copy888_turned", f888, bmFirst, 255, true, Black, taDirect, 0xC000, 0x3000, "copy"},
    {"copy888_wrap", f888, bmFirst, 255, true, Black, taWrap, 0x2C000, -0x7000, "copy"},
    {"copy565", f565, bmFirst, 255, true, Black, taDirect, 0x10000, 0, "copy"},
    {"copy565_half_unkeyed", f565, bmFirst, 255, false, Black, taDirect, 0x20000, 0, "copy"},
    {"copy8888_alpha_key", f8888, bmFirst, 255, true, 0x00345678, taDirect, 0x10000, 0, "copy"},
    {"copy8888_half", f8888, bmFirst, 255, true, Black, taDirect, 0x20000, 0, "copy"},
    {"copy1555_alpha_key", f1555, bmFirst, 255, true, 0x1234, taDirect, 0x10000, 0, "copy"},
    {"copy1555_half", f1555, bmFirst, 255, true, Black, taDirect, 0x20000, 0, "copy"},
    {"copy565_key_beyond", f565, bmFirst, 255, true, 0x10000, taDirect, 0x10000, 0, "copy"},
    {"blend888_a128", f888, bmAlphaBlend, 128, true, Black, taDirect, 0x10000, 0, "blend888"},
    {"blend888_a0", f888, bmAlphaBlend, 0, true, Black, taDirect, 0x10000, 0, "blend888"},
    {"blend888_a1", f888, bmAlphaBlend, 1, true, Black, taDirect, 0x10000, 0, "blend888"},
    {"blend888_a254", f888, bmAlphaBlend, 254, true, Black, taDirect, 0x8000, 0, "blend888"},
    {"blend888_a255_back", f888, bmAlphaBlend, 255, true, Black, taDirect, -0x10000, 0, "blend888"},
    {"blend888_unkeyed", f888, bmAlphaBlend, 77, false, Black, taDirect, 0x10000, 0, "blend888"},
    {"blend888_half", f888, bmAlphaBlend, 128, true, Black, taDirect, 0x20000, 0, "blend888"},
    {"blend888_half_unkeyed", f888, bmAlphaBlend, 3, false, Black, taDirect, 0x20000, 0, "blend888"},
    {"blend888_key_top_byte", f888, bmAlphaBlend, 200, true, 0x01000000u, taDirect, 0x10000, 0, "blend888"},
    {"blend888_key_absent", f888, bmAlphaBlend, 99, true, NoTexelHasIt, taDirect, 0x10000, 0, "blend888"},
    {"blend888_turned", f888, bmAlphaBlend, 127, true, Black, taDirect, 0xD000, 0x2800, "blend888"},
    {"blend888_still", f888, bmAlphaBlend, 127, true, Black, taDirect, 0, 0, "blend888"},
    {"blend888_wrap", f888, bmAlphaBlend, 31, true, Black, taWrap, 0x30000, 0x9000, "blend888"},
    {"copy888x24", f888x24, bmFirst, 255, true, Black, taDirect, 0x10000, 0, "copy"},
    {"blend888x24_a128", f888x24, bmAlphaBlend, 128, true, Black, taDirect, 0x10000, 0, "blend888_24"},
    {"blend888x24_turned", f888x24, bmAlphaBlend, 77, true, Black, taDirect, 0xD000, -0x2800, "blend888_24"},
    {"blend888x24_unkeyed", f888x24, bmAlphaBlend, 250, false, Black, taDirect, 0x20000, 0, "blend888_24"},
    {"blend565_a128", f565, bmAlphaBlend, 128, true, Black, taDirect, 0x10000, 0, "blend565"},
    {"blend565_a1", f565, bmAlphaBlend, 1, true, Black, taDirect, 0x10000, 0, "blend565"},
    {"blend565_a255", f565, bmAlphaBlend, 255, true, Black, taDirect, 0x10000, 0, "blend565"},
    {"blend565_unkeyed", f565, bmAlphaBlend, 160, false, Black, taDirect, 0x8000, 0, "blend565"},
    {"blend565_half", f565, bmAlphaBlend, 200, true, Black, taDirect, 0x20000, 0, "blend565"},
    {"blend565_half_unkeyed", f565, bmAlphaBlend, 33, false, Black, taDirect, 0x20000, 0, "blend565"},
    {"blend565_key_absent", f565, bmAlphaBlend, 99, true, 0x1235, taDirect, 0x10000, 0, "blend565"},
    {"blend565_turned", f565, bmAlphaBlend, 127, true, Black, taDirect, -0x9000, 0x2000, "blend565"},
    {"blend565_wrap", f565, bmAlphaBlend, 64, true, 0xFFFF, taWrap, 0x14000, 0, "blend565"},
};

constexpr int32_t TexW = 64, TexH = 8, DestW = 48, DestH = 3;

struct TSide {
  TDXRMachine* M = nullptr;
  TBuffer Dest, Tex;
};

uint32_t Next(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

// Texels in runs of black and of colours; one row pattern per case, the
// same on both sides.
void Fill(TSide& side, const TFastCase& c, uint32_t seed) {
  const bool wide = c.Format == f888 || c.Format == f8888;
  switch (c.Format) {
    case f888: side.Dest.XRGB32(DestW, DestH); side.Tex.XRGB32(TexW, TexH); break;
    case f8888: side.Dest.ARGB32(DestW, DestH); side.Tex.ARGB32(TexW, TexH); break;
    case f888x24:
      side.Dest.RGB(DestW, DestH, 24, 0xFF0000, 0xFF00, 0xFF, 0);
      side.Tex.RGB(TexW, TexH, 24, 0xFF0000, 0xFF00, 0xFF, 0);
      break;
    case f565: side.Dest.RGB565(DestW, DestH); side.Tex.RGB565(TexW, TexH); break;
    case f1555:
      side.Dest.RGB(DestW, DestH, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
      side.Tex.RGB(TexW, TexH, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
      break;
  }
  uint32_t s = seed;
  for (int32_t y = 0; y < DestH; ++y)
    for (int32_t x = 0; x < DestW; ++x) {
      const uint32_t v = Next(s) | Next(s) << 24;
      WritePixel(side.Dest.Pixels.At(x, y, side.Dest.S.BitCount / 8), side.Dest.S.BitCount, v);
    }
  bool transparent = false;
  for (int32_t y = 0; y < TexH; ++y)
    for (int32_t x = 0; x < TexW; ++x) {
      if (Next(s) % 5 == 0) transparent = !transparent;
      uint32_t v = Next(s) | Next(s) << 24;  // top byte set at times: the key clears it
      // The top byte of 32-bit texels, and the alpha bit of 1-5-5-5, are not compared.
      if (transparent) v = wide ? (v & 0xFF000000u) | c.Key : c.Format == f1555 ? (v & 0x8000) | c.Key : c.Key;
      if (!transparent && (v & 0x00FFFFFFu) == (c.Key & 0x00FFFFFFu)) v ^= 0x10;
      if (!transparent && (v & 0x00FFFFFFu) == NoTexelHasIt) v ^= 0x20;
      WritePixel(side.Tex.Pixels.At(x, y, side.Tex.S.BitCount / 8), side.Tex.S.BitCount, v);
    }
}

// The machine is used again from seed to seed, as the draws use theirs;
// from seed 4 on with another alpha, so that its routine must change.
void Prepare(TSide& side, const TFastCase& c, TDXRMachine& machine, uint32_t seed) {
  side.M = &machine;
  Fill(side, c, seed);
  const int32_t alpha = seed < 4 ? c.Alpha : (c.Alpha + 37 * static_cast<int32_t>(seed)) & 0xFF;
  TDXRMachine& m = *side.M;
  m.Reset();
  uint32_t s = seed ^ 0x5EED;
  for (TRenderColor& t : m.Temps)
    for (uint16_t& w : t.W) w = static_cast<uint16_t>(Next(s));
  m.Destination = &side.Dest.S;
  DrawStage(m.TextureStages[0], &side.Tex.S, c.Keyed, c.Key, alpha);
  m.TextureStages[0].Addressing = c.Addressing;
  m.TextureStages[0].StepU = c.StepU;
  m.TextureStages[0].StepV = c.StepV;
  m.Compile(DrawTree(m, c.Mode));
}

// Empty when both sides agree.
std::string Compare(const TSide& a, const TSide& b) {
  if (a.Dest.Bytes() != b.Dest.Bytes()) return "destination";
  const TTextureStage &x = a.M->TextureStages[0], &y = b.M->TextureStages[0];
  if (x.U != y.U || x.V != y.V) return "stage position";
  for (int t = 0; t < RenderMaxTemps; ++t)
    if (std::memcmp(&a.M->Temps[t], &b.M->Temps[t], sizeof(TRenderColor)) != 0)
      return "work slot " + std::to_string(t) + " " + ColorText(a.M->Temps[t]) + ", evaluator " +
             ColorText(b.M->Temps[t]);
  return "";
}

// A start on the texture from which count steps stay inside it.
int32_t Start(int32_t step, int32_t count, int32_t size, uint32_t pick) {
  const int64_t span = static_cast<int64_t>(count - 1) * step;
  const int64_t lo = std::max<int64_t>(0, -span), hi = std::min<int64_t>(int64_t{size} * 65536 - 1, int64_t{size} * 65536 - 1 - span);
  return static_cast<int32_t>(lo + pick % static_cast<uint64_t>(hi - lo + 1));
}

class RenderFastPath : public testing::TestWithParam<std::tuple<TFastCase, TRenderLevelStep>> {};

TEST_P(RenderFastPath, MatchesTheEvaluatorRunByRun) {
  if (!NativeAvailable()) GTEST_SKIP() << "no native routines on this build or system";
  const TFastCase& c = std::get<0>(GetParam());
  const TRenderLevelStep& step = std::get<1>(GetParam());
  const TRenderLevelScope level(step);
  const std::string where = std::string(c.Name) + " at " + RenderLevelText(step);
  auto nativeMachine = NewMachine(TRenderBackend::Native);
  auto evalMachine = NewMachine(TRenderBackend::Evaluator);
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    TSide native, eval;
    Prepare(native, c, *nativeMachine, seed);
    Prepare(eval, c, *evalMachine, seed);
    ASSERT_TRUE(native.M->EntryIsNative());
    ASSERT_STREQ(native.M->RoutineShape(), RenderLevelOn(rlFast) ? c.Expected : "general")
        << where << ": the table did not pick the fast path";
    uint32_t s = seed * 7919u;
    for (int run = 0; run < 12; ++run) {
      // At most as many pixels as the steps keep inside the texture.
      int32_t most = 40;
      for (const auto& [step, size] : {std::pair{c.StepU, TexW}, std::pair{c.StepV, TexH}})
        if (step != 0 && c.Addressing == taDirect)
          most = std::min<int32_t>(most, static_cast<int32_t>((int64_t{size} * 65536 - 1) / std::abs(int64_t{step}) + 1));
      const int32_t count = run == 0 ? 1 : 1 + static_cast<int32_t>(Next(s) % static_cast<uint32_t>(most));
      const int32_t destX = static_cast<int32_t>(Next(s) % static_cast<uint32_t>(DestW - count + 1));
      const int32_t destY = static_cast<int32_t>(Next(s) % DestH);
      int32_t u = Start(c.StepU, count, TexW, Next(s)), v = Start(c.StepV, count, TexH, Next(s));
      if (c.Addressing == taWrap) {
        u = static_cast<int32_t>(Next(s) << 8);
        v = static_cast<int32_t>(Next(s) << 8);
      }
      for (TSide* side : {&native, &eval}) {
        side->M->DestX = destX;
        side->M->DestY = destY;
        side->M->TextureStages[0].U = u;
        side->M->TextureStages[0].V = v;
        // One run of each seed under the register canary: the wide loops
        // use vector registers that 64-bit Windows asks the callee to keep.
        if (side == &native && run == 2) {
          const uint32_t changed = CallWithRegisterCanary(side->M->Entry, &side->M->BindRun(count));
          side->M->UnbindRun();
          ASSERT_EQ(changed, 0u) << where << ": changed " << RegisterCanaryNames(changed);
        } else {
          side->M->Run(count);
        }
      }
      const std::string d = Compare(native, eval);
      ASSERT_EQ(d, "") << RenderDescribeRoutine(*native.M) << where << " seed " << seed << " run " << run << ": " << count << " pixels at " << destX
                       << "," << destY << " from " << std::hex << u << "," << v;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderFastPath, testing::Combine(testing::ValuesIn(Cases), testing::ValuesIn(RenderLevelLadder)),
                         [](const testing::TestParamInfo<std::tuple<TFastCase, TRenderLevelStep>>& info) {
                           return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
                         });

}  // namespace

// Columns are U shr 16 modulo 65536: on a texture wider than that, a run
// over column 65535 goes on at column 0, also where four texels go at once.
TEST(RenderFastPathColumns, RunOverColumn65535WrapsToColumn0) {
  if (!NativeAvailable()) GTEST_SKIP() << "no native routines on this build or system";
  constexpr int32_t wide = 65536 + 16;
  for (const TRenderLevelStep& levelStep : RenderLevelLadder)
  for (const TRenderBlendMode mode : {bmFirst, bmAlphaBlend}) {
    const TRenderLevelScope level(levelStep);
    for (const int32_t step : {1, 2})
    for (const int32_t first : {65530, 65520, 65532, 65500, 65441, 65442, 65488, 65489}) {
      auto nativeMachine = NewMachine(TRenderBackend::Native);
      auto evalMachine = NewMachine(TRenderBackend::Evaluator);
      TSide native, eval;
      native.M = nativeMachine.get();
      eval.M = evalMachine.get();
      for (TSide* side : {&native, &eval}) {
        side->Dest.XRGB32(DestW, 1);
        side->Tex.XRGB32(wide, 1);
        // No two columns alike; a few transparent ones just after the wrap.
        for (int32_t x = 0; x < wide; ++x)
          side->Tex.Set32(x, 0, x < 16 && x % 3 == 1 ? 0 : ((static_cast<uint32_t>(x) * 2654435761u) >> 8) | 1);
        TDXRMachine& m = *side->M;
        m.Reset();
        m.Destination = &side->Dest.S;
        DrawStage(m.TextureStages[0], &side->Tex.S, true, 0, 100);
        m.TextureStages[0].StepU = step << 16;
        m.Compile(DrawTree(m, mode));
        m.TextureStages[0].U = first << 16;
        m.Run(DestW);
      }
      ASSERT_TRUE(native.M->EntryIsNative());
      EXPECT_EQ(Compare(native, eval), "") << RenderLevelText(levelStep) << " mode " << int(mode) << " step " << step << " from column " << first;
    }
  }
}

// The one matcher reads every column of a row: a row that differs from the
// draw's shape in one column only (mode, channels, key, either format) is
// not taken, a blank column takes anything. Keyed and unkeyed 8-8-8 blends
// of the draw, lowered under every level (the match does not depend on it).
TEST(RenderFastRowTable, EveryColumnDecides) {
  constexpr TRenderFormatRule R888{32, {0xFF0000, 0xFF00, 0xFF}, {16, 8, 0}, {0, 0, 0}};
  constexpr TRenderFormatRule R565{16, {0xF800, 0x07E0, 0x001F}, {8, 3, 0}, {0, 0, 3}};
  struct TRowCase {
    TRenderFastRow Row;
    bool Keyed, Unkeyed;  // matches the keyed draw, the unkeyed one
  } const rows[] = {
      {{"as the draw", bmAlphaBlend, chsRGB, fkAny, &R888, &R888, fpBlend888}, true, true},
      {{"blank columns", bmAlphaBlend, chsNone, fkAny, nullptr, nullptr, fpBlend888}, true, true},
      {{"no key only", bmAlphaBlend, chsRGB, fkNone, &R888, &R888, fpBlend888}, false, true},
      {{"key only", bmAlphaBlend, chsRGB, fkTested, &R888, &R888, fpBlend888}, true, false},
      {{"other mode", bmInverseAlphaBlend, chsRGB, fkAny, &R888, &R888, fpBlend888}, false, false},
      {{"other channels", bmAlphaBlend, chsRGBA, fkAny, &R888, &R888, fpBlend888}, false, false},
      {{"other texture", bmAlphaBlend, chsRGB, fkAny, &R565, &R888, fpBlend888}, false, false},
      {{"other destination", bmAlphaBlend, chsRGB, fkAny, &R888, &R565, fpBlend888}, false, false},
      {{"a copy", bmFirst, chsNone, fkAny, nullptr, nullptr, fpCopy}, false, false},
  };
  for (const TRenderLevelStep& levelStep : RenderLevelLadder) {
    const TRenderLevelScope level(levelStep);
    for (const bool keyed : {true, false}) {
      auto m = NewMachine(TRenderBackend::Evaluator);
      TBuffer dest, tex;
      dest.XRGB32(8, 1);
      tex.XRGB32(8, 1);
      m->Destination = &dest.S;
      DrawStage(m->TextureStages[0], &tex.S, keyed, 0, 100);
      m->Compile(DrawTree(*m, bmAlphaBlend));
      ASSERT_NE(m->Entry, nullptr);
      for (const TRowCase& c : rows)
        EXPECT_EQ(RenderFastRowMatches(m->Lowered(), c.Row), keyed ? c.Keyed : c.Unkeyed)
            << c.Row.Name << (keyed ? ", keyed" : ", unkeyed") << ", " << RenderLevelText(levelStep);
    }
  }
}
