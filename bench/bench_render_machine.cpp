// The render machine in the shape the draws use it: Compile of the draw tree,
// and Run over 600-pixel rows for the opaque keyed copy (bmFirst) and the
// translucent draw (bmAlphaBlend, constant alpha 128), on 16-bit 5-6-5 and
// 32-bit 8-8-8 destinations, generated code beside the evaluator.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "render/DXRender.h"

namespace {

constexpr int32_t LogoW = 600, LogoH = 173;
constexpr int32_t BackW = 800, BackH = 600;

struct TImage {
  std::vector<uint8_t> Mem;
  TRenderSurface S{};

  TImage(int32_t w, int32_t h, int32_t bits, uint32_t seed) {
    const int32_t pitch = w * bits / 8;
    Mem.assign(static_cast<size_t>(pitch) * static_cast<size_t>(h), 0);
    if (bits == 16)
      MakeRGBSurface(S, w, h, 16, Mem.data(), pitch, 0xF800, 0x07E0, 0x001F, 0);
    else
      MakeRGBSurface(S, w, h, 32, Mem.data(), pitch, 0xFF0000, 0xFF00, 0xFF, 0);
    // A picture on black, roughly a third of it transparent under the black key.
    std::mt19937 rng(seed);
    for (size_t i = 0; i < Mem.size(); i += static_cast<size_t>(bits / 8)) {
      const uint32_t v = rng() % 3 == 0 ? 0u : (rng() | 0x010101u) & 0x00FFFFFFu;
      std::memcpy(&Mem[i], &v, static_cast<size_t>(bits / 8));
    }
  }
};

// The stage settings and tree of a draw.
void CompileDraw(TDXRMachine& m, TRenderSurface& dest, TRenderSurface& tex, TRenderBlendMode mode, int32_t alpha) {
  m.Reset();
  m.Destination = &dest;
  TTextureStage& s = m.TextureStages[0];
  s.Surface = &tex;
  s.Addressing = taDirect;
  s.StepsFixed = true;
  s.StepU = 0x10000;
  s.StepV = 0;
  s.ColorKeyEnabled = true;
  s.ColorKey = 0;
  const uint16_t a = static_cast<uint16_t>(alpha << 8);
  s.DefaultColor = TRenderColor{{a, a, a, a}};
  TRenderNode* t = m.NewTextureNode(0);
  TRenderNode* d = m.NewNode(nkDestination);
  m.Compile(m.NewBlendNode(mode, t, d));
}

std::unique_ptr<TDXRMachine> Machine(bool native) {
  auto m = std::make_unique<TDXRMachine>();
  m->Backend = native ? TRenderBackend::Native : TRenderBackend::Evaluator;
  return m;
}

// Args: blend mode, destination bits, native (1) or evaluator (0).
void BM_MachineCompileDrawTree(benchmark::State& state) {
  const auto mode = static_cast<TRenderBlendMode>(state.range(0));
  const int32_t bits = static_cast<int32_t>(state.range(1));
  const bool native = state.range(2) != 0;
  TImage dest(BackW, 4, bits, 1), tex(LogoW, 4, bits, 2);
  auto m = Machine(native);
  CompileDraw(*m, dest.S, tex.S, mode, 128);
  if (native && !m->EntryIsNative()) {
    state.SkipWithError("no native routines on this system");
    return;
  }
  for (auto _ : state) {
    CompileDraw(*m, dest.S, tex.S, mode, 128);
    benchmark::DoNotOptimize(m->Entry);
  }
  state.SetLabel(native ? "native" : "evaluator");
}

// The set-up of a draw of one shape into eight destinations of its format in
// turn, each drawn at another place: found again by its signature, no code
// generated (the counter "generated" is the routines made per set-up).
void BM_MachineCompileEightDestinations(benchmark::State& state) {
  const auto mode = static_cast<TRenderBlendMode>(state.range(0));
  const int32_t bits = static_cast<int32_t>(state.range(1));
  const bool native = state.range(2) != 0;
  std::vector<std::unique_ptr<TImage>> dests;
  for (int i = 0; i < 8; ++i) dests.push_back(std::make_unique<TImage>(BackW - 16 * i, 4 + i, bits, 10 + i));
  TImage tex(LogoW, 4, bits, 2);
  auto m = Machine(native);
  for (auto& d : dests) CompileDraw(*m, d->S, tex.S, mode, 128);
  if (native && !m->EntryIsNative()) {
    state.SkipWithError("no native routines on this system");
    return;
  }
  const uint64_t generated = m->RoutinesGenerated();
  int i = 0;
  for (auto _ : state) {
    CompileDraw(*m, dests[i & 7]->S, tex.S, mode, 128);
    m->DestX = i & 63;
    m->DestY = i & 3;
    benchmark::DoNotOptimize(m->Entry);
    ++i;
  }
  state.counters["generated"] = benchmark::Counter(static_cast<double>(m->RoutinesGenerated() - generated) /
                                                   static_cast<double>(state.iterations()));
  state.SetLabel(native ? "native" : "evaluator");
}

void BM_MachineRunRow(benchmark::State& state) {
  const auto mode = static_cast<TRenderBlendMode>(state.range(0));
  const int32_t bits = static_cast<int32_t>(state.range(1));
  const bool native = state.range(2) != 0;
  TImage dest(BackW, BackH, bits, 3), tex(LogoW, LogoH, bits, 4);
  auto m = Machine(native);
  CompileDraw(*m, dest.S, tex.S, mode, mode == bmFirst ? 255 : 128);
  if (m->Entry == nullptr || (native && !m->EntryIsNative())) {
    state.SkipWithError(native ? "no native routines on this system" : "compile refused");
    return;
  }
  int32_t row = 0;
  for (auto _ : state) {
    m->DestX = 100;
    m->DestY = 200 + row;
    m->TextureStages[0].U = 0;
    m->TextureStages[0].V = row << 16;
    m->Run(LogoW);
    row = row + 1 == LogoH ? 0 : row + 1;
  }
  benchmark::DoNotOptimize(dest.Mem.data());
  const double pixels = static_cast<double>(state.iterations()) * LogoW;
  state.SetItemsProcessed(static_cast<int64_t>(pixels));
  // Seconds per pixel, printed with its unit (e.g. "4.7ns").
  state.counters["time_per_px"] =
      benchmark::Counter(pixels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(native ? "native" : "evaluator");
}

void DrawArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"mode", "bits", "native"});
  for (const int mode : {bmFirst, bmAlphaBlend})
    for (const int bits : {16, 32})
      for (const int native : {1, 0}) b->Args({mode, bits, native});
}

BENCHMARK(BM_MachineCompileDrawTree)->Apply(DrawArgs);
BENCHMARK(BM_MachineCompileEightDestinations)->Apply(DrawArgs);
BENCHMARK(BM_MachineRunRow)->Apply(DrawArgs);

}  // namespace
