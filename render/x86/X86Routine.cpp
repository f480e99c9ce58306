/*
 * Builds the machine code for one signature, as a solid fill, a fast loop or the general loop that
 * runs the ops one by one. All three start from the destination address in pA and the pixel count
 * in ebp. The register flags and the fast plan have to be settled before the prologue is emitted,
 * and the address is formed after it. In the general loop the body ops produce a pixel and the ops
 * after them advance colours and texture positions.
 */
#include "render/x86/X86Routine.h"

#include "render/RenderLevels.h"

void TX86Routine::Generate(const TRenderSignature& S) {
  // Back to an empty buffer. The routine has no labels (its jumps go to
  // addresses), so xbyak's label tables, whose reset allocates, stay untouched.
  resetSize();
  PP = &S;
  Levels = S.Levels;
  CpuAvx = CpuHasAVX2;
  Pix = Xbyak::RegExp(pA);
  // These members outlive a call, so leftovers from the previous signature are cleared before the
  // ops and the plan set them again.
  VectorsUsed = 0;
  UsesAvx = false;
  UsesXmm = false;
  UsesMmx = false;
  for (int i = 0; i < S.OpCount; ++i) UsesMmx = UsesMmx || S.Ops[i].Packed;
  const TRenderFastRow* row = S.SolidFill ? nullptr : RenderFastRowOf(S);
  if (row) PlanFast(*row);
  Prologue();
  EntryAddress();
  if (S.SolidFill)
    SolidFill();
  else if (row)
    EmitRow(*row);
  else
    Loop();
  Epilogue();
}

void TX86Routine::SolidFill() {
  Narrow(RecordStageColor(PP->FillStage), PP->FillChannels, PP->DestFormat);
  mov(pDI, pA);
  // Loaded after Narrow, which uses ecx as scratch and leaves the fill pixel in eax, where the
  // string store takes it.
  mov(ecx, ebp);
  if (PP->DestFormat.BitCount == 16)
    rep(), stosw();
  else
    rep(), stosd();
}

void TX86Routine::Loop() {
  StepJumpCount = 0;
  const size_t body = getSize();
  for (int i = 0; i < PP->BodyCount; ++i) Body(PP->Ops[i]);
  // Transparent texels land behind the body but before the steps: nothing more is done for the
  // pixel, yet positions and colours still advance.
  for (int k = 0; k < StepJumpCount; ++k) Land(StepJumps[k]);
  for (int i = PP->BodyCount; i < PP->OpCount; ++i) Step(PP->Ops[i]);
  if (PP->DestBytes) add(pA, PP->DestBytes);
  // The count is tested after the pixel, so it must be at least 1 on entry; 0 would wrap around.
  // Nothing that changes the flags may come between this and the jump.
  dec(ebp);
  JumpBack(ccNE, body);
}

void TX86Routine::Body(const TRenderOp& op) {
  switch (op.Kind) {
    case opTexture: {
      const TForward transparent = TextureFetch(op);
      if (transparent) StepJumps[StepJumpCount++] = transparent;
      // A raw write stores the fetched texel directly, without passing through the lanes.
      if (op.RawWrite)
        WriteDestination(PP->DestFormat.BitCount);
      else
        WidenTexel(op);
      break;
    }
    case opDestination:
      ReadDestination(op.Format.BitCount);
      WidenDestination(op);
      break;
    case opZero:
      mov(Half(op.Dst, 0), 0);
      mov(Half(op.Dst, 1), 0);
      break;
    case opCopy: Copy(op.Dst, op.Src, false); break;
    case opBlend: Blend(op); break;
    case opWrite:
      Narrow(op.Src, op.Channels, op.Format);
      WriteDestination(PP->DestFormat.BitCount);
      break;
    default: break;
  }
}

void TX86Routine::Step(const TRenderOp& op) {
  if (op.Kind == opStepColor) {
    const uint16_t color = static_cast<uint16_t>(ColorField(op.Stage, offsetof(TRenderRunColorStage, Color)));
    const uint16_t step = static_cast<uint16_t>(ColorField(op.Stage, offsetof(TRenderRunColorStage, Step)));
    if (op.Packed) {
      movq(mm0, Whole(color));
      paddw(mm0, Whole(step));
      movq(Whole(color), mm0);
    } else {
      for (int h = 0; h < 2; ++h) {
        mov(eax, Half(color, h));
        add(eax, Half(step, h));
        mov(Half(color, h), eax);
      }
    }
  } else if (op.Kind == opStepTexture) {
    // U and V, and likewise their steps, must be neighbours: the packed form moves each pair as
    // one qword, and the scalar form reaches V at + 4.
    static_assert(offsetof(TRenderRunTexture, V) == offsetof(TRenderRunTexture, U) + 4);
    static_assert(offsetof(TRenderRunTexture, StepV) == offsetof(TRenderRunTexture, StepU) + 4);
    const size_t u = TexField(op.Stage, offsetof(TRenderRunTexture, U));
    const size_t su = TexField(op.Stage, offsetof(TRenderRunTexture, StepU));
    if (op.Packed) {
      movq(mm0, qword[R(u)]);
      // Adds two separate dwords, so a U that wraps from 0xFFFFFFFF to 0 carries nothing into V.
      paddd(mm0, qword[R(su)]);
      movq(qword[R(u)], mm0);
    } else {
      // A fixed step of 0 is left out.
      if (!op.StepsFixed || op.StepU != scZero) {
        mov(eax, dword[R(su)]);
        add(dword[R(u)], eax);
      }
      if (!op.StepsFixed || op.StepV != scZero) {
        // Even a fixed nonzero step is read from the record; being fixed only decides whether the
        // addition is emitted.
        mov(eax, dword[R(su + 4)]);
        add(dword[R(u + 4)], eax);
      }
    }
  }
}
