/*
 * Emits machine code that blends colors held in work slots. The mode switch, channel tests and
 * lane loops run while code is generated, so the routine itself receives only straight-line
 * instructions for the chosen case. Blend picks the sequence and the helpers emit its parts,
 * passing values in fixed registers: edi carries alpha across lanes, ecx the result or table
 * index, eax and edx are scratch, and mm0 and mm1 serve the packed forms. Callers must not expect
 * these registers to survive a blend.
 */
#include "render/x86/X86Blends.h"

using namespace Xbyak::util;

// A copy onto itself emits nothing. Otherwise the slot moves whole through mm0, or as two 32-bit
// halves through eax, which is overwritten.
void TX86Blends::Copy(uint16_t dst, uint16_t src, bool packed) {
  if (dst == src) return;
  if (packed) {
    E.movq(mm0, E.Whole(src));
    E.movq(E.Whole(dst), mm0);
  } else {
    for (int h = 0; h < 2; ++h) {
      E.mov(eax, E.Half(src, h));
      E.mov(E.Half(dst, h), eax);
    }
  }
}

void TX86Blends::CopyHigh(uint16_t dst, int dstLane, uint16_t src, int srcLane) {
  E.mov(cl, E.Hi(src, srcLane));
  E.mov(E.Hi(dst, dstLane), cl);
}

// The first operand is loaded into mm0, so subtraction yields x - y. The store comes last, which
// lets d be the same slot as x or y.
void TX86Blends::PackedBinary(uint16_t d, uint16_t x, uint16_t y, TRenderBlendMode mode) {
  E.movq(mm0, E.Whole(x));
  switch (mode) {
    case bmAdd:
    case bmAddColor: E.paddusw(mm0, E.Whole(y)); break;
    case bmSubtract:
    case bmReverseSubtract: E.psubusw(mm0, E.Whole(y)); break;
    case bmMultiply:
      // pmulhw multiplies signed words, so both operands are halved first to keep the sign bit
      // clear. 0xFFFF times 0xFFFF becomes 0x7FFF * 0x7FFF >> 16 = 0x3FFF, and the final shift
      // makes it 0xFFFC.
      E.psrlw(mm0, 1);
      E.movq(mm1, E.Whole(y));
      E.psrlw(mm1, 1);
      E.pmulhw(mm0, mm1);
      E.psllw(mm0, 2);
      break;
    default: break;
  }
  E.movq(E.Whole(d), mm0);
}

// The index is used at full address width. The 32-bit instructions that form ecx clear the upper
// half on 64-bit processors, so callers must finish with one of those.
void TX86Blends::Saturate(size_t table) { E.movzx(ecx, byte[E.R(table) + E.pCX]); }

void TX86Blends::LoadAlpha(uint16_t o1, bool inverse) {
  E.movzx(edi, E.Hi(o1, 3));
  if (inverse) {
    E.mov(eax, 255);
    E.sub(eax, edi);
    E.mov(edi, eax);
  }
}

// Puts two channels in one register, 16 bits apart, so a single imul scales both: 0x00C80064 times
// 128 is 0x64003200. A factor up to 255 never carries into the upper lane. It overwrites eax, so
// reg must be another register.
void TX86Blends::LoadPair(const Xbyak::Reg32& reg, uint16_t o, int c0) {
  E.movzx(reg, E.Hi(o, c0));
  E.movzx(eax, E.Hi(o, c0 + 1));
  E.shl(eax, 16);
  E.or_(reg, eax);
}

void TX86Blends::BlendPairs(const TRenderOp& op) {
  const uint16_t d = op.Dst;
  const uint16_t o1 = op.Src;
  const uint16_t o2 = op.Src2;
  // Alpha is fetched before anything is stored, so the weight holds even when d is the first
  // operand's slot.
  LoadAlpha(o1, op.Mode == bmInverseAlphaBlend);
  for (int c0 = 0; c0 < 4; c0 += 2) {
    const bool both = op.Channels.Has(c0) && op.Channels.Has(c0 + 1);
    if (both) {
      LoadPair(ecx, o1, c0);
      E.imul(ecx, edi);
      if (op.Mode != bmFirstByAlpha) {
        LoadPair(edx, o2, c0);
        // The opposite weight is built only after LoadPair, which uses eax itself.
        E.mov(eax, 255);
        E.sub(eax, edi);
        E.imul(edx, eax);
        E.add(ecx, edx);
      }
      E.mov(E.Half(d, c0 / 2), ecx);
      continue;
    }
    for (int c = c0; c < c0 + 2; ++c) {
      if (!op.Channels.Has(c)) continue;
      E.movzx(ecx, E.Hi(o1, c));
      if (op.Mode == bmFirstByAlpha) {
        E.imul(ecx, edi);
        E.shr(ecx, 8);
      } else {
        E.movzx(edx, E.Hi(o2, c));
        E.sub(ecx, edx);
        E.imul(ecx, edi);
        // The shift is arithmetic because the product can be negative: 100 over 101 at weight 128
        // gives -128 >> 8 = -1, hence 100.
        E.sar(ecx, 8);
        E.add(ecx, edx);
      }
      E.mov(E.Hi(d, c), cl);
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
      E.mov(E.Half(d, 0), 0);
      E.mov(E.Half(d, 1), 0);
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
          E.movzx(ecx, E.Hi(o1, c));
          E.movzx(edx, E.Hi(o2, c));
          E.add(ecx, edx);
          Saturate(offsetof(TRenderRunRecord, SaturateAdd));
          E.mov(E.Hi(d, c), cl);
        }
      }
      if (op.Mode == bmAddColor && n.Has(chAlpha)) CopyHigh(d, 3, o2, 3);
      break;
    case bmSubtract:
    case bmReverseSubtract: {
      const uint16_t x = op.Mode == bmSubtract ? o1 : o2;
      const uint16_t y = op.Mode == bmSubtract ? o2 : o1;
      if (op.Packed) {
        // The operands are already in order, so both subtract modes pass as the plain one.
        PackedBinary(d, x, y, bmSubtract);
      } else {
        for (int c = 0; c < 4; ++c) {
          if (!n.Has(c)) continue;
          E.movzx(ecx, E.Hi(x, c));
          E.movzx(edx, E.Hi(y, c));
          E.sub(ecx, edx);
          E.add(ecx, 255);
          Saturate(offsetof(TRenderRunRecord, SaturateSub));
          E.mov(E.Hi(d, c), cl);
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
          E.movzx(ecx, E.Hi(o1, c));
          E.movzx(edx, E.Hi(o2, c));
          E.imul(ecx, edx);
          E.shr(ecx, 8);
          E.mov(E.Hi(d, c), cl);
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
        E.movzx(ecx, E.Hi(o1, c));
        E.imul(ecx, edi);
        E.shr(ecx, 8);
        E.movzx(edx, E.Hi(o2, c));
        if (op.Mode == bmAddFirstByAlpha) {
          E.add(ecx, edx);
          Saturate(offsetof(TRenderRunRecord, SaturateAdd));
        } else {
          E.sub(edx, ecx);
          E.add(edx, 255);
          // Saturate indexes by ecx, so the biased difference has to move there from edx.
          E.mov(ecx, edx);
          Saturate(offsetof(TRenderRunRecord, SaturateSub));
        }
        E.mov(E.Hi(d, c), cl);
      }
      break;
    case bmFirstColorSecondAlpha:
      if ((n & chsRGB) == chsRGB) Copy(d, o1, op.Packed);
      if (n.Has(chAlpha)) CopyHigh(d, 3, o2, 3);
      break;
    case bmModulate:
      for (int c = 0; c < 3; ++c) {
        if (!n.Has(c)) continue;
        E.movzx(ecx, E.Hi(o1, c));
        E.movzx(edx, E.Hi(o2, c));
        E.imul(ecx, edx);
        E.shr(ecx, 8);
        E.mov(E.Hi(d, c), cl);
      }
      // Alpha is carried over unless the blend is in place and did not ask for it.
      if (n.Has(chAlpha) || d != o1) CopyHigh(d, 3, o1, 3);
      break;
  }
}
