/*
 * Turns a signature into x86 code by calling the parts, which all emit into one shared emitter.
 * Generate resets the state that the last routine left there, then picks one of three ways to fill
 * the run. In the general loop, Body and Step each emit code for a single op, and values pass
 * between ops through work slots and eax. StepJumps links the two blocks: Body collects forward
 * jumps, and Loop lands them.
 */
#include "render/x86/X86Routine.h"

#include "render/RenderLevels.h"

using namespace Xbyak::util;

void TX86Routine::Generate(const TRenderSignature& S) {
  // Back to an empty buffer. The routine has no labels (its jumps go to
  // addresses), so xbyak's label tables, whose reset allocates, stay untouched.
  E.resetSize();
  E.PP = &S;
  E.Levels = S.Levels;
  E.CpuAvx = CpuHasAVX2;
  // A fast loop may have left Pix at its indexed form; the general loop needs plain A.
  Pixels.Pix = Xbyak::RegExp(E.pA);
  E.VectorsUsed = 0;
  E.UsesAvx = false;
  E.UsesXmm = false;
  E.UsesMmx = false;
  // One packed op is enough to set the flag, and it is settled before the prologue is emitted.
  for (int i = 0; i < S.OpCount; ++i) E.UsesMmx = E.UsesMmx || S.Ops[i].Packed;
  const TRenderFastRow* row = S.SolidFill ? nullptr : RenderFastRowOf(S);
  if (row) FastLoops.PlanFast(*row);
  E.Prologue();
  Pixels.EntryAddress();
  if (S.SolidFill)
    SolidFill();
  else if (row)
    FastLoops.EmitRow(*row);
  else
    Loop();
  E.Epilogue();
}

void TX86Routine::SolidFill() {
  // Leaves the pixel in eax, where stos takes it; pDI and ecx then get the address and the pixel
  // count.
  Pixels.Narrow(RecordStageColor(E.PP->FillStage), E.PP->FillChannels, E.PP->DestFormat);
  E.mov(E.pDI, E.pA);
  E.mov(ecx, ebp);
  if (E.PP->DestFormat.BitCount == 16)
    E.rep(), E.stosw();
  else
    E.rep(), E.stosd();
}

void TX86Routine::Loop() {
  StepJumpCount = 0;
  const size_t body = E.getSize();
  for (int i = 0; i < E.PP->BodyCount; ++i) Body(E.PP->Ops[i]);
  // Landing here lets a transparent texel skip the blend and the write, yet still step U, V, the
  // colours and A.
  for (int k = 0; k < StepJumpCount; ++k) E.Land(StepJumps[k]);
  for (int i = E.PP->BodyCount; i < E.PP->OpCount; ++i) Step(E.PP->Ops[i]);
  if (E.PP->DestBytes) E.add(E.pA, E.PP->DestBytes);
  // The count is tested only after a pass, so ebp must be at least 1 on entry. Nothing that
  // changes flags may come between dec and the jump.
  E.dec(ebp);
  E.JumpBack(ccNE, body);
}

void TX86Routine::Body(const TRenderOp& op) {
  switch (op.Kind) {
    case opTexture: {
      const TForward transparent = Pixels.TextureFetch(op);
      if (transparent) StepJumps[StepJumpCount++] = transparent;
      // A raw write stores the texel still in eax, with no widening or narrowing.
      if (op.RawWrite)
        Pixels.WriteDestination(E.PP->DestFormat.BitCount);
      else
        Pixels.WidenTexel(op);
      break;
    }
    case opDestination:
      Pixels.ReadDestination(op.Format.BitCount);
      Pixels.WidenDestination(op);
      break;
    case opZero:
      E.mov(E.Half(op.Dst, 0), 0);
      E.mov(E.Half(op.Dst, 1), 0);
      break;
    case opCopy: Blends.Copy(op.Dst, op.Src, false); break;
    case opBlend: Blends.Blend(op); break;
    case opWrite:
      Pixels.Narrow(op.Src, op.Channels, op.Format);
      Pixels.WriteDestination(E.PP->DestFormat.BitCount);
      break;
    default: break;
  }
}

void TX86Routine::Step(const TRenderOp& op) {
  if (op.Kind == opStepColor) {
    const uint16_t color = static_cast<uint16_t>(E.ColorField(op.Stage, offsetof(TRenderRunColorStage, Color)));
    const uint16_t step = static_cast<uint16_t>(E.ColorField(op.Stage, offsetof(TRenderRunColorStage, Step)));
    if (op.Packed) {
      E.movq(mm0, E.Whole(color));
      E.paddw(mm0, E.Whole(step));
      E.movq(E.Whole(color), mm0);
    } else {
      for (int h = 0; h < 2; ++h) {
        E.mov(eax, E.Half(color, h));
        E.add(eax, E.Half(step, h));
        E.mov(E.Half(color, h), eax);
      }
    }
  } else if (op.Kind == opStepTexture) {
    // The packed form moves U and V as one qword, and the other reaches V at u + 4, so both need
    // this layout.
    static_assert(offsetof(TRenderRunTexture, V) == offsetof(TRenderRunTexture, U) + 4);
    static_assert(offsetof(TRenderRunTexture, StepV) == offsetof(TRenderRunTexture, StepU) + 4);
    const size_t u = E.TexField(op.Stage, offsetof(TRenderRunTexture, U));
    const size_t su = E.TexField(op.Stage, offsetof(TRenderRunTexture, StepU));
    if (op.Packed) {
      E.movq(mm0, qword[E.R(u)]);
      // Adds two separate dwords: a carry out of U never reaches V.
      E.paddd(mm0, qword[E.R(su)]);
      E.movq(qword[E.R(u)], mm0);
    } else {
      // A fixed step of 0 is left out.
      if (!op.StepsFixed || op.StepU != scZero) {
        E.mov(eax, dword[E.R(su)]);
        E.add(dword[E.R(u)], eax);
      }
      if (!op.StepsFixed || op.StepV != scZero) {
        E.mov(eax, dword[E.R(su + 4)]);
        E.add(dword[E.R(u + 4)], eax);
      }
    }
  }
}
