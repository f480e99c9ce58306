#include "render/x86/X86Routine.h"

const TX86FastRow* TX86Routine::Generate(const TRenderProgram& P) {
  reset();
  PP = &P;
  Pix = Xbyak::RegExp(pA);
  VectorsUsed = 0;
  UsesAvx = false;
  UsesXmm = false;
  const TX86FastRow* row = PP->SolidFill ? nullptr : FindFastRow(P);
  if (row) PlanFast(*row);
  Prologue();
  EntryAddress();
  if (PP->SolidFill)
    SolidFill();
  else if (row)
    (this->*row->Emit)();
  else
    Loop();
  Epilogue();
  return row;
}

void TX86Routine::SolidFill() {
  const TColorStage& s = M.ColorStages[PP->FillStage];
  Narrow(&s.Color, PP->FillChannels, PP->DestFormat);
  mov(pDI, pA);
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
  for (int k = 0; k < StepJumpCount; ++k) Land(StepJumps[k]);
  for (int i = PP->BodyCount; i < PP->OpCount; ++i) Step(PP->Ops[i]);
  if (PP->DestBytes) add(pA, PP->DestBytes);
  dec(ebp);
  JumpBack(ccNE, body);
}

void TX86Routine::Body(const TRenderOp& op) {
  switch (op.Kind) {
    case opTexture: {
      const TForward transparent = TextureFetch(op);
      if (transparent) StepJumps[StepJumpCount++] = transparent;
      if (op.RawWrite)
        WriteDestination(PP->DestFormat.BitCount);
      else
        Widen(op.Format, op.Channels, op.Default, op.Dst);
      break;
    }
    case opDestination:
      ReadDestination(op.Format.BitCount);
      Widen(op.Format, op.Channels, RenderZeroColor, op.Dst);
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
    TColorStage& s = M.ColorStages[op.Stage];
    if (op.Packed) {
      movq(mm0, Whole(&s.Color));
      paddw(mm0, Whole(&s.Step));
      movq(Whole(&s.Color), mm0);
    } else {
      for (int h = 0; h < 2; ++h) {
        mov(eax, Half(&s.Color, h));
        add(eax, Half(&s.Step, h));
        mov(Half(&s.Color, h), eax);
      }
    }
  } else if (op.Kind == opStepTexture) {
    TTextureStage& s = M.TextureStages[op.Stage];
    if (op.StepsFixed) {
      if (op.StepU) add(dword[Ref(&s.U)], op.StepU);
      if (op.StepV) add(dword[Ref(&s.V)], op.StepV);
    } else if (op.Packed) {
      static_assert(offsetof(TTextureStage, V) == offsetof(TTextureStage, U) + 4);
      static_assert(offsetof(TTextureStage, StepV) == offsetof(TTextureStage, StepU) + 4);
      movq(mm0, qword[Ref(&s.U)]);
      paddd(mm0, qword[Ref(&s.StepU)]);
      movq(qword[Ref(&s.U)], mm0);
    } else {
      mov(eax, dword[Ref(&s.StepU)]);
      add(dword[Ref(&s.U)], eax);
      mov(eax, dword[Ref(&s.StepV)]);
      add(dword[Ref(&s.V)], eax);
    }
  }
}
