#include "render/x86/X86Emitter.h"

#include "render/RenderLevels.h"

namespace {

// The general registers the routine uses that its convention asks it to
// keep, in push order; and whether xmm6..xmm15 are kept too.
struct TAbiFrame {
  int Saved[4];  // register numbers (Xbyak::Operand codes)
  int SavedCount;
  bool KeepsXmm6Up;
};

#if defined(XBYAK64)
#if defined(_WIN64)
constexpr TAbiFrame Abi{{Xbyak::Operand::RBX, Xbyak::Operand::RBP, Xbyak::Operand::RSI, Xbyak::Operand::RDI}, 4, true};
#else
constexpr TAbiFrame Abi{{Xbyak::Operand::RBX, Xbyak::Operand::RBP}, 2, false};
#endif
#else
constexpr TAbiFrame Abi{{Xbyak::Operand::EBP, Xbyak::Operand::EBX, Xbyak::Operand::ESI, Xbyak::Operand::EDI}, 4, false};
#endif

}  // namespace

void TX86Emitter::Prologue() {
#if defined(XBYAK64)
  for (int i = 0; i < Abi.SavedCount; ++i) push(Xbyak::Reg64(Abi.Saved[i]));
#if defined(_WIN64)
  mov(rbx, rcx);
#else
  mov(rbx, rdi);
#endif
  sub(pSP, FrameSize);
#else
  for (int i = 0; i < Abi.SavedCount; ++i) push(Xbyak::Reg32(Abi.Saved[i]));
  mov(ebx, dword[esp + 4 + 4 * Abi.SavedCount]);
  // The 32-bit conventions keep the stack 4-byte aligned only: the frame is
  // aligned to 32 bytes, so that its vectors never straddle a cache line.
  mov(eax, esp);
  sub(esp, FrameSize);
  and_(esp, -32);
  mov(dword[esp + FrameSavedSp], eax);
  mov(dword[esp + FrameRun], ebx);
#endif
  mov(ebp, dword[R(offsetof(TRenderRunRecord, Count))]);
  // The caller may leave the upper halves of the 256-bit registers in use;
  // 128-bit code that follows would then pay for merging them.
  if (UsesXmm && CpuAvx) vzeroupper();
  if (Abi.KeepsXmm6Up)
    for (int i = 6; i < 16; ++i)
      if (VectorsUsed & (1u << i)) movdqu(xword[pSP + FrameXmm + 16 * (i - 6)], Xbyak::Xmm(i));
}

void TX86Emitter::Epilogue() {
  if (UsesMmx) emms();
  if (UsesAvx) vzeroupper();
  if (Abi.KeepsXmm6Up)
    for (int i = 6; i < 16; ++i)
      if (VectorsUsed & (1u << i)) movdqu(Xbyak::Xmm(i), xword[pSP + FrameXmm + 16 * (i - 6)]);
#if defined(XBYAK64)
  add(pSP, FrameSize);
  for (int i = Abi.SavedCount - 1; i >= 0; --i) pop(Xbyak::Reg64(Abi.Saved[i]));
#else
  mov(esp, dword[esp + FrameSavedSp]);
  for (int i = Abi.SavedCount - 1; i >= 0; --i) pop(Xbyak::Reg32(Abi.Saved[i]));
#endif
  ret();
}

template <typename TDword>
void TX86Emitter::BroadcastDword(const Xbyak::Xmm& v, const TDword& value) {
  const Xbyak::Xmm x(v.getIdx());
  if (Vex) {
    vmovd(x, value);
    vpbroadcastd(v, x);
  } else {
    movd(x, value);
    pshufd(x, x, 0);
  }
}

void TX86Emitter::Broadcast(const Xbyak::Xmm& v, const Xbyak::Reg32& value) { BroadcastDword(v, value); }

void TX86Emitter::Broadcast16(const Xbyak::Xmm& v, const Xbyak::Reg32& value) {
  const Xbyak::Xmm x(v.getIdx());
  if (Vex) {
    vmovd(x, value);
    vpbroadcastw(v, x);
  } else {
    movd(x, value);
    pshuflw(x, x, 0);
    pshufd(x, x, 0);
  }
}

void TX86Emitter::Broadcast(const Xbyak::Xmm& v, const Xbyak::Address& value) { BroadcastDword(v, value); }

void TX86Emitter::JumpTo(TCond c, const void* target, Xbyak::CodeGenerator::LabelType type) {
  switch (c) {
    case ccE: je(target); break;
    case ccNE: jne(target); break;
    case ccG: jg(target); break;
    case ccA: ja(target); break;
    case ccB: jb(target); break;
    case ccAlways: jmp(target, type); break;
  }
}

TX86Emitter::TForward TX86Emitter::JumpForward(TCond c) {
  JumpTo(c, getCurr(), T_NEAR);
  return TForward{getSize()};
}

void TX86Emitter::Land(TForward j) {
  if (!j) return;
  rewrite(j.At - 4, static_cast<uint32_t>(static_cast<int32_t>(getSize() - j.At)), 4);
}

void TX86Emitter::JumpBack(TCond c, size_t target) { JumpTo(c, getCode() + target, T_AUTO); }
