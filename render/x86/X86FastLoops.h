// Layer 4 of the x86 generator: the fast loops, and the table of fast paths
// that chooses them. A row names a path, holds a predicate over the lowered
// routine and the emitter of its loop; one lookup takes the first row that
// matches. A new fast path is one row and one emitter.
//
// Every row fetches from one texture stage with fixed steps (the first body
// op) and keeps its position, the destination address and the loop bound in
// registers for the run. With the sse2 or avx2 level on, runs whose texels
// lie evenly in one row (steps of one or two texels along it) go 4 or 8
// pixels of 32 bits (8 or 16 of 16 bits) at a time; with avx2 runs of any
// steps too (the rotated draw), stepping U and V in vector lanes and
// gathering the texels; the rest of a run goes pixel by pixel.
#pragma once

#include "render/x86/X86Blends.h"

class TX86FastLoops;

struct TX86FastRow {
  const char* Name;
  bool (*Matches)(const TRenderProgram& P);
  void (TX86FastLoops::*Emit)();
};

// The first row that matches P, or nil (also when the fast level is off).
const TX86FastRow* FindFastRow(const TRenderProgram& P);

class TX86FastLoops : public TX86Blends {
 public:
  using TX86Blends::TX86Blends;

  void EmitCopy();
  void EmitBlend888();
  void EmitBlend565();

 protected:
  enum TPixelKind : uint8_t { pkCopy, pkBlend888, pkBlend565 };
  // Fills the constants and says which vector registers the row's loop uses
  // (before the prologue).
  void PlanFast(const TX86FastRow& row);

 private:
  struct TFastRegs {
    Xbyak::Reg32 U, V, Spare;
    int32_t StepU = 0, StepV = 0;
    bool Indexed = false;  // 64-bit, 1, 2 or 4 bytes per pixel: A is rsi + rbp * B with rbp counting up to 0
  };
  TPixelKind Kind = pkCopy;
  bool Avx = false;  // the wide part in 256-bit forms
  bool Vex = false;  // the wide part in VEX encoding (also its 128-bit groups where the processor has avx2)

  void FastLoop(TPixelKind kind);
  void FastSteps(TFastRegs& r) const;
  void FastFetch(const TRenderOp& op, const TFastRegs& r);
  void FastAdvance(const TFastRegs& r);
  void NarrowLoop(const TRenderOp& op, const TFastRegs& r);
  void Pixel(const TRenderOp& op, const TFastRegs& r);
  void Blend888Scalar(const Xbyak::Reg32& x);
  void Blend888Packed();
  void LoadPixel888();
  void Blend565(const Xbyak::Reg32& x);

  // --- the wide part
  enum TWideMode : uint8_t {
    wmNone,
    wmRow,     // texels one or two apart in one row: loaded
    wmGather,  // any steps (avx2): U and V stepped per lane, texels gathered lane by lane
  };
  TWideMode WideShape(const TRenderOp& op, const TFastRegs& r) const;
  void WidePart(const TRenderOp& op, const TFastRegs& r, TWideMode mode);
  void WideFetch(int texelBytes, int step, int lanes);
  void WideGather(int texelBytes);
  void GatherEight(int texelBytes, const Xbyak::Ymm& into, int lanes = 8);
  void WideKeyLanes(const TRenderOp& op, const Xbyak::Xmm& from);
  void WideBlend888();
  void WideBlend565();
  Xbyak::Xmm V(int i) const { return Avx ? Xbyak::Xmm(Xbyak::Ymm(i)) : Xbyak::Xmm(i); }
  void Broadcast(const Xbyak::Xmm& v, uint32_t value);
  void VLoad(const Xbyak::Xmm& d, const Xbyak::RegExp& at);
  void VMov(const Xbyak::Xmm& d, const Xbyak::Xmm& s) {
    if (Vex) vmovdqa(d, s); else movdqa(d, s);
  }
  void VStore(const Xbyak::RegExp& at, const Xbyak::Xmm& s);
#define TESSAREN_VBIN(op) \
  void V_##op(const Xbyak::Xmm& d, const Xbyak::Xmm& a, const Xbyak::Operand& b) { \
    if (Vex) v##op(d, a, b); else { if (d.getIdx() != a.getIdx()) movdqa(d, a); op(d, b); } }
#define TESSAREN_VSHIFT(op) \
  void V_##op(const Xbyak::Xmm& d, const Xbyak::Xmm& a, int imm) { \
    if (Vex) v##op(d, a, static_cast<uint8_t>(imm)); else { if (d.getIdx() != a.getIdx()) movdqa(d, a); op(d, static_cast<uint8_t>(imm)); } }
  TESSAREN_VBIN(paddw)
  TESSAREN_VBIN(pmullw)
  TESSAREN_VBIN(pand)
  TESSAREN_VBIN(pandn)
  TESSAREN_VBIN(por)
  TESSAREN_VBIN(pxor)
  TESSAREN_VBIN(pcmpeqd)
  TESSAREN_VBIN(pcmpeqw)
  TESSAREN_VBIN(punpcklbw)
  TESSAREN_VBIN(punpckhbw)
  TESSAREN_VBIN(packuswb)
  TESSAREN_VBIN(packssdw)
  TESSAREN_VSHIFT(psllw)
  TESSAREN_VSHIFT(psrlw)
  TESSAREN_VSHIFT(pslld)
  TESSAREN_VSHIFT(psrld)
  TESSAREN_VSHIFT(psrad)
#undef TESSAREN_VBIN
#undef TESSAREN_VSHIFT
};
