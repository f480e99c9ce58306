// Shared helpers of the render unit's tests: pixel rows against guard pages,
// machines on the heap, and the backend/packed-form parameters.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/DXRender.h"
#include "tests/support/GuardedBlock.h"

namespace rtest {

// Pixel rows against guard pages, with typed access.
struct TPixels : TGuardedRows {
  using TGuardedRows::TGuardedRows;
  uint8_t* At(int32_t x, int32_t y, int32_t bytesPerPixel) { return Row(y) + static_cast<ptrdiff_t>(x) * bytesPerPixel; }
  uint32_t Get32(int32_t x, int32_t y) { uint32_t v; std::memcpy(&v, At(x, y, 4), 4); return v; }
  uint16_t Get16(int32_t x, int32_t y) { uint16_t v; std::memcpy(&v, At(x, y, 2), 2); return v; }
  void Set32(int32_t x, int32_t y, uint32_t v) { std::memcpy(At(x, y, 4), &v, 4); }
  void Set16(int32_t x, int32_t y, uint16_t v) { std::memcpy(At(x, y, 2), &v, 2); }
};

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

// A surface record over its own pixel block.
struct TBuffer {
  TPixels Pixels;
  TRenderSurface S{};

  TBuffer() = default;
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  TBuffer& RGB(int32_t w, int32_t h, int32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
               int32_t pitch = 0, uint8_t fill = 0) {
    if (pitch == 0) pitch = (w * bits + 7) / 8;
    Pixels.Make(h, pitch, fill);
    MakeRGBSurface(S, w, h, bits, Pixels.Origin, pitch, r, g, b, a);
    return *this;
  }
  TBuffer& Indexed(int32_t w, int32_t h, int32_t bits, uint32_t index, uint32_t alpha, int32_t pitch = 0,
                   uint8_t fill = 0) {
    if (pitch == 0) pitch = (w * bits + 7) / 8;
    Pixels.Make(h, pitch, fill);
    MakeIndexedSurface(S, w, h, bits, Pixels.Origin, pitch, index, alpha);
    return *this;
  }
  TBuffer& XRGB32(int32_t w, int32_t h, uint8_t fill = 0) { return RGB(w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, fill); }
  TBuffer& ARGB32(int32_t w, int32_t h, uint8_t fill = 0) {
    return RGB(w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, fill);
  }
  TBuffer& RGB565(int32_t w, int32_t h, uint8_t fill = 0) { return RGB(w, h, 16, 0xF800, 0x07E0, 0x001F, 0, 0, fill); }
  uint32_t Get32(int32_t x, int32_t y = 0) { return Pixels.Get32(x, y); }
  uint16_t Get16(int32_t x, int32_t y = 0) { return Pixels.Get16(x, y); }
  void Set32(int32_t x, int32_t y, uint32_t v) { Pixels.Set32(x, y, v); }
  void Set16(int32_t x, int32_t y, uint16_t v) { Pixels.Set16(x, y, v); }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(Pixels.Data(), Pixels.Data() + Pixels.Size()); }
};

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
