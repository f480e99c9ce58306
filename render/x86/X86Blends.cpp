/*
 * Emits the instructions for one blend op; the C++ here runs once at generation, the emitted code
 * once per pixel. Blend picks the mode, and the helpers load lanes of the work slots, given as
 * byte offsets into the run record, combine them in scratch registers and store them back. Modes
 * that weigh by alpha load it into edi first and keep it there for all lanes, so nothing emitted
 * in between may change edi. Packed forms use mm0 and mm1, and UsesMmx must then be set for
 * Epilogue to emit emms.
 */
#include "render/x86/X86Blends.h"

void TX86Blends::Copy(uint16_t dst, uint16_t src, bool packed) {
  // A slot copied onto itself needs no code.
  if (dst == src) return;
  if (packed) {
    movq(mm0, Whole(src));
    movq(Whole(dst), mm0);
  } else {
    // Without the packed form the eight bytes go through eax in two halves, which leaves the MMX
    // state untouched.
    for (int h = 0; h < 2; ++h) {
      mov(eax, Half(src, h));
      mov(Half(dst, h), eax);
    }
  }
}

// Moves one high byte through cl and leaves the low byte of the destination lane alone.
void TX86Blends::CopyHigh(uint16_t dst, int dstLane, uint16_t src, int srcLane) {
  mov(cl, Hi(src, srcLane));
  mov(Hi(dst, dstLane), cl);
}

void TX86Blends::PackedBinary(uint16_t d, uint16_t x, uint16_t y, TRenderBlendMode mode) {
  // Both operands are read before the one store at the end, so d may be the slot of x or y.
  movq(mm0, Whole(x));
  switch (mode) {
    case bmAdd:
    case bmAddColor: paddusw(mm0, Whole(y)); break;
    case bmSubtract:
    case bmReverseSubtract: psubusw(mm0, Whole(y)); break;
    case bmMultiply:
      // pmulhw multiplies signed lanes, so 0x8000 and above would count as negative without the
      // halving.
      psrlw(mm0, 1);
      movq(mm1, Whole(y));
      psrlw(mm1, 1);
      pmulhw(mm0, mm1);
      psllw(mm0, 2);
      break;
    default: break;
  }
  movq(Whole(d), mm0);
}

// The index must not be negative. On 64-bit targets a write to ecx clears the upper half of rcx,
// which makes pCX usable in the address.
void TX86Blends::Saturate(size_t table) { movzx(ecx, byte[R(table) + pCX]); }

void TX86Blends::LoadAlpha(uint16_t o1, bool inverse) {
  movzx(edi, Hi(o1, 3));
  if (inverse) {
    mov(eax, 255);
    sub(eax, edi);
    mov(edi, eax);
  }
}

// Puts lane c0 in the low half of reg and the next in the high half, so one imul scales both. It
// overwrites eax, so reg must be another register.
void TX86Blends::LoadPair(const Xbyak::Reg32& reg, uint16_t o, int c0) {
  movzx(reg, Hi(o, c0));
  movzx(eax, Hi(o, c0 + 1));
  shl(eax, 16);
  or_(reg, eax);
}

void TX86Blends::BlendPairs(const TRenderOp& op) {
  const uint16_t d = op.Dst;
  const uint16_t o1 = op.Src;
  const uint16_t o2 = op.Src2;
  LoadAlpha(o1, op.Mode == bmInverseAlphaBlend);
  for (int c0 = 0; c0 < 4; c0 += 2) {
    const bool both = op.Channels.Has(c0) && op.Channels.Has(c0 + 1);
    if (both) {
      LoadPair(ecx, o1, c0);
      imul(ecx, edi);
      if (op.Mode != bmFirstByAlpha) {
        LoadPair(edx, o2, c0);
        // Formed after LoadPair, which uses eax. The weights add up to 255, so the low lane stays
        // within 65025 and never carries into the high one.
        mov(eax, 255);
        sub(eax, edi);
        imul(edx, eax);
        add(ecx, edx);
      }
      mov(Half(d, c0 / 2), ecx);
      continue;
    }
    for (int c = c0; c < c0 + 2; ++c) {
      if (!op.Channels.Has(c)) continue;
      movzx(ecx, Hi(o1, c));
      if (op.Mode == bmFirstByAlpha) {
        imul(ecx, edi);
        shr(ecx, 8);
      } else {
        movzx(edx, Hi(o2, c));
        // The difference may be negative, hence sar; edx still holds the second operand for the
        // final add.
        sub(ecx, edx);
        imul(ecx, edi);
        sar(ecx, 8);
        add(ecx, edx);
      }
      mov(Hi(d, c), cl);
    }
  }
}

void TX86Blends::Blend(const TRenderOp& op) {
  const uint16_t d = op.Dst;
  const uint16_t o1 = op.Src;
  const uint16_t o2 = op.Src2;
  const TRenderChannels n = op.Channels;
  switch (op.Mode) {
    case bmZero:
      mov(Half(d, 0), 0);
      mov(Half(d, 1), 0);
      break;
    case bmFirst: Copy(d, o1, op.Packed); break;
    case bmSecond: Copy(d, o2, op.Packed); break;
    case bmAdd:
    case bmAddColor:
      if (op.Packed) {
        PackedBinary(d, o1, o2, op.Mode);
      } else {
        const int last = op.Mode == bmAdd ? 4 : 3;
        for (int c = 0; c < last; ++c) {
          if (!n.Has(c)) continue;
          movzx(ecx, Hi(o1, c));
          movzx(edx, Hi(o2, c));
          add(ecx, edx);
          Saturate(offsetof(TRenderRunRecord, SaturateAdd));
          mov(Hi(d, c), cl);
        }
      }
      if (op.Mode == bmAddColor && n.Has(chAlpha)) CopyHigh(d, 3, o2, 3);
      break;
    case bmSubtract:
    case bmReverseSubtract: {
      const uint16_t x = op.Mode == bmSubtract ? o1 : o2;
      const uint16_t y = op.Mode == bmSubtract ? o2 : o1;
      if (op.Packed) {
        // The operands are already swapped for the reverse mode, so one packed subtraction serves
        // both.
        PackedBinary(d, x, y, bmSubtract);
      } else {
        for (int c = 0; c < 4; ++c) {
          if (!n.Has(c)) continue;
          movzx(ecx, Hi(x, c));
          movzx(edx, Hi(y, c));
          sub(ecx, edx);
          // Shifts a difference of -255 to 255 into the table's range of 0 to 510.
          add(ecx, 255);
          Saturate(offsetof(TRenderRunRecord, SaturateSub));
          mov(Hi(d, c), cl);
        }
      }
      break;
    }
    case bmMultiply:
      if (op.Packed) {
        PackedBinary(d, o1, o2, bmMultiply);
      } else {
        for (int c = 0; c < 4; ++c) {
          if (!n.Has(c)) continue;
          movzx(ecx, Hi(o1, c));
          movzx(edx, Hi(o2, c));
          imul(ecx, edx);
          shr(ecx, 8);
          mov(Hi(d, c), cl);
        }
      }
      break;
    case bmFirstByAlpha:
    case bmAlphaBlend:
    case bmInverseAlphaBlend: BlendPairs(op); break;
    case bmAddFirstByAlpha:
    case bmSubtractFirstByAlpha:
      LoadAlpha(o1, false);
      for (int c = 0; c < 4; ++c) {
        if (!n.Has(c)) continue;
        movzx(ecx, Hi(o1, c));
        imul(ecx, edi);
        shr(ecx, 8);
        movzx(edx, Hi(o2, c));
        if (op.Mode == bmAddFirstByAlpha) {
          add(ecx, edx);
          Saturate(offsetof(TRenderRunRecord, SaturateAdd));
        } else {
          sub(edx, ecx);
          add(edx, 255);
          // Saturate takes its index in ecx, while this difference was formed in edx.
          mov(ecx, edx);
          Saturate(offsetof(TRenderRunRecord, SaturateSub));
        }
        mov(Hi(d, c), cl);
      }
      break;
    case bmFirstColorSecondAlpha:
      if ((n & chsRGB) == chsRGB) Copy(d, o1, op.Packed);
      if (n.Has(chAlpha)) CopyHigh(d, 3, o2, 3);
      break;
    case bmModulate:
      for (int c = 0; c < 3; ++c) {
        if (!n.Has(c)) continue;
        movzx(ecx, Hi(o1, c));
        movzx(edx, Hi(o2, c));
        imul(ecx, edx);
        shr(ecx, 8);
        mov(Hi(d, c), cl);
      }
      if (n.Has(chAlpha) || d != o1) CopyHigh(d, 3, o1, 3);
      break;
  }
}
