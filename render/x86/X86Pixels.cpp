/*
 * Emits the code that locates the destination pixel, brings texels and destination pixels into
 * eax, and converts between packed pixels and the lanes of a work slot. The pixel travels in eax:
 * a fetch or read fills it, the key test compares it, widening spreads it over lanes, and
 * narrowing gathers lanes back into eax for the write. ecx is scratch nearly everywhere and edx in
 * places, so neither survives these calls. Depths, masks and shifts are known while generating and
 * choose the instructions, whereas addresses, positions, keys and palettes are read from the run
 * record when the routine runs.
 */
#include "render/x86/X86Pixels.h"

// On 64-bit a plain 32-bit mov would clear the upper half, turning a pitch of -256 into 4294967040
// and sending the address far forward instead of back one row.
void TX86Pixels::LoadSigned(const Xbyak::Reg& r, size_t field) {
#if defined(XBYAK64)
  movsxd(r.cvt64(), dword[R(field)]);
#else
  mov(r.cvt32(), dword[R(field)]);
#endif
}

void TX86Pixels::EntryAddress() {
  mov(pA, ptr[R(offsetof(TRenderRunRecord, DestBits))]);
  LoadSigned(pAX, offsetof(TRenderRunRecord, DestY));
  LoadSigned(pCX, offsetof(TRenderRunRecord, DestPitch));
  imul(pAX, pCX);
  add(pA, pAX);
  // With DestBytes 0 the address stays at the start of the row and DestX is not applied.
  if (PP->DestBytes) {
    LoadSigned(pAX, offsetof(TRenderRunRecord, DestX));
    imul(pAX, pAX, PP->DestBytes);
    add(pA, pAX);
  }
}

void TX86Pixels::ReadDestination(int32_t bits) {
  switch (bits) {
    case 8: movzx(eax, byte[Pix]); break;
    case 16: movzx(eax, word[Pix]); break;
    case 24:
      // Two loads, of a word and a byte, keep the access inside the three bytes of the pixel; a
      // dword load would reach one byte beyond it.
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
      // This uses up eax: after a 24-bit write it no longer holds the pixel.
      shr(eax, 16);
      mov(byte[Pix + 2], al);
      break;
    case 32: mov(dword[Pix], eax); break;
    default: break;
  }
}

// V carries its row in the upper 16 bits: 0x00028000 is row 2, which at a pitch of 256 gives Bits
// + 512. The scratch register must not be ecx, which holds the row while the pitch is loaded, but
// v may be eax, since it is read first.
void TX86Pixels::TexelRow(const TRenderOp& op, const Xbyak::Operand& v, const Xbyak::Reg32& scratch) {
  mov(ecx, v);
  shr(ecx, 16);
  if (op.Addressing == taWrap) and_(ecx, TexDword(op.Stage, offsetof(TRenderRunTexture, WrapMaskY)));
  // y < 65536 times the signed pitch, in address arithmetic.
  LoadSigned(scratch, TexField(op.Stage, offsetof(TRenderRunTexture, Pitch)));
  imul(pCX, Wide(scratch));
  mov(pDI, ptr[R(TexField(op.Stage, offsetof(TRenderRunTexture, Bits)))]);
  add(pDI, pCX);
}

void TX86Pixels::Fetch(int32_t bits) {
  switch (bits) {
    case 1:
    case 2:
    case 4: {
      // The leftmost pixel lies in the most significant bits of its byte.
      const int perByteLog = bits == 1 ? 3 : bits == 2 ? 2 : 1;
      // Example for 2 bits and column 5: the byte index is 5 shr 2 = 1, the inverted low bits of
      // the column give 2, doubled to a shift of 4, and the mask 3 leaves bits 4 and 5 of that
      // byte. The count has to be in ecx because a variable shift takes it from cl.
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
      // The word goes to ecx first, since eax is still the byte offset needed by the next load.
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
  // Without a key no compare is emitted and the flags mean nothing, so callers check KeyTested
  // before they jump on them.
  if (!op.KeyTested) return;
  if (op.KeyMask == 0xFFFFFFFFu) {
    cmp(eax, TexDword(op.Stage, offsetof(TRenderRunTexture, Key)));
  } else {
    // The mask is applied to a copy, so that the texel in eax keeps the bits the key ignores.
    mov(ecx, eax);
    and_(ecx, op.KeyMask);
    cmp(ecx, TexDword(op.Stage, offsetof(TRenderRunTexture, Key)));
  }
}

// The pixel in eax stays intact for the next channel. With mask 0x001F, Shift 0 and Loss 3, a full
// field of 0x1F becomes 0xF8: the value is moved to the top of the byte and its low bits stay 0.
void TX86Pixels::Extract(const TRenderChannel& ch) {
  mov(ecx, eax);
  and_(ecx, ch.Mask);
  if (ch.Shift & 31) shr(ecx, ch.Shift & 31);
  if (ch.Loss & 31) shl(ecx, ch.Loss & 31);
}

void TX86Pixels::Widen(const TRenderFormat& f, TRenderChannels channels, size_t palette, size_t def, uint16_t dst) {
  // A lane without a channel: the default's lane (or 0).
  auto fill = [&](int c) {
    // Offset 0 stands for "no default", so a default colour cannot lie at the very start of the
    // record.
    if (def == 0) {
      mov(Lane(dst, c), 0);
    } else {
      mov(dx, word[R(def + 2 * c)]);
      mov(Lane(dst, c), dx);
    }
  };
  if (f.Kind == skIndexed) {
    if (!(channels & chsRGB).Empty()) {
      if (f.Slots[0].Mask == 0) {
        for (int c = 0; c < 3; ++c) fill(c);
      } else {
        Extract(f.Slots[0]);
        movzx(ecx, cl);  // 256 palette entries
        mov(pDX, ptr[R(palette)]);
        mov(edx, dword[pDX + pCX * 4]);
        // The entry's lowest byte goes to lane 0 and the next two to lanes 1 and 2; its top byte
        // is not used.
        for (int c = 0; c < 3; ++c) {
          mov(Hi(dst, c), dl);
          if (c < 2) shr(edx, 8);
        }
      }
    }
    // Alpha comes from the pixel's own second slot, not from the palette; eax still holds the
    // pixel here.
    if (channels.Has(chAlpha)) {
      if (f.Slots[1].Mask == 0) {
        fill(3);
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
      fill(c);
    } else if (WholeByte(f.Slots[c])) {
      // The channel is one byte of the pixel: no mask, at most a shift.
      const int shift = f.Slots[c].Shift;
      if (shift == 0) {
        mov(Hi(dst, c), al);
      } else if (shift == 8) {  // ah takes no REX prefix: the record's base is rbx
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

// Starts from 0, so the bits of channels that are not named or have no mask are written as 0, not
// kept from the destination.
void TX86Pixels::Narrow(uint16_t src, TRenderChannels channels, const TRenderFormat& f) {
  xor_(eax, eax);
  for (int c = 0; c < 4; ++c) {
    if (!channels.Has(c)) continue;
    const TRenderChannel& ch = f.Slots[c];
    if (ch.Mask == 0) continue;
    movzx(ecx, Hi(src, c));
    // Shift and Loss are alternatives here: 0xFF with Shift 8 and mask 0xF800 gives 0xF800, while
    // Shift 0 with Loss 3 gives 0x1F. Low bits are cut off, not rounded.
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
  if (op.Addressing == taWrap || op.Addressing == taDirect) {
    mov(eax, TexDword(op.Stage, offsetof(TRenderRunTexture, V)));
    TexelRow(op, eax);
    mov(eax, TexDword(op.Stage, offsetof(TRenderRunTexture, U)));
    shr(eax, 16);
    if (op.Addressing == taWrap) and_(eax, TexDword(op.Stage, offsetof(TRenderRunTexture, WrapMaskX)));
    Fetch(op.Format.BitCount);
  } else {
    // Other addressing modes read no memory; their texel is 0 and still goes through the key test.
    xor_(eax, eax);
  }
  KeyTest(op);
  if (!op.KeyTested) return TForward{};
  // Must directly follow the compare in KeyTest, whose flags it uses. The caller has to land the
  // jump.
  return JumpForward(ccE);
}
