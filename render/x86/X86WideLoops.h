// A part of the x86 generator: the wide loops of the fast paths, each
// emitted from an explicit plan (made from the signature alone).
#pragma once

#include "render/RenderFastPaths.h"
#include "render/x86/X86Pixels.h"

enum TWideMode : uint8_t {
  wmNone,
  wmRow,     // texels one or two apart in one row: loaded
  wmGather,  // any steps (avx2): U and V stepped per lane, texels gathered lane by lane
};

struct TX86WidePlan {
  TWideMode Mode = wmNone;
  TRenderFastPixel Pixel = fpCopy;
  int Step = 0;      // wmRow: texels per pixel
  bool Avx = false;  // 256-bit groups first (then one 128-bit group)
  bool Vex = false;  // VEX encoding throughout
};

// A part of the routine's generator: it emits through the emitter it holds
// (E) with the pixel access it holds, and keeps its own state.
class TX86WideLoops {
 public:
  TX86WideLoops(TX86Emitter& e, TX86Pixels& pixels) : E(e), Pixels(pixels) {}
  // The wide loop of a row's routine for signature S (Mode wmNone: none).
  static TX86WidePlan PlanWide(const TRenderSignature& S, const TRenderFastRow& row);

  // The groups of a run as plan says, in 256-bit forms where wide256 is set;
  // leaves the rest of the run (fewer pixels than a group) to the pixel loop.
  void WidePart(const TRenderOp& op, const TX86WidePlan& plan, bool wide256);

 private:
  TX86Emitter& E;
  TX86Pixels& Pixels;
  using TForward = TX86Emitter::TForward;
  using enum TX86Emitter::TCond;
  using enum TX86Emitter::TSnippetId;
  // The loop's constants 3, 4, 5 (the weights, zero, the copy's key mask)
  // and 7 (the key): their registers, or for 5 and 7 the frame where the
  // 32-bit gathering loops keep V's and U's lanes in their registers.
  bool ConstInFrame = false;
  struct TLoopConstant {
    Xbyak::Xmm Reg;
    Xbyak::Address Mem;
    bool InFrame;
    operator const Xbyak::Operand&() const {
      if (InFrame) return Mem;
      return Reg;
    }
  };
  TLoopConstant C(int k) const {
    const int slot = k == 7 ? 3 : k - 3;
    return TLoopConstant{E.V(k), Xbyak::util::ptr[E.pSP + TX86Emitter::FrameConst + 32 * slot],
                         ConstInFrame && (k == 7 || k == 5)};
  }
  void WideLoop(const TRenderOp& op, const TX86WidePlan& plan);
  void WideFetch(int texelBytes, int step, int lanes);
  void WideGather(int texelBytes);
  void GatherEight(int texelBytes, const Xbyak::Ymm& into, int lanes = 8);
  void WideKeyLanes(const TRenderOp& op, const Xbyak::Xmm& from);
  // The blend bodies (X86WideBlends.cpp).
  void WideBlend888();
  void WideBlendHalf888(int d, bool high);
  void WideBlend565();
};
