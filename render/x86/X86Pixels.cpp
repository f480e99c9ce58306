#include "render/x86/X86Pixels.h"

using namespace Xbyak::util;

void TX86Pixels::LoadSigned(const Xbyak::Reg& r, size_t field) {
#if defined(XBYAK64)
  E.movsxd(r.cvt64(), dword[E.R(field)]);
#else
  E.mov(r.cvt32(), dword[E.R(field)]);
#endif
}

void TX86Pixels::EntryAddress() {
  E.mov(E.pA, ptr[E.R(offsetof(TRenderRunRecord, DestBits))]);
  LoadSigned(E.pAX, offsetof(TRenderRunRecord, DestY));
  LoadSigned(E.pCX, offsetof(TRenderRunRecord, DestPitch));
  E.imul(E.pAX, E.pCX);
  E.add(E.pA, E.pAX);
  if (E.PP->DestBytes) {
    LoadSigned(E.pAX, offsetof(TRenderRunRecord, DestX));
    E.imul(E.pAX, E.pAX, E.PP->DestBytes);
    E.add(E.pA, E.pAX);
  }
}

void TX86Pixels::ReadDestination(int32_t bits) {
  switch (bits) {
    case 8: E.movzx(eax, byte[Pix]); break;
    case 16: E.movzx(eax, word[Pix]); break;
    case 24:
      E.movzx(ecx, word[Pix]);
      E.movzx(eax, byte[Pix + 2]);
      E.shl(eax, 16);
      E.or_(eax, ecx);
      break;
    case 32: E.mov(eax, dword[Pix]); break;
    default: E.xor_(eax, eax); break;
  }
}

void TX86Pixels::WriteDestination(int32_t bits) {
  switch (bits) {
    case 8: E.mov(byte[Pix], al); break;
    case 16: E.mov(word[Pix], ax); break;
    case 24:
      E.mov(word[Pix], ax);
      E.shr(eax, 16);
      E.mov(byte[Pix + 2], al);
      break;
    case 32: E.mov(dword[Pix], eax); break;
    default: break;
  }
}

void TX86Pixels::TexelRow(const TRenderOp& op, const Xbyak::Operand& v, const Xbyak::Reg32& scratch) {
  E.mov(ecx, v);
  E.shr(ecx, 16);
  if (op.Addressing == taWrap) E.and_(ecx, E.TexDword(op.Stage, offsetof(TRenderRunTexture, WrapMaskY)));
  // y < 65536 times the signed pitch, in address arithmetic.
  LoadSigned(scratch, E.TexField(op.Stage, offsetof(TRenderRunTexture, Pitch)));
  E.imul(E.pCX, E.Wide(scratch));
  E.mov(E.pDI, ptr[E.R(E.TexField(op.Stage, offsetof(TRenderRunTexture, Bits)))]);
  E.add(E.pDI, E.pCX);
}

void TX86Pixels::Fetch(int32_t bits) {
  switch (bits) {
    case 1:
    case 2:
    case 4: {
      // The leftmost pixel lies in the most significant bits of its byte.
      const int perByteLog = bits == 1 ? 3 : bits == 2 ? 2 : 1;
      E.mov(ecx, eax);
      E.shr(eax, perByteLog);
      E.movzx(eax, byte[E.pDI + E.pAX]);
      E.not_(ecx);
      E.and_(ecx, (1 << perByteLog) - 1);
      if (bits == 2) E.add(ecx, ecx);
      if (bits == 4) E.shl(ecx, 2);
      E.shr(eax, cl);
      E.and_(eax, (1 << bits) - 1);
      break;
    }
    case 8: E.movzx(eax, byte[E.pDI + E.pAX]); break;
    case 16: E.movzx(eax, word[E.pDI + E.pAX * 2]); break;
    case 24:
      E.lea(E.pAX, ptr[E.pAX + E.pAX * 2]);
      E.movzx(ecx, word[E.pDI + E.pAX]);
      E.movzx(eax, byte[E.pDI + E.pAX + 2]);
      E.shl(eax, 16);
      E.or_(eax, ecx);
      break;
    case 32: E.mov(eax, dword[E.pDI + E.pAX * 4]); break;
    default: E.xor_(eax, eax); break;
  }
}

void TX86Pixels::KeyTest(const TRenderOp& op) {
  if (op.KeyClearsTop) E.and_(eax, 0x00FFFFFF);
  if (!op.KeyTested) return;
  if (op.KeyMask == 0xFFFFFFFFu) {
    E.cmp(eax, E.TexDword(op.Stage, offsetof(TRenderRunTexture, Key)));
  } else {
    E.mov(ecx, eax);
    E.and_(ecx, op.KeyMask);
    E.cmp(ecx, E.TexDword(op.Stage, offsetof(TRenderRunTexture, Key)));
  }
}

void TX86Pixels::Extract(const TRenderChannel& ch) {
  E.mov(ecx, eax);
  E.and_(ecx, ch.Mask);
  if (ch.Shift & 31) E.shr(ecx, ch.Shift & 31);
  if (ch.Loss & 31) E.shl(ecx, ch.Loss & 31);
}

void TX86Pixels::Widen(const TRenderFormat& f, TRenderChannels channels, size_t palette, size_t def, uint16_t dst) {
  // A lane without a channel: the default's lane (or 0).
  auto fill = [&](int c) {
    if (def == 0) {
      E.mov(E.Lane(dst, c), 0);
    } else {
      E.mov(dx, word[E.R(def + 2 * c)]);
      E.mov(E.Lane(dst, c), dx);
    }
  };
  if (f.Kind == skIndexed) {
    if (!(channels & chsRGB).Empty()) {
      if (f.Slots[0].Mask == 0) {
        for (int c = 0; c < 3; ++c) fill(c);
      } else {
        Extract(f.Slots[0]);
        E.movzx(ecx, cl);  // 256 palette entries
        E.mov(E.pDX, ptr[E.R(palette)]);
        E.mov(edx, dword[E.pDX + E.pCX * 4]);
        for (int c = 0; c < 3; ++c) {
          E.mov(E.Hi(dst, c), dl);
          if (c < 2) E.shr(edx, 8);
        }
      }
    }
    if (channels.Has(chAlpha)) {
      if (f.Slots[1].Mask == 0) {
        fill(3);
      } else {
        Extract(f.Slots[1]);
        E.mov(E.Hi(dst, 3), cl);
      }
    }
    return;
  }
  for (int c = 0; c < 4; ++c) {
    if (!channels.Has(c)) continue;
    if (f.Slots[c].Mask == 0) {
      fill(c);
    } else if (WholeByte(f.Slots[c])) {
      // The channel is one byte of the pixel: no mask, at most a shift.
      const int shift = f.Slots[c].Shift;
      if (shift == 0) {
        E.mov(E.Hi(dst, c), al);
      } else if (shift == 8) {  // ah takes no REX prefix: the record's base is rbx
        E.mov(E.Hi(dst, c), ah);
      } else {
        E.mov(ecx, eax);
        E.shr(ecx, shift);
        E.mov(E.Hi(dst, c), cl);
      }
    } else {
      Extract(f.Slots[c]);
      E.mov(E.Hi(dst, c), cl);
    }
  }
}

void TX86Pixels::Narrow(uint16_t src, TRenderChannels channels, const TRenderFormat& f) {
  E.xor_(eax, eax);
  for (int c = 0; c < 4; ++c) {
    if (!channels.Has(c)) continue;
    const TRenderChannel& ch = f.Slots[c];
    if (ch.Mask == 0) continue;
    E.movzx(ecx, E.Hi(src, c));
    if (ch.Shift != 0) {
      if (ch.Shift & 31) E.shl(ecx, ch.Shift & 31);
    } else if (ch.Loss & 31) {
      E.shr(ecx, ch.Loss & 31);
    }
    if (!WholeByte(ch)) E.and_(ecx, ch.Mask);  // a byte shifted into its place fills the mask exactly
    E.or_(eax, ecx);
  }
}

TX86Pixels::TForward TX86Pixels::TextureFetch(const TRenderOp& op) {
  if (op.Addressing == taWrap || op.Addressing == taDirect) {
    E.mov(eax, E.TexDword(op.Stage, offsetof(TRenderRunTexture, V)));
    TexelRow(op, eax);
    E.mov(eax, E.TexDword(op.Stage, offsetof(TRenderRunTexture, U)));
    E.shr(eax, 16);
    if (op.Addressing == taWrap) E.and_(eax, E.TexDword(op.Stage, offsetof(TRenderRunTexture, WrapMaskX)));
    Fetch(op.Format.BitCount);
  } else {
    E.xor_(eax, eax);
  }
  KeyTest(op);
  if (!op.KeyTested) return TForward{};
  return E.JumpForward(TX86Emitter::ccE);
}
