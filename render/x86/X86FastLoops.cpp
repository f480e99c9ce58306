#include "render/x86/X86FastLoops.h"

#include "render/RenderLevels.h"

#include <type_traits>

void TX86FastLoops::PlanFast(const TRenderFastRow& row) {
  Kind = row.Emitter;
  Plan = PlanWide(*PP, row);
  UsesXmm = LevelOn(rlSSE2);
  if (Plan.Mode != wmNone) {
#if defined(XBYAK64)
    VectorsUsed = 0x7FC0;  // xmm6 .. xmm14
#else
    VectorsUsed = 0xC0;  // xmm6 and xmm7
#endif
    UsesAvx = Plan.Avx;
  }
}

void TX86FastLoops::FastSteps(TFastRegs& r) const {
  const TRenderSignature& P = *PP;
  r.StepU = r.StepV = false;
  if (P.OpCount > P.BodyCount) {
    r.StepU = P.Ops[P.BodyCount].StepU != scZero;
    r.StepV = P.Ops[P.BodyCount].StepV != scZero;
  }
}

Xbyak::Address TX86FastLoops::FastValue(const TRenderOp& op, size_t field) {
#if defined(XBYAK64)
  return field == offsetof(TRenderRunTexture, Bits) ? qword[R(TexField(op.Stage, field))] : TexDword(op.Stage, field);
#else
  (void)op;
  switch (field) {
    case offsetof(TRenderRunTexture, StepU): return dword[esp + FrameStepU];
    case offsetof(TRenderRunTexture, StepV): return dword[esp + FrameStepV];
    case offsetof(TRenderRunTexture, Pitch): return dword[esp + FramePitch];
    case offsetof(TRenderRunTexture, Bits): return dword[esp + FrameBits];
    case offsetof(TRenderRunTexture, WrapMaskX): return dword[esp + FrameWrapX];
    case offsetof(TRenderRunTexture, Key): return dword[esp + FrameKey];
    default: return dword[esp + FrameWrapY];
  }
#endif
}

Xbyak::Address TX86FastLoops::FastAlpha(bool inverse) { return dword[pSP + (inverse ? FrameInvAlpha : FrameAlpha)]; }

// pDI := the texel row for the V in v; uses ecx (and edx on 64-bit).
void TX86FastLoops::FastRow(const TRenderOp& op, const Xbyak::Operand& v) {
  mov(ecx, v);
  shr(ecx, 16);
  if (op.Addressing == taWrap) and_(ecx, FastValue(op, offsetof(TRenderRunTexture, WrapMaskY)));
#if defined(XBYAK64)
  movsxd(rdx, FastValue(op, offsetof(TRenderRunTexture, Pitch)));
  imul(rcx, rdx);
#else
  imul(ecx, FastValue(op, offsetof(TRenderRunTexture, Pitch)));
#endif
  mov(pDI, FastValue(op, offsetof(TRenderRunTexture, Bits)));
  add(pDI, pCX);
}

// ---------------------------------------------------------------------------
// The loop
//
// Its U and V live in registers for the run and go back to the stage at the
// end; with no step in V the texel row is formed once. Transparent texels go
// round a loop of their own that only steps and fetches. The blends work on
// the packed pixel; the work slots get the values the op-by-op body leaves
// in them, from the last opaque pixel, once at the end of the run. Steps,
// pitch, key and opacity are the run record's, so that a routine whose
// values change keeps its bytes.
//
//            64-bit   32-bit
//   U        r8d      ebx (the record's base is taken up again at the end)
//   V        r9d      ebp (only when V steps)
//   row      rdi      edi
//   spare    r10d     ebp when V does not step, else edi (the row is formed anew)
//   end of A rbp      [esp + FrameEnd]
//   values   the record (rbx)   the frame, copied from the record before the loop

void TX86FastLoops::FastLoop(TRenderFastPixel kind) {
  const TRenderSignature& P = *PP;
  const TRenderOp& op = P.Ops[0];
  const size_t U = TexField(op.Stage, offsetof(TRenderRunTexture, U));
  const size_t V = TexField(op.Stage, offsetof(TRenderRunTexture, V));
  Kind = kind;
  TFastRegs r;
  FastSteps(r);
  const bool blend = kind != fpCopy;
#if defined(XBYAK64)
  r.U = r8d;
  r.V = r9d;
  r.Spare = r10d;
#else
  r.U = ebx;
  r.V = ebp;
  r.Spare = r.StepV ? edi : ebp;
#endif
  // A start value the key marks as transparent: no opaque pixel yet.
  if (blend && op.KeyTested) {
    mov(eax, TexDword(op.Stage, offsetof(TRenderRunTexture, Key)));
    mov(dword[pSP + FrameTexel], eax);
  }

  TForward allDone;
  if (Plan.Mode != wmNone) {
    WidePart(op, Plan, Plan.Avx);
    // What is left of a run of 256-bit groups may still hold a 128-bit one.
    if (Plan.Avx) WidePart(op, Plan, false);
    Avx = false;
    test(ebp, ebp);
    allDone = JumpForward(ccE);
  }

  // The end of the run: A + Count * B.
#if defined(XBYAK64)
  r.Indexed = P.DestBytes == 1 || P.DestBytes == 2 || P.DestBytes == 4;
  if (r.Indexed) {
    movsxd(rbp, ebp);
    lea(rsi, ptr[rsi + rbp * P.DestBytes]);
    neg(rbp);
    Pix = rsi + rbp * P.DestBytes;
  } else {
    movsxd(rax, ebp);
    imul(rax, rax, P.DestBytes);
    lea(rbp, ptr[rsi + rax]);
  }
#else
  imul(eax, ebp, P.DestBytes);
  add(eax, esi);
  mov(dword[esp + FrameEnd], eax);
  // What the pixel loop reads of the record, into the frame: ebx takes U.
  const size_t fields[][2] = {{offsetof(TRenderRunTexture, StepU), FrameStepU},
                              {offsetof(TRenderRunTexture, StepV), FrameStepV},
                              {offsetof(TRenderRunTexture, Pitch), FramePitch},
                              {offsetof(TRenderRunTexture, Bits), FrameBits},
                              {offsetof(TRenderRunTexture, WrapMaskX), FrameWrapX},
                              {offsetof(TRenderRunTexture, WrapMaskY), FrameWrapY},
                              {offsetof(TRenderRunTexture, Key), FrameKey}};
  for (const auto& f : fields) {
    mov(eax, TexDword(op.Stage, f[0]));
    mov(dword[esp + static_cast<int>(f[1])], eax);
  }
#endif
  if (blend) {
    // a and 255 - a, where the scalar blends multiply by them.
    LoadOpacity(eax, op);
    mov(dword[pSP + FrameAlpha], eax);
    mov(ecx, 255);
    sub(ecx, eax);
    mov(dword[pSP + FrameInvAlpha], ecx);
  }
  if (!r.StepV) FastRow(op, dword[R(V)]);
  if (r.StepV) mov(r.V, dword[R(V)]);
#if defined(XBYAK64)
  if (kind == fpBlend888 && LevelOn(rlSSE2)) {
    // a, a, a, 0 for the texel; 256 - a, 255 - a, 255 - a, 0 for the pixel.
    LoadOpacity(eax, op);
    movd(xmm4, eax);
    pshuflw(xmm4, xmm4, 0);
    pand(xmm4, ptr[R(offsetof(TRenderRunRecord, MaskRGB16))]);
    neg(eax);
    add(eax, 255);
    movd(xmm3, eax);
    pshuflw(xmm3, xmm3, 0);
    pand(xmm3, ptr[R(offsetof(TRenderRunRecord, MaskRGB16))]);
    paddw(xmm3, ptr[R(offsetof(TRenderRunRecord, One0))]);
    pxor(xmm5, xmm5);
  }
#endif
  mov(r.U, dword[R(U)]);  // last: on 32-bit it takes the record's register
  {
    // Everything the loop's bytes depend on.
    uint64_t key = op.Stage;
    key = key << 6 | static_cast<uint32_t>(op.Format.BitCount & 63);
    key = key << 2 | (op.KeyTested ? 1u : 0u) | (op.KeyClearsTop ? 2u : 0u);
    key = key << 2 | (op.Addressing & 3u);
    key = key << 3 | (r.StepU ? 1u : 0u) | (r.StepV ? 2u : 0u) | (r.Indexed ? 4u : 0u);
    key = key << 3 | static_cast<uint32_t>(P.DestBytes & 7);
    key = key << 6 | static_cast<uint32_t>(P.DestFormat.BitCount & 63);
    key = key << 2 | kind;
    key = key << 1 | (LevelOn(rlSSE2) ? 1u : 0u);
    Cached(snNarrowLoop, key, op.KeyMask, [&] { NarrowLoop(op, r); });
  }

  // The stage's position.
#if defined(XBYAK64)
  if (r.StepU) mov(dword[R(U)], r.U);
  if (r.StepV) mov(dword[R(V)], r.V);
#else
  mov(eax, ebx);
  mov(ebx, dword[esp + FrameRun]);
  if (r.StepU) mov(dword[R(U)], eax);
  if (r.StepV) mov(dword[R(V)], r.V);
#endif
  Land(allDone);
  Pix = Xbyak::RegExp(pA);

  // The work slots as the last opaque pixel left them: the bytes follow
  // from the three ops alone.
  if (blend) {
    static_assert(std::has_unique_object_representations_v<TRenderOp>);
    Cached(snSlots, 0, 0, P.Ops, 3 * sizeof(TRenderOp), [&] {
      TForward none;
      const TRenderOp& dst = P.Ops[1];
      mov(eax, dword[pSP + FrameTexel]);
      if (op.KeyTested) {
        KeyTest(op);
        none = JumpForward(ccE);
      }
      WidenTexel(op);
      mov(eax, dword[pSP + FramePixel]);
      WidenDestination(dst);
      Blend(P.Ops[2]);
      Land(none);
    });
  }
}

// eax := the texel under U, V; key test in the flags (equal: transparent).
void TX86FastLoops::FastFetch(const TRenderOp& op, const TFastRegs& r) {
  if (r.StepV) FastRow(op, r.V);
  mov(eax, r.U);
  shr(eax, 16);
  if (op.Addressing == taWrap) and_(eax, FastValue(op, offsetof(TRenderRunTexture, WrapMaskX)));
  Fetch(op.Format.BitCount);
  if (op.KeyClearsTop) and_(eax, 0x00FFFFFF);
  if (op.KeyTested) {
    const Xbyak::Address key = FastValue(op, offsetof(TRenderRunTexture, Key));
    if (op.KeyMask == 0xFFFFFFFFu) {
      cmp(eax, key);
    } else {
      mov(ecx, eax);
      and_(ecx, op.KeyMask);
      cmp(ecx, key);
    }
  }
}

// The next pixel; the flags tell (equal) that the run is done.
void TX86FastLoops::FastAdvance(const TRenderOp& op, const TFastRegs& r) {
  if (r.StepU) add(r.U, FastValue(op, offsetof(TRenderRunTexture, StepU)));
  if (r.StepV) add(r.V, FastValue(op, offsetof(TRenderRunTexture, StepV)));
#if defined(XBYAK64)
  if (r.Indexed) {
    inc(pBP);
    return;
  }
  add(pA, PP->DestBytes);
  cmp(pA, pBP);
#else
  add(pA, PP->DestBytes);
  cmp(pA, dword[esp + FrameEnd]);
#endif
}

// Pixel by pixel. Transparent texels go two at a time: the second half of the
// pair is the loop's entry, and an opaque one in the first half leaves to the body.
void TX86FastLoops::NarrowLoop(const TRenderOp& op, const TFastRegs& r) {
  TForward skipDone[2], toBody;
  size_t skip = 0;
  if (op.KeyTested) {
    const TForward toTop = JumpForward(ccAlways);
    skip = getSize();
    FastAdvance(op, r);
    skipDone[0] = JumpForward(ccE);
    FastFetch(op, r);
    toBody = JumpForward(ccNE);
    FastAdvance(op, r);
    skipDone[1] = JumpForward(ccE);
    Land(toTop);
  }
  const size_t top = getSize();
  FastFetch(op, r);
  if (op.KeyTested) {
    JumpBack(ccE, skip);
    Land(toBody);
  }
  Pixel(op, r);
  FastAdvance(op, r);
  JumpBack(ccNE, top);
  Land(skipDone[0]);
  Land(skipDone[1]);
}

void TX86FastLoops::Pixel(const TRenderOp&, const TFastRegs& r) {
  switch (Kind) {
    case fpCopy:
      WriteDestination(PP->DestFormat.BitCount);
      break;
    case fpBlend888:
#if defined(XBYAK64)
      if (LevelOn(rlSSE2)) {
        if (r.Indexed)
          Cached(snBlend888, 0, [this] { Blend888Packed(); });
        else
          Blend888Packed();
        break;
      }
#endif
      Blend888Scalar(r.Spare);
      break;
    case fpBlend565:
#if defined(XBYAK64)
      if (r.Indexed) {
        Cached(snBlend565, 0, [this] { Blend565(r10d); });
        break;
      }
#endif
      Blend565(r.Spare);
      break;
  }
}

// Red and green (T * a + P * (255 - a)) shr 8, blue P + (T - P) * a sar 8,
// that is (T * a + P * (256 - a)) shr 8. No sum exceeds 16 bits.
#if defined(XBYAK64)
// Bytes widened to 16-bit lanes (blue, green, red, top), multiplied lane by
// lane: xmm4 holds a, a, a, 0 for the texel, xmm3 256 - a, 255 - a, 255 - a,
// 0 for the pixel, xmm5 zero. The top byte comes out 0.
void TX86FastLoops::Blend888Packed() {
  mov(dword[pSP + FrameTexel], eax);
  LoadPixel888();
  mov(dword[pSP + FramePixel], edx);
  movd(xmm0, eax);
  punpcklbw(xmm0, xmm5);
  pmullw(xmm0, xmm4);
  movd(xmm1, edx);
  punpcklbw(xmm1, xmm5);
  pmullw(xmm1, xmm3);
  paddw(xmm0, xmm1);
  psrlw(xmm0, 8);
  packuswb(xmm0, xmm0);
  if (PP->DestBytes == 4) {
    movd(dword[Pix], xmm0);
  } else {
    movd(eax, xmm0);
    WriteDestination(24);
  }
}
#else
void TX86FastLoops::Blend888Packed() {}
#endif

// Red and blue side by side in one register, green in another.
void TX86FastLoops::Blend888Scalar(const Xbyak::Reg32& x) {
  mov(dword[pSP + FrameTexel], eax);
  LoadPixel888();
  mov(dword[pSP + FramePixel], edx);
  mov(ecx, eax);
  and_(eax, 0x00FF00FF);
  imul(eax, FastAlpha(false));
  and_(ecx, 0x0000FF00);
  imul(ecx, FastAlpha(false));
  movzx(x, dl);
  add(eax, x);
  mov(x, edx);
  and_(edx, 0x00FF00FF);
  imul(edx, FastAlpha(true));
  add(eax, edx);
  and_(x, 0x0000FF00);
  imul(x, FastAlpha(true));
  add(ecx, x);
  shr(eax, 8);
  and_(eax, 0x00FF00FF);
  shr(ecx, 8);
  and_(ecx, 0x0000FF00);
  or_(eax, ecx);
  if (PP->DestBytes == 4)
    mov(dword[Pix], eax);
  else
    WriteDestination(24);
}

// edx := the 8-8-8 pixel at Pix, of 32 or 24 bits (ecx is free here).
void TX86FastLoops::LoadPixel888() {
  if (PP->DestBytes == 4) {
    mov(edx, dword[Pix]);
    return;
  }
  movzx(edx, word[Pix]);
  movzx(ecx, byte[Pix + 2]);
  shl(ecx, 16);
  or_(edx, ecx);
}

// The same on 5-6-5: the widened red (bits 16..23) and blue (bits 0..7) of
// a pixel side by side, green as it lies (its value times 8); narrowing
// takes the top bits of each lane.
void TX86FastLoops::Blend565(const Xbyak::Reg32& x) {
  mov(dword[pSP + FrameTexel], eax);
  movzx(edx, word[Pix]);
  mov(dword[pSP + FramePixel], edx);
  mov(ecx, eax);
  and_(ecx, 0xF800);
  shl(ecx, 8);
  mov(x, eax);
  and_(x, 0x001F);
  lea(ecx, ptr[pCX + Wide(x) * 8]);
  and_(eax, 0x07E0);
  imul(ecx, FastAlpha(false));
  imul(eax, FastAlpha(false));
  mov(x, edx);
  and_(x, 0x07E0);
  imul(x, FastAlpha(true));
  add(eax, x);
  mov(x, edx);
  and_(x, 0x001F);
  and_(edx, 0xF800);
  shl(edx, 8);
  lea(edx, ptr[pDX + Wide(x) * 8]);
  movzx(x, dl);
  imul(edx, FastAlpha(true));
  add(ecx, edx);
  add(ecx, x);
  mov(edx, ecx);
  shr(ecx, 16);
  and_(ecx, 0xF800);
  shr(edx, 11);
  and_(edx, 0x001F);
  or_(ecx, edx);
  shr(eax, 8);
  and_(eax, 0x07E0);
  or_(eax, ecx);
  mov(word[Pix], ax);
}

