// The x86 generator's routine. Prologue, the destination
// address, then a solid fill, the fast loop of the signature's row, or the
// general loop of body and step block op by op; the epilogue.
//
// The generator is one emitter (the encoder with the frame) and parts that
// hold it: pixel access, blends, the wide loops and the fast loops (which
// hold the parts before them they emit through); the routine owns them all.
#pragma once

#include "render/x86/X86FastLoops.h"

class TX86Routine {
 public:
  TX86Routine(size_t size, void* block)
      : E(size, block), Pixels(E), Blends(E), WideLoops(E, Pixels), FastLoops(E, Pixels, Blends, WideLoops) {}
  TX86Routine(const TX86Routine&) = delete;
  TX86Routine& operator=(const TX86Routine&) = delete;
  // Emits the routine of S from the start of the block, with the levels S
  // was lowered under.
  void Generate(const TRenderSignature& S);
  // The bytes of the routine last generated.
  size_t Size() const { return E.getSize(); }

 private:
  TX86Emitter E;
  TX86Pixels Pixels;
  TX86Blends Blends;
  TX86WideLoops WideLoops;
  TX86FastLoops FastLoops;
  using TForward = TX86Emitter::TForward;
  using enum TX86Emitter::TCond;

  void SolidFill();
  void Loop();
  void Body(const TRenderOp& op);
  void Step(const TRenderOp& op);
  // The body's ways to the step block (one per keyed texture fetch).
  TForward StepJumps[RenderMaxOps];
  int StepJumpCount = 0;
};
