// A part of the x86 generator: the fifteen blend modes on work slots, in
// their 8-bit and packed-integer forms. It emits through the emitter it
// holds and needs no pixel access (blends read and write work slots only);
// the fast loops and the routine hold it. A new blend mode is one case in
// Blend here, one in the evaluator and one row in the compile passes' mode
// table (its operands' channels and whether it has a packed form).
#pragma once

#include "render/x86/X86Emitter.h"

class TX86Blends {
 public:
  explicit TX86Blends(TX86Emitter& e) : E(e) {}
  TX86Blends(const TX86Blends&) = delete;
  TX86Blends& operator=(const TX86Blends&) = delete;

  // The slot of op.Dst := op.Mode(op.Src, op.Src2) for op.Channels.
  void Blend(const TRenderOp& op);
  void Copy(uint16_t dst, uint16_t src, bool packed);

 private:
  TX86Emitter& E;

  void CopyHigh(uint16_t dst, int dstLane, uint16_t src, int srcLane);
  void PackedBinary(uint16_t d, uint16_t x, uint16_t y, TRenderBlendMode mode);
  void Saturate(size_t table);  // ecx := table[ecx], a table of the record
  void LoadAlpha(uint16_t o1, bool inverse);  // edi := a (or 255 - a)
  void LoadPair(const Xbyak::Reg32& reg, uint16_t o, int c0);
  void BlendPairs(const TRenderOp& op);
};
