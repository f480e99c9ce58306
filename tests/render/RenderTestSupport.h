// Shared helpers of the render unit's tests: machines on the heap, draw
// stages and trees, the machine's state, and the backend/packed-form
// parameters. Their pixel buffers are the shared ones (TPixels, TBuffer).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/DXRender.h"
#include "tests/support/PixelBuffers.h"

namespace rtest {

inline std::unique_ptr<TDXRMachine> NewMachine(TRenderBackend backend) {
  auto m = std::make_unique<TDXRMachine>();
  m->Backend = backend;
  return m;
}

// True when this build and system give native routines.
inline bool NativeAvailable() {
  static const bool available = [] {
    auto m = NewMachine(TRenderBackend::Native);
    uint32_t pixel = 0;
    TRenderSurface dest;
    MakeRGBSurface(dest, 1, 1, 32, &pixel, 4, 0xFF0000, 0xFF00, 0xFF, 0);
    m->Reset();
    m->Destination = &dest;
    m->Compile(m->NewNode(nkZero));
    return m->EntryIsNative();
  }();
  return available;
}

inline TRenderColor Gray(uint16_t lane) { return TRenderColor{{lane, lane, lane, lane}}; }
inline TRenderColor Color(uint16_t r, uint16_t g, uint16_t b, uint16_t a) { return TRenderColor{{r, g, b, a}}; }

inline std::string ColorText(const TRenderColor& c) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "{%04X %04X %04X %04X}", c.W[0], c.W[1], c.W[2], c.W[3]);
  return buf;
}

// Texture stage settings of a draw: direct addressing, fixed steps of one
// texel along the row, the key as asked, the opacity as default colour.
inline void DrawStage(TTextureStage& s, TRenderSurface* tex, bool keyed, uint32_t key, int32_t alpha) {
  s.Surface = tex;
  s.Addressing = taDirect;
  s.StepsFixed = true;
  s.StepU = 0x10000;
  s.StepV = 0;
  s.ColorKeyEnabled = keyed;
  s.ColorKey = key;
  s.DefaultColor = Gray(static_cast<uint16_t>(alpha << 8));
}

// The draw tree: blend(texture of stage 0, destination pixel).
inline TRenderNode* DrawTree(TDXRMachine& m, TRenderBlendMode mode) {
  TRenderNode* tex = m.NewTextureNode(0);
  TRenderNode* dst = m.NewNode(nkDestination);
  return m.NewBlendNode(mode, tex, dst);
}

inline TRenderNode* Constant(TDXRMachine& m, const TRenderColor& c) {
  TRenderNode* n = m.NewNode(nkConstant);
  if (n) n->Color = c;
  return n;
}

inline TRenderNode* ColorStageNode(TDXRMachine& m, int32_t stage) {
  TRenderNode* n = m.NewNode(nkColorStage);
  if (n) n->Stage = stage;
  return n;
}

// Everything a routine may change, to show that something did not change.
struct TMachineState {
  std::vector<uint8_t> Dest;
  int32_t U[RenderMaxStages], V[RenderMaxStages];
  TRenderColor Colors[RenderMaxStages];
  TRenderColor Temps[RenderMaxTemps];

  TMachineState(const TDXRMachine& m, const TBuffer& dest) : Dest(dest.Bytes()) {
    for (int s = 0; s < RenderMaxStages; ++s) {
      U[s] = m.TextureStages[s].U;
      V[s] = m.TextureStages[s].V;
      Colors[s] = m.ColorStages[s].Color;
    }
    std::memcpy(Temps, m.Temps, sizeof Temps);
  }
  bool operator==(const TMachineState& o) const {
    return Dest == o.Dest && std::memcmp(U, o.U, sizeof U) == 0 && std::memcmp(V, o.V, sizeof V) == 0 &&
           std::memcmp(Colors, o.Colors, sizeof Colors) == 0 && std::memcmp(Temps, o.Temps, sizeof Temps) == 0;
  }
};

// Backend and packed-form choice of a parameterised test.
struct TBackendParam {
  TRenderBackend Backend;
  bool Packed;
};

inline std::string BackendParamName(const testing::TestParamInfo<TBackendParam>& info) {
  std::string s = info.param.Backend == TRenderBackend::Evaluator ? "Evaluator" : "Native";
  s += info.param.Packed ? "_MMX" : "_NoMMX";
  return s;
}

inline const auto AllBackends = testing::Values(TBackendParam{TRenderBackend::Evaluator, true},
                                               TBackendParam{TRenderBackend::Evaluator, false},
                                               TBackendParam{TRenderBackend::Auto, true},
                                               TBackendParam{TRenderBackend::Auto, false});

// Sets CpuHasMMX for the test (clearing it at most: a processor without the
// packed forms cannot be made to have them) and restores it afterwards.
class BackendTest : public testing::TestWithParam<TBackendParam> {
 protected:
  void SetUp() override {
    SavedMMX = CpuHasMMX;
    CpuHasMMX = SavedMMX && GetParam().Packed;
    M = NewMachine(GetParam().Backend);
  }
  void TearDown() override { CpuHasMMX = SavedMMX; }

  bool PackedForms() const { return CpuHasMMX; }
  // After a Compile that must succeed: the routine exists and comes from the
  // backend asked for (native where this system has it).
  void ExpectCompiled() {
    ASSERT_NE(M->Entry, nullptr) << "Compile refused a valid tree";
    if (GetParam().Backend == TRenderBackend::Auto) EXPECT_EQ(M->EntryIsNative(), NativeAvailable());
    else EXPECT_FALSE(M->EntryIsNative());
  }

  bool SavedMMX = false;
  std::unique_ptr<TDXRMachine> M;
};

}  // namespace rtest
