// A part of the x86 generator: the fast loops of the fast-path rows
// (RenderFastRows: data over the signature), one loop per kind of row, which
// the row names. Each keeps the fetching stage's position, the destination
// address and the loop bound in registers for the run, runs the wide loop of
// its plan first where there is one, and the rest pixel by pixel.
#pragma once

#include "render/x86/X86Blends.h"
#include "render/x86/X86WideLoops.h"

// It emits through the emitter it holds with the pixel access and blends it
// holds, as the wide loops do, and runs their groups first.
class TX86FastLoops {
 public:
  TX86FastLoops(TX86Emitter& e, TX86Pixels& pixels, TX86Blends& blends, TX86WideLoops& wide)
      : E(e), Pixels(pixels), Blends(blends), WideLoops(wide) {}

  // Makes the row's plan and says which vector registers its loop uses
  // (before the prologue).
  void PlanFast(const TRenderFastRow& row);
  // The row's loop, by its emitter.
  void EmitRow(const TRenderFastRow& row) { FastLoop(row.Emitter); }

 private:
  TX86Emitter& E;
  TX86Pixels& Pixels;
  TX86Blends& Blends;
  TX86WideLoops& WideLoops;
  using TForward = TX86Emitter::TForward;
  using enum TX86Emitter::TCond;
  using enum TX86Emitter::TSnippetId;
  struct TFastRegs {
    Xbyak::Reg32 U, V, Spare;
    bool StepU = false, StepV = false;
    bool Indexed = false;  // 64-bit, 1, 2 or 4 bytes per pixel: A is rsi + rbp * B with rbp counting up to 0
  };
  TRenderFastPixel Kind = fpCopy;
  TX86WidePlan Plan;

  void FastLoop(TRenderFastPixel kind);
  void FastSteps(TFastRegs& r) const;
  // A value of the fetching stage (or the record's opacity) in the pixel
  // loop: from the record on 64-bit, from the frame on 32-bit, where ebx
  // holds U there.
  Xbyak::Address FastValue(const TRenderOp& op, size_t field);
  Xbyak::Address FastAlpha(bool inverse);
  void FastRow(const TRenderOp& op, const Xbyak::Operand& v);
  void FastFetch(const TRenderOp& op, const TFastRegs& r);
  void FastAdvance(const TRenderOp& op, const TFastRegs& r);
  void NarrowLoop(const TRenderOp& op, const TFastRegs& r);
  void Pixel(const TRenderOp& op, const TFastRegs& r);
  void Blend888Scalar(const Xbyak::Reg32& x);
  void Blend888Packed();
  void LoadPixel888();
  void Blend565(const Xbyak::Reg32& x);
};
