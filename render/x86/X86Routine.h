// Layer 5 of the x86 generator: the routine. Prologue, the destination
// address, then a solid fill, the fast loop of the signature's row, or the
// general loop of body and step block op by op; the epilogue.
#pragma once

#include "render/x86/X86FastLoops.h"

class TX86Routine : public TX86FastLoops {
 public:
  using TX86FastLoops::TX86FastLoops;
  // Emits the routine of S from the start of the block, with the levels S
  // was lowered under.
  void Generate(const TRenderSignature& S);

 private:
  void SolidFill();
  void Loop();
  void Body(const TRenderOp& op);
  void Step(const TRenderOp& op);
  // The body's ways to the step block (one per keyed texture fetch).
  TForward StepJumps[RenderMaxOps];
  int StepJumpCount = 0;
};
