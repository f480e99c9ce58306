#include "render/x86/X86FastLoops.h"

#include "render/RenderLevels.h"

#include <type_traits>

using namespace Xbyak::util;

void TX86FastLoops::PlanFast(const TRenderFastRow& row) {
  Kind = row.Emitter;
  Plan = TX86WideLoops::PlanWide(*E.PP, row);
  E.UsesXmm = E.LevelOn(rlSSE2);
  if (Plan.Mode != wmNone) {
#if defined(XBYAK64)
    E.VectorsUsed = 0x7FC0;  // xmm6 .. xmm14
#else
    E.VectorsUsed = 0xC0;  // xmm6 and xmm7
#endif
    E.UsesAvx = Plan.Avx;
  }
}

void TX86FastLoops::FastSteps(TFastRegs& r) const {
  const TRenderSignature& P = *E.PP;
  r.StepU = r.StepV = false;
  if (P.OpCount > P.BodyCount) {
    r.StepU = P.Ops[P.BodyCount].StepU != scZero;
    r.StepV = P.Ops[P.BodyCount].StepV != scZero;
  }
}

Xbyak::Address TX86FastLoops::FastValue(const TRenderOp& op, size_t field) {
#if defined(XBYAK64)
  return field == offsetof(TRenderRunTexture, Bits) ? qword[E.R(E.TexField(op.Stage, field))] : E.TexDword(op.Stage, field);
#else
  (void)op;
  switch (field) {
    case offsetof(TRenderRunTexture, StepU): return dword[esp + E.FrameStepU];
    case offsetof(TRenderRunTexture, StepV): return dword[esp + E.FrameStepV];
    case offsetof(TRenderRunTexture, Pitch): return dword[esp + E.FramePitch];
    case offsetof(TRenderRunTexture, Bits): return dword[esp + E.FrameBits];
    case offsetof(TRenderRunTexture, WrapMaskX): return dword[esp + E.FrameWrapX];
    case offsetof(TRenderRunTexture, Key): return dword[esp + E.FrameKey];
    default: return dword[esp + E.FrameWrapY];
  }
#endif
}

Xbyak::Address TX86FastLoops::FastAlpha(bool inverse) { return dword[E.pSP + (inverse ? E.FrameInvAlpha : E.FrameAlpha)]; }

// pDI := the texel row for the V in v; uses ecx (and edx on 64-bit).
void TX86FastLoops::FastRow(const TRenderOp& op, const Xbyak::Operand& v) {
  E.mov(ecx, v);
  E.shr(ecx, 16);
  if (op.Addressing == taWrap) E.and_(ecx, FastValue(op, offsetof(TRenderRunTexture, WrapMaskY)));
#if defined(XBYAK64)
  E.movsxd(rdx, FastValue(op, offsetof(TRenderRunTexture, Pitch)));
  E.imul(rcx, rdx);
#else
  E.imul(ecx, FastValue(op, offsetof(TRenderRunTexture, Pitch)));
#endif
  E.mov(E.pDI, FastValue(op, offsetof(TRenderRunTexture, Bits)));
  E.add(E.pDI, E.pCX);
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
  const TRenderSignature& P = *E.PP;
  const TRenderOp& op = P.Ops[0];
  const size_t U = E.TexField(op.Stage, offsetof(TRenderRunTexture, U));
  const size_t V = E.TexField(op.Stage, offsetof(TRenderRunTexture, V));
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
    E.mov(eax, E.TexDword(op.Stage, offsetof(TRenderRunTexture, Key)));
    E.mov(dword[E.pSP + E.FrameTexel], eax);
  }

  TForward allDone;
  if (Plan.Mode != wmNone) {
    WideLoops.WidePart(op, Plan, Plan.Avx);
    // What is left of a run of 256-bit groups may still hold a 128-bit one.
    if (Plan.Avx) WideLoops.WidePart(op, Plan, false);
    E.Avx = false;
    E.test(ebp, ebp);
    allDone = E.JumpForward(ccE);
  }

  // The end of the run: A + Count * B.
#if defined(XBYAK64)
  r.Indexed = P.DestBytes == 1 || P.DestBytes == 2 || P.DestBytes == 4;
  if (r.Indexed) {
    E.movsxd(rbp, ebp);
    E.lea(rsi, ptr[rsi + rbp * P.DestBytes]);
    E.neg(rbp);
    Pixels.Pix = rsi + rbp * P.DestBytes;
  } else {
    E.movsxd(rax, ebp);
    E.imul(rax, rax, P.DestBytes);
    E.lea(rbp, ptr[rsi + rax]);
  }
#else
  E.imul(eax, ebp, P.DestBytes);
  E.add(eax, esi);
  E.mov(dword[esp + E.FrameEnd], eax);
  // What the pixel loop reads of the record, into the frame: ebx takes U.
  const size_t fields[][2] = {{offsetof(TRenderRunTexture, StepU), E.FrameStepU},
                              {offsetof(TRenderRunTexture, StepV), E.FrameStepV},
                              {offsetof(TRenderRunTexture, Pitch), E.FramePitch},
                              {offsetof(TRenderRunTexture, Bits), E.FrameBits},
                              {offsetof(TRenderRunTexture, WrapMaskX), E.FrameWrapX},
                              {offsetof(TRenderRunTexture, WrapMaskY), E.FrameWrapY},
                              {offsetof(TRenderRunTexture, Key), E.FrameKey}};
  for (const auto& f : fields) {
    E.mov(eax, E.TexDword(op.Stage, f[0]));
    E.mov(dword[esp + static_cast<int>(f[1])], eax);
  }
#endif
  if (blend) {
    // a and 255 - a, where the scalar blends multiply by them.
    Pixels.LoadOpacity(eax, op);
    E.mov(dword[E.pSP + E.FrameAlpha], eax);
    E.mov(ecx, 255);
    E.sub(ecx, eax);
    E.mov(dword[E.pSP + E.FrameInvAlpha], ecx);
  }
  if (!r.StepV) FastRow(op, dword[E.R(V)]);
  if (r.StepV) E.mov(r.V, dword[E.R(V)]);
#if defined(XBYAK64)
  if (kind == fpBlend888 && E.LevelOn(rlSSE2)) {
    // a, a, a, 0 for the texel; 256 - a, 255 - a, 255 - a, 0 for the pixel.
    Pixels.LoadOpacity(eax, op);
    E.movd(xmm4, eax);
    E.pshuflw(xmm4, xmm4, 0);
    E.pand(xmm4, ptr[E.R(offsetof(TRenderRunRecord, MaskRGB16))]);
    E.neg(eax);
    E.add(eax, 255);
    E.movd(xmm3, eax);
    E.pshuflw(xmm3, xmm3, 0);
    E.pand(xmm3, ptr[E.R(offsetof(TRenderRunRecord, MaskRGB16))]);
    E.paddw(xmm3, ptr[E.R(offsetof(TRenderRunRecord, One0))]);
    E.pxor(xmm5, xmm5);
  }
#endif
  E.mov(r.U, dword[E.R(U)]);  // last: on 32-bit it takes the record's register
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
    key = key << 1 | (E.LevelOn(rlSSE2) ? 1u : 0u);
    E.Cached(snNarrowLoop, key, op.KeyMask, [&] { NarrowLoop(op, r); });
  }

  // The stage's position.
#if defined(XBYAK64)
  if (r.StepU) E.mov(dword[E.R(U)], r.U);
  if (r.StepV) E.mov(dword[E.R(V)], r.V);
#else
  E.mov(eax, ebx);
  E.mov(ebx, dword[esp + E.FrameRun]);
  if (r.StepU) E.mov(dword[E.R(U)], eax);
  if (r.StepV) E.mov(dword[E.R(V)], r.V);
#endif
  E.Land(allDone);
  Pixels.Pix = Xbyak::RegExp(E.pA);

  // The work slots as the last opaque pixel left them: the bytes follow
  // from the three ops alone.
  if (blend) {
    static_assert(std::has_unique_object_representations_v<TRenderOp>);
    E.Cached(snSlots, 0, 0, P.Ops, 3 * sizeof(TRenderOp), [&] {
      TForward none;
      const TRenderOp& dst = P.Ops[1];
      E.mov(eax, dword[E.pSP + E.FrameTexel]);
      if (op.KeyTested) {
        Pixels.KeyTest(op);
        none = E.JumpForward(ccE);
      }
      Pixels.WidenTexel(op);
      E.mov(eax, dword[E.pSP + E.FramePixel]);
      Pixels.WidenDestination(dst);
      Blends.Blend(P.Ops[2]);
      E.Land(none);
    });
  }
}

// eax := the texel under U, V; key test in the flags (equal: transparent).
void TX86FastLoops::FastFetch(const TRenderOp& op, const TFastRegs& r) {
  if (r.StepV) FastRow(op, r.V);
  E.mov(eax, r.U);
  E.shr(eax, 16);
  if (op.Addressing == taWrap) E.and_(eax, FastValue(op, offsetof(TRenderRunTexture, WrapMaskX)));
  Pixels.Fetch(op.Format.BitCount);
  if (op.KeyClearsTop) E.and_(eax, 0x00FFFFFF);
  if (op.KeyTested) {
    const Xbyak::Address key = FastValue(op, offsetof(TRenderRunTexture, Key));
    if (op.KeyMask == 0xFFFFFFFFu) {
      E.cmp(eax, key);
    } else {
      E.mov(ecx, eax);
      E.and_(ecx, op.KeyMask);
      E.cmp(ecx, key);
    }
  }
}

// The next pixel; the flags tell (equal) that the run is done.
void TX86FastLoops::FastAdvance(const TRenderOp& op, const TFastRegs& r) {
  if (r.StepU) E.add(r.U, FastValue(op, offsetof(TRenderRunTexture, StepU)));
  if (r.StepV) E.add(r.V, FastValue(op, offsetof(TRenderRunTexture, StepV)));
#if defined(XBYAK64)
  if (r.Indexed) {
    E.inc(E.pBP);
    return;
  }
  E.add(E.pA, E.PP->DestBytes);
  E.cmp(E.pA, E.pBP);
#else
  E.add(E.pA, E.PP->DestBytes);
  E.cmp(E.pA, dword[esp + E.FrameEnd]);
#endif
}

// Pixel by pixel. Transparent texels go two at a time: the second half of the
// pair is the loop's entry, and an opaque one in the first half leaves to the body.
void TX86FastLoops::NarrowLoop(const TRenderOp& op, const TFastRegs& r) {
  TForward skipDone[2], toBody;
  size_t skip = 0;
  if (op.KeyTested) {
    const TForward toTop = E.JumpForward(ccAlways);
    skip = E.getSize();
    FastAdvance(op, r);
    skipDone[0] = E.JumpForward(ccE);
    FastFetch(op, r);
    toBody = E.JumpForward(ccNE);
    FastAdvance(op, r);
    skipDone[1] = E.JumpForward(ccE);
    E.Land(toTop);
  }
  const size_t top = E.getSize();
  FastFetch(op, r);
  if (op.KeyTested) {
    E.JumpBack(ccE, skip);
    E.Land(toBody);
  }
  Pixel(op, r);
  FastAdvance(op, r);
  E.JumpBack(ccNE, top);
  E.Land(skipDone[0]);
  E.Land(skipDone[1]);
}

void TX86FastLoops::Pixel(const TRenderOp&, const TFastRegs& r) {
  switch (Kind) {
    case fpCopy:
      Pixels.WriteDestination(E.PP->DestFormat.BitCount);
      break;
    case fpBlend888:
#if defined(XBYAK64)
      if (E.LevelOn(rlSSE2)) {
        if (r.Indexed)
          E.Cached(snBlend888, 0, [this] { Blend888Packed(); });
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
        E.Cached(snBlend565, 0, [this] { Blend565(r10d); });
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
  E.mov(dword[E.pSP + E.FrameTexel], eax);
  LoadPixel888();
  E.mov(dword[E.pSP + E.FramePixel], edx);
  E.movd(xmm0, eax);
  E.punpcklbw(xmm0, xmm5);
  E.pmullw(xmm0, xmm4);
  E.movd(xmm1, edx);
  E.punpcklbw(xmm1, xmm5);
  E.pmullw(xmm1, xmm3);
  E.paddw(xmm0, xmm1);
  E.psrlw(xmm0, 8);
  E.packuswb(xmm0, xmm0);
  if (E.PP->DestBytes == 4) {
    E.movd(dword[Pixels.Pix], xmm0);
  } else {
    E.movd(eax, xmm0);
    Pixels.WriteDestination(24);
  }
}
#else
void TX86FastLoops::Blend888Packed() {}
#endif

// Red and blue side by side in one register, green in another.
void TX86FastLoops::Blend888Scalar(const Xbyak::Reg32& x) {
  E.mov(dword[E.pSP + E.FrameTexel], eax);
  LoadPixel888();
  E.mov(dword[E.pSP + E.FramePixel], edx);
  E.mov(ecx, eax);
  E.and_(eax, 0x00FF00FF);
  E.imul(eax, FastAlpha(false));
  E.and_(ecx, 0x0000FF00);
  E.imul(ecx, FastAlpha(false));
  E.movzx(x, dl);
  E.add(eax, x);
  E.mov(x, edx);
  E.and_(edx, 0x00FF00FF);
  E.imul(edx, FastAlpha(true));
  E.add(eax, edx);
  E.and_(x, 0x0000FF00);
  E.imul(x, FastAlpha(true));
  E.add(ecx, x);
  E.shr(eax, 8);
  E.and_(eax, 0x00FF00FF);
  E.shr(ecx, 8);
  E.and_(ecx, 0x0000FF00);
  E.or_(eax, ecx);
  if (E.PP->DestBytes == 4)
    E.mov(dword[Pixels.Pix], eax);
  else
    Pixels.WriteDestination(24);
}

// edx := the 8-8-8 pixel at Pix, of 32 or 24 bits (ecx is free here).
void TX86FastLoops::LoadPixel888() {
  if (E.PP->DestBytes == 4) {
    E.mov(edx, dword[Pixels.Pix]);
    return;
  }
  E.movzx(edx, word[Pixels.Pix]);
  E.movzx(ecx, byte[Pixels.Pix + 2]);
  E.shl(ecx, 16);
  E.or_(edx, ecx);
}

// The same on 5-6-5: the widened red (bits 16..23) and blue (bits 0..7) of
// a pixel side by side, green as it lies (its value times 8); narrowing
// takes the top bits of each lane.
void TX86FastLoops::Blend565(const Xbyak::Reg32& x) {
  E.mov(dword[E.pSP + E.FrameTexel], eax);
  E.movzx(edx, word[Pixels.Pix]);
  E.mov(dword[E.pSP + E.FramePixel], edx);
  E.mov(ecx, eax);
  E.and_(ecx, 0xF800);
  E.shl(ecx, 8);
  E.mov(x, eax);
  E.and_(x, 0x001F);
  E.lea(ecx, ptr[E.pCX + E.Wide(x) * 8]);
  E.and_(eax, 0x07E0);
  E.imul(ecx, FastAlpha(false));
  E.imul(eax, FastAlpha(false));
  E.mov(x, edx);
  E.and_(x, 0x07E0);
  E.imul(x, FastAlpha(true));
  E.add(eax, x);
  E.mov(x, edx);
  E.and_(x, 0x001F);
  E.and_(edx, 0xF800);
  E.shl(edx, 8);
  E.lea(edx, ptr[E.pDX + E.Wide(x) * 8]);
  E.movzx(x, dl);
  E.imul(edx, FastAlpha(true));
  E.add(ecx, edx);
  E.add(ecx, x);
  E.mov(edx, ecx);
  E.shr(ecx, 16);
  E.and_(ecx, 0xF800);
  E.shr(edx, 11);
  E.and_(edx, 0x001F);
  E.or_(ecx, edx);
  E.shr(eax, 8);
  E.and_(eax, 0x07E0);
  E.or_(eax, ecx);
  E.mov(word[Pixels.Pix], ax);
}

