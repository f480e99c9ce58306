// Layer 5 of the x86 generator: the routine. Prologue, the destination
// address, then a solid fill, a fast loop from the table, or the general
// loop of body and step block op by op; the epilogue.
#pragma once

#include "render/x86/X86FastLoops.h"

class TX86Routine : public TX86FastLoops {
 public:
  using TX86FastLoops::TX86FastLoops;
  // Emits the routine of P from the start of the block; the row used (nil: none).
  const TX86FastRow* Generate(const TRenderProgram& P);
  // Fills the constants of row's routine for P, where the routine is kept
  // from before.
  void Constants(const TRenderProgram& P, const TX86FastRow& row) {
    PP = &P;
    PlanFast(row);
  }

 private:
  void SolidFill();
  void Loop();
  void Body(const TRenderOp& op);
  void Step(const TRenderOp& op);
  // The body's ways to the step block (one per keyed texture fetch).
  TForward StepJumps[RenderMaxOps];
  int StepJumpCount = 0;
};
