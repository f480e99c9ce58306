// Layer 3 of the x86 generator: the fifteen blend modes on work slots, in
// their 8-bit and packed-integer forms. A new blend mode is one case in
// Blend here, one in the evaluator and one row in the compile passes' mode
// table (its operands' channels and whether it has a packed form).
#pragma once

#include "render/x86/X86Pixels.h"

class TX86Blends : public TX86Pixels {
 public:
  using TX86Pixels::TX86Pixels;

 public:
  // The slot of op.Dst := op.Mode(op.Src, op.Src2) for op.Channels.
  void Blend(const TRenderOp& op);
  void Copy(uint16_t dst, uint16_t src, bool packed);

 private:
  void CopyHigh(uint16_t dst, int dstLane, uint16_t src, int srcLane);
  void PackedBinary(uint16_t d, uint16_t x, uint16_t y, TRenderBlendMode mode);
  void Saturate(size_t table);  // ecx := table[ecx], a table of the record
  void LoadAlpha(uint16_t o1, bool inverse);  // edi := a (or 255 - a)
  void LoadPair(const Xbyak::Reg32& reg, uint16_t o, int c0);
  void BlendPairs(const TRenderOp& op);
};
