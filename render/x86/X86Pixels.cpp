#include "render/x86/X86Pixels.h"

void TX86Pixels::LoadSigned(const Xbyak::Reg& r, const int32_t* p) {
#if defined(XBYAK64)
  movsxd(r.cvt64(), dword[Ref(p)]);
#else
  mov(r.cvt32(), dword[Ref(p)]);
#endif
}

void TX86Pixels::ScaleByPitch(const Xbyak::Reg& r, int32_t pitch, bool byShift, int32_t pitchBits) {
  if (byShift) {
    if (pitchBits) shl(r, pitchBits);
    if (pitch < 0) neg(r);
  } else {
    imul(r, r, pitch);
  }
}

void TX86Pixels::EntryAddress() {
  mov(pA, reinterpret_cast<size_t>(PP->DestBits));
  LoadSigned(pAX, &M.DestY);
  ScaleByPitch(pAX, PP->DestPitch, PP->DestPitchShift, PP->DestPitchBits);
  add(pA, pAX);
  if (PP->DestBytes) {
    LoadSigned(pAX, &M.DestX);
    imul(pAX, pAX, PP->DestBytes);
    add(pA, pAX);
  }
}

void TX86Pixels::ReadDestination(int32_t bits) {
  switch (bits) {
    case 8: movzx(eax, byte[Pix]); break;
    case 16: movzx(eax, word[Pix]); break;
    case 24:
      movzx(ecx, word[Pix]);
      movzx(eax, byte[Pix + 2]);
      shl(eax, 16);
      or_(eax, ecx);
      break;
    case 32: mov(eax, dword[Pix]); break;
    default: xor_(eax, eax); break;
  }
}

void TX86Pixels::WriteDestination(int32_t bits) {
  switch (bits) {
    case 8: mov(byte[Pix], al); break;
    case 16: mov(word[Pix], ax); break;
    case 24:
      mov(word[Pix], ax);
      shr(eax, 16);
      mov(byte[Pix + 2], al);
      break;
    case 32: mov(dword[Pix], eax); break;
    default: break;
  }
}

void TX86Pixels::TexelRow(const TRenderOp& op, const Xbyak::Operand& v) {
  mov(ecx, v);
  shr(ecx, 16);
  if (op.Addressing == taWrap) and_(ecx, op.WrapMaskY);
  ScaleByPitch(pCX, op.TexPitch, op.TexPitchShift, op.TexPitchBits);
#if defined(XBYAK64)
  mov(pDI, reinterpret_cast<size_t>(op.TexBits));
  add(pDI, pCX);
#else
  lea(pDI, ptr[pCX + reinterpret_cast<size_t>(op.TexBits)]);
#endif
}

void TX86Pixels::Fetch(int32_t bits) {
  switch (bits) {
    case 1:
    case 2:
    case 4: {
      // The leftmost pixel lies in the most significant bits of its byte.
      const int perByteLog = bits == 1 ? 3 : bits == 2 ? 2 : 1;
      mov(ecx, eax);
      shr(eax, perByteLog);
      movzx(eax, byte[pDI + pAX]);
      not_(ecx);
      and_(ecx, (1 << perByteLog) - 1);
      if (bits == 2) add(ecx, ecx);
      if (bits == 4) shl(ecx, 2);
      shr(eax, cl);
      and_(eax, (1 << bits) - 1);
      break;
    }
    case 8: movzx(eax, byte[pDI + pAX]); break;
    case 16: movzx(eax, word[pDI + pAX * 2]); break;
    case 24:
      lea(pAX, ptr[pAX + pAX * 2]);
      movzx(ecx, word[pDI + pAX]);
      movzx(eax, byte[pDI + pAX + 2]);
      shl(eax, 16);
      or_(eax, ecx);
      break;
    case 32: mov(eax, dword[pDI + pAX * 4]); break;
    default: xor_(eax, eax); break;
  }
}

void TX86Pixels::KeyTest(const TRenderOp& op) {
  if (op.KeyClearsTop) and_(eax, 0x00FFFFFF);
  if (op.KeyMask == 0xFFFFFFFFu) {
    if (op.Key == 0)
      test(eax, eax);
    else
      cmp(eax, op.Key);
  } else {
    mov(ecx, eax);
    and_(ecx, op.KeyMask);
    cmp(ecx, op.Key);
  }
}

bool TX86Pixels::KeyCanHit(const TRenderOp& op) {
  if (!op.KeyEnabled || (op.Key & op.KeyMask) != op.Key) return false;
  return !op.KeyClearsTop || op.Key <= 0x00FFFFFFu;
}

void TX86Pixels::Extract(const TRenderChannel& ch) {
  mov(ecx, eax);
  and_(ecx, ch.Mask);
  if (ch.Shift & 31) shr(ecx, ch.Shift & 31);
  if (ch.Loss & 31) shl(ecx, ch.Loss & 31);
}

void TX86Pixels::Widen(const TRenderFormat& f, TRenderChannels channels, const TRenderColor& def, TRenderColor* dst) {
  if (f.Kind == skIndexed) {
    if (!(channels & chsRGB).Empty()) {
      if (f.Slots[0].Mask == 0) {
        for (int c = 0; c < 3; ++c) mov(Lane(dst, c), def.W[c]);
      } else {
        Extract(f.Slots[0]);
        movzx(ecx, cl);  // 256 palette entries
        mov(edx, dword[Ref(f.Palette) + pCX * 4]);
        for (int c = 0; c < 3; ++c) {
          mov(Hi(dst, c), dl);
          if (c < 2) shr(edx, 8);
        }
      }
    }
    if (channels.Has(chAlpha)) {
      if (f.Slots[1].Mask == 0) {
        mov(Lane(dst, 3), def.W[3]);
      } else {
        Extract(f.Slots[1]);
        mov(Hi(dst, 3), cl);
      }
    }
    return;
  }
  for (int c = 0; c < 4; ++c) {
    if (!channels.Has(c)) continue;
    if (f.Slots[c].Mask == 0) {
      mov(Lane(dst, c), def.W[c]);
    } else if (WholeByte(f.Slots[c])) {
      // The channel is one byte of the pixel: no mask, at most a shift.
      const int shift = f.Slots[c].Shift;
      if (shift == 0) {
        mov(Hi(dst, c), al);
      } else if (shift == 8 && InMachine(dst)) {  // ah takes no REX prefix: the machine's base is rbx
        mov(Hi(dst, c), ah);
      } else {
        mov(ecx, eax);
        shr(ecx, shift);
        mov(Hi(dst, c), cl);
      }
    } else {
      Extract(f.Slots[c]);
      mov(Hi(dst, c), cl);
    }
  }
}

void TX86Pixels::Narrow(const TRenderColor* src, TRenderChannels channels, const TRenderFormat& f) {
  xor_(eax, eax);
  for (int c = 0; c < 4; ++c) {
    if (!channels.Has(c)) continue;
    const TRenderChannel& ch = f.Slots[c];
    if (ch.Mask == 0) continue;
    movzx(ecx, Hi(src, c));
    if (ch.Shift != 0) {
      if (ch.Shift & 31) shl(ecx, ch.Shift & 31);
    } else if (ch.Loss & 31) {
      shr(ecx, ch.Loss & 31);
    }
    if (!WholeByte(ch)) and_(ecx, ch.Mask);  // a byte shifted into its place fills the mask exactly
    or_(eax, ecx);
  }
}

TX86Emitter::TForward TX86Pixels::TextureFetch(const TRenderOp& op) {
  const TTextureStage& s = M.TextureStages[op.Stage];
  if (op.Addressing == taWrap || op.Addressing == taDirect) {
    mov(eax, dword[Ref(&s.U)]);
    shr(eax, 16);
    mov(ecx, dword[Ref(&s.V)]);
    shr(ecx, 16);
    if (op.Addressing == taWrap) {
      and_(eax, op.WrapMaskX);
      and_(ecx, op.WrapMaskY);
    }
    ScaleByPitch(pCX, op.TexPitch, op.TexPitchShift, op.TexPitchBits);
    mov(pDI, reinterpret_cast<size_t>(op.TexBits));
    add(pDI, pCX);
    Fetch(op.Format.BitCount);
  } else {
    xor_(eax, eax);
  }
  if (!op.KeyEnabled) return TForward{};
  KeyTest(op);
  return JumpForward(ccE);
}
