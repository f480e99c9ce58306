// Layer 4b of the x86 generator: the wide loops. Runs whose texels lie
// evenly in one row (steps of one or two texels along it) go 4 or 8 pixels of
// 32 bits (8 or 16 of 16 bits) at a time with the sse2 or avx2 level; with
// avx2 runs of any steps too (the rotated draw), stepping U and V in vector
// lanes and gathering the texels. Each loop is emitted from an explicit
// plan, made from the signature alone.
#include "render/x86/X86WideLoops.h"

#include "render/RenderLevels.h"

TX86WidePlan TX86WideLoops::PlanWide(const TRenderSignature& S, const TRenderFastRow& row) {
  TX86WidePlan p;
  p.Pixel = row.Emitter;
  const uint32_t levels = S.Levels;
  const TRenderOp& op = S.Ops[0];
  if (!(levels & rlSSE2) || op.Addressing != taDirect || !op.TexSmall) return p;
  const int32_t bits = op.Format.BitCount;
  bool fits = false;
  switch (row.Emitter) {
    case fpCopy: fits = (bits == 32 || bits == 16) && S.DestFormat.BitCount == bits && S.DestBytes * 8 == bits; break;
    case fpBlend888: fits = bits == 32; break;
    case fpBlend565: fits = bits == 16; break;
  }
  if (!fits) return p;
  TRenderStepClass su = scZero, sv = scZero;
  if (S.OpCount > S.BodyCount) {
    su = S.Ops[S.BodyCount].StepU;
    sv = S.Ops[S.BodyCount].StepV;
  }
  p.Vex = p.Avx = (levels & rlAVX2) != 0;
  if (sv == scZero && (su == scOne || su == scTwo)) {
    p.Mode = wmRow;
    p.Step = su == scOne ? 1 : 2;
  } else if (p.Avx && (su != scZero || sv != scZero)) {
    p.Mode = wmGather;
  } else {
    p.Avx = p.Vex = false;
  }
  return p;
}

// Runs whose texels lie evenly in one row of a texture narrower than 65537
// columns (so that U shr 16 cannot pass 65535 inside a run the caller keeps
// on the texture) go a group of pixels at a time, with pixels of the width
// of the texels: 32-bit texels onto 4-byte pixels, 16-bit ones onto 2-byte
// pixels. It goes first and leaves the rest of the run (fewer pixels than a
// group) to the pixel loop, with the stage's U, A and the count where that
// loop starts.
//
//   ecx  the texel column of the group      edx  groups left
//   eax  lane masks                          pDI  the texel row
//   v0 texels, v1 pixels, v2 and v6 work, v7 the key; the blends: v3, v4,
//   v5 weights (8-8-8: v5 zero); the copy: v3 the key's mask.
// A group that is all transparent is skipped; in one that is partly so, the
// transparent lanes get their pixels back before the store. The blends keep
// the texels, pixels and opaque lanes of their last group with an opaque
// pixel, for the work slots: in the frame, or on 64-bit in ymm8, ymm9 and
// r10d until the groups are done. Gathering loops on 64-bit keep U and V
// lanes, their steps and the pitch in ymm10 .. ymm14; on 32-bit U's lanes in
// ymm7 and V's in ymm5, the steps, the pitch, the key and v5's constant in
// the frame.

// v0 := the texels of the group at column ecx of the row at pDI.
void TX86WideLoops::WideFetch(int texelBytes, int step, int lanes) {
  VLoad(V(0), pDI + pCX * texelBytes);
  if (step == 1) return;
  // Columns x, x + 2, ... from two loads of which the second starts on the
  // first's last texel: nothing beyond the group's last texel is read.
  VLoad(V(2), pDI + pCX * texelBytes + (lanes - 1) * texelBytes);
  if (texelBytes == 4) {
    if (Vex) {
      vshufps(V(0), V(0), V(2), 0xD8);
      if (Avx) vpermq(Xbyak::Ymm(0), Xbyak::Ymm(0), 0xD8);
    } else {
      shufps(xmm0, xmm2, 0xD8);
    }
  } else {
    V_pslld(V(0), V(0), 16);
    V_psrad(V(0), V(0), 16);
    V_psrad(V(2), V(2), 16);
    V_packssdw(V(0), V(0), V(2));
    if (Avx) vpermq(Xbyak::Ymm(0), Xbyak::Ymm(0), 0xD8);
  }
}

// v6 := all ones in the lanes of transparent texels of `from`.
void TX86WideLoops::WideKeyLanes(const TRenderOp& op, const Xbyak::Xmm& from) {
  if (op.Format.BitCount == 32) {
    if (op.KeyClearsTop) {
      V_pslld(V(6), from, 8);
    } else if (op.KeyMask != 0xFFFFFFFFu) {
      V_pand(V(6), from, C(3));
    } else if (from.getIdx() != 6) {
      VMov(V(6), from);
    }
    V_pcmpeqd(V(6), V(6), C(7));
  } else {
    if (op.KeyMask != 0xFFFFFFFFu)
      V_pand(V(6), from, C(3));
    else if (from.getIdx() != 6)
      VMov(V(6), from);
    V_pcmpeqw(V(6), V(6), C(7));
  }
}

void TX86WideLoops::WidePart(const TRenderOp& op, const TX86WidePlan& plan, bool wide256) {
  Avx = wide256;
  Vex = plan.Vex;
  // Everything the loop's bytes depend on.
  uint64_t key = op.Stage;
  key = key << 6 | static_cast<uint32_t>(op.Format.BitCount & 63);
  key = key << 2 | (op.KeyTested ? 1u : 0u) | (op.KeyClearsTop ? 2u : 0u);
  key = key << 2 | plan.Mode;
  key = key << 2 | plan.Pixel;
  key = key << 2 | static_cast<uint32_t>(plan.Step & 3);
  key = key << 2 | (plan.Vex ? 1u : 0u) | (wide256 ? 2u : 0u);
  key = key << 3 | static_cast<uint32_t>(PP->DestBytes & 7);
  key = key << 16 | op.Dst;  // the blends read the opacity from the texture's slot
  Cached(snWidePart, key, op.KeyMask, [&] { WideLoop(op, plan); });
}

void TX86WideLoops::WideLoop(const TRenderOp& op, const TX86WidePlan& plan) {
#if defined(XBYAK64)
  ConstInFrame = false;
#else
  ConstInFrame = plan.Mode == wmGather;
#endif
  const TRenderFastPixel Kind = plan.Pixel;
  const int texelBytes = op.Format.BitCount / 8;
  const int lanes = (Avx ? 32 : 16) / texelBytes;
  const int laneLog = lanes == 4 ? 2 : lanes == 8 ? 3 : 4;
  const int step = plan.Step;
  const bool dwordLanes = texelBytes == 4;
  const bool keyed = op.KeyTested;
  const bool blend = Kind != fpCopy;
  const TWideMode mode = plan.Mode;
  const uint32_t all = dwordLanes ? (1u << lanes) - 1 : (Avx ? 0xFFFFFFFFu : 0xFFFFu);

  if (blend) {
#if defined(XBYAK64)
    xor_(r10d, r10d);
#else
    mov(dword[pSP + FrameRecordMask], 0);
#endif
  }
  mov(edx, ebp);
  shr(edx, laneLog);
  const TForward none = JumpForward(ccE);
  and_(ebp, lanes - 1);
  const bool gather = mode == wmGather;
  if (gather) {
    // Lane i: U + i x StepU, V + i x StepV; a group steps them by its pixels
    // (four 32-bit texels in a 128-bit group, else eight at a time).
    const int groupLog = texelBytes == 4 && !Avx ? 2 : 3;
    mov(pDI, ptr[R(TexField(op.Stage, offsetof(TRenderRunTexture, Bits)))]);
    const size_t fields[2][2] = {{offsetof(TRenderRunTexture, U), offsetof(TRenderRunTexture, StepU)},
                                 {offsetof(TRenderRunTexture, V), offsetof(TRenderRunTexture, StepV)}};
#if defined(XBYAK64)
    // Lanes in ymm10 (U) and ymm11 (V), their steps in ymm12 and ymm13, the pitch in ymm14.
    for (int k = 0; k < 2; ++k) {
      const Xbyak::Ymm lanesReg(10 + k), steps(12 + k);
      vpbroadcastd(steps, TexDword(op.Stage, fields[k][1]));
      vpmulld(ymm0, steps, ptr[R(offsetof(TRenderRunRecord, Iota))]);
      vpbroadcastd(lanesReg, TexDword(op.Stage, fields[k][0]));
      vpaddd(lanesReg, lanesReg, ymm0);
      vpslld(steps, steps, static_cast<uint8_t>(groupLog));
    }
    vpbroadcastd(ymm14, TexDword(op.Stage, offsetof(TRenderRunTexture, Pitch)));
#else
    // The lanes in ymm2 and ymm1 until the key and v5's constant are in the
    // frame, then U in ymm7 and V in ymm5; their steps and the pitch in the frame.
    for (int k = 0; k < 2; ++k) {
      vpbroadcastd(ymm6, TexDword(op.Stage, fields[k][1]));
      vpmulld(ymm0, ymm6, ptr[R(offsetof(TRenderRunRecord, Iota))]);
      const Xbyak::Ymm lanesReg(k ? 1 : 2);
      vpbroadcastd(lanesReg, TexDword(op.Stage, fields[k][0]));
      vpaddd(lanesReg, lanesReg, ymm0);
      vpslld(ymm6, ymm6, static_cast<uint8_t>(groupLog));
      vmovdqu(ptr[pSP + (k ? FrameStepsV : FrameStepsU)], ymm6);
    }
#endif
  } else {
    TexelRow(op, TexDword(op.Stage, offsetof(TRenderRunTexture, V)), eax);
    mov(ecx, TexDword(op.Stage, offsetof(TRenderRunTexture, U)));
    shr(ecx, 16);
  }

  // The key, its mask and the weights.
  if (keyed) {
    uint32_t mask = op.KeyMask;
    if (!dwordLanes) mask = (mask & 0xFFFF) * 0x10001u;
    // The key as the lanes compare it: shifted up with the top byte that
    // 32-bit texels without alpha shift out, twice in a dword for 16-bit ones.
    const Xbyak::Address key = TexDword(op.Stage, offsetof(TRenderRunTexture, Key));
    if (!dwordLanes) {
      movzx(eax, word[key.getRegExp()]);
      imul(eax, eax, 0x10001);
    } else {
      mov(eax, key);
      if (op.KeyClearsTop) shl(eax, 8);
    }
    Broadcast(V(7), eax);
    if (Kind == fpCopy && op.KeyMask != 0xFFFFFFFFu && !(dwordLanes && op.KeyClearsTop)) Broadcast(V(3), mask);
    if (ConstInFrame) VStore(pSP + FrameConst + 3 * 32, V(7));
  }
  const bool clearTop = Kind == fpCopy && op.KeyClearsTop;
  // 8-8-8: v4 a, a, a, 0 per pixel for the texel, v3 256 - a, 255 - a,
  // 255 - a, 0 for the pixel, v5 zero; 5-6-5: v4 a, v3 255 - a, v5 256 - a.
  if (Kind == fpBlend888) {
    LoadOpacity(eax, op);
    Broadcast16(V(4), eax);
    V_pand(V(4), V(4), ptr[R(offsetof(TRenderRunRecord, MaskRGB16))]);
    neg(eax);
    add(eax, 255);
    Broadcast16(V(3), eax);
    V_pand(V(3), V(3), ptr[R(offsetof(TRenderRunRecord, MaskRGB16))]);
    V_paddw(V(3), V(3), ptr[R(offsetof(TRenderRunRecord, One0))]);
    V_pxor(V(5), V(5), V(5));
    if (ConstInFrame) VStore(pSP + FrameConst + 2 * 32, V(5));
  } else if (Kind == fpBlend565) {
    LoadOpacity(eax, op);
    Broadcast16(V(4), eax);
    neg(eax);
    add(eax, 255);
    Broadcast16(V(3), eax);
    inc(eax);
    Broadcast16(V(5), eax);
    if (ConstInFrame) VStore(pSP + FrameConst + 2 * 32, V(5));
  }
  if (ConstInFrame) {
#if !defined(XBYAK64)
    vmovdqa(ymm7, ymm2);
    vmovdqa(ymm5, ymm1);
    vpbroadcastd(ymm1, TexDword(op.Stage, offsetof(TRenderRunTexture, Pitch)));
    vmovdqu(ptr[pSP + FramePitches], ymm1);
#endif
  }

  const size_t top = getSize();
  if (gather)
    WideGather(texelBytes);
  else
    WideFetch(texelBytes, step, lanes);
  TForward skip, plain;
  if (keyed) {
    WideKeyLanes(op, V(0));
    if (dwordLanes) {
      if (Vex) vmovmskps(eax, V(6)); else movmskps(eax, xmm6);
    } else {
      if (Vex) vpmovmskb(eax, V(6)); else pmovmskb(eax, xmm6);
    }
    cmp(eax, all);
    skip = JumpForward(ccE);
  }
  if (Kind == fpCopy) {
    if (clearTop) {
      V_pslld(V(0), V(0), 8);
      V_psrld(V(0), V(0), 8);
    }
    if (keyed) {
      test(eax, eax);
      plain = JumpForward(ccE);
      VLoad(V(1), pA);
      V_pand(V(1), V(1), V(6));
      V_pandn(V(6), V(6), V(0));
      V_por(V(6), V(6), V(1));
      VStore(pA, V(6));
      const TForward next = JumpForward(ccAlways);
      Land(plain);
      VStore(pA, V(0));
      Land(next);
    } else {
      VStore(pA, V(0));
    }
  } else {
    VLoad(V(1), pA);
#if defined(XBYAK64)
    // The record in ymm8 (texels), ymm9 (pixels) and r10d (opaque lanes).
    VMov(V(8), V(0));
    VMov(V(9), V(1));
    if (keyed) {
      mov(r10d, eax);
      xor_(r10d, all);
    } else {
      mov(r10d, all);
    }
#else
    VStore(pSP + FrameRecordTexels, V(0));
    VStore(pSP + FrameRecordPixels, V(1));
    if (keyed) {
      xor_(eax, all);
      mov(dword[pSP + FrameRecordMask], eax);
      xor_(eax, all);
    } else {
      mov(dword[pSP + FrameRecordMask], all);
    }
#endif
    if (Kind == fpBlend888)
      Cached(snWide, (Avx ? 1u : 0u) | (Vex ? 4u : 0u) | (ConstInFrame ? 8u : 0u), [this] { WideBlend888(); });
    else
      Cached(snWide, (Avx ? 3u : 2u) | (Vex ? 4u : 0u) | (ConstInFrame ? 8u : 0u), [this] { WideBlend565(); });
    if (keyed) {
      test(eax, eax);
      plain = JumpForward(ccE);
#if defined(XBYAK64)
      WideKeyLanes(op, V(8));
#else
      VLoad(V(6), pSP + FrameRecordTexels);
      WideKeyLanes(op, V(6));
#endif
      V_pand(V(1), V(1), V(6));
      V_pandn(V(6), V(6), V(2));
      V_por(V(2), V(6), V(1));
      Land(plain);
    }
    VStore(pA, V(2));
  }
  Land(skip);
  if (!gather) add(ecx, lanes * step);
  add(pA, lanes * PP->DestBytes);
  dec(edx);
  JumpBack(ccNE, top);
#if defined(XBYAK64)
  if (blend) {
    VStore(pSP + FrameRecordTexels, V(8));
    VStore(pSP + FrameRecordPixels, V(9));
    mov(dword[pSP + FrameRecordMask], r10d);
  }
  if (gather) {
    vmovdqu(ptr[pSP + FrameU], ymm10);
    vmovdqu(ptr[pSP + FrameV], ymm11);
  }
#else
  if (gather) {
    vmovdqu(ptr[pSP + FrameU], ymm7);
    vmovdqu(ptr[pSP + FrameV], ymm5);
  }
#endif
  if (Vex) vzeroupper();

  if (gather) {
    // U and V of the first pixel after the groups: lane 0.
    mov(eax, dword[pSP + FrameU]);
    mov(TexDword(op.Stage, offsetof(TRenderRunTexture, U)), eax);
    mov(eax, dword[pSP + FrameV]);
    mov(TexDword(op.Stage, offsetof(TRenderRunTexture, V)), eax);
  } else {
    // U := its fraction and the column the pixel loop starts on.
    mov(eax, TexDword(op.Stage, offsetof(TRenderRunTexture, U)));
    and_(eax, 0xFFFF);
    shl(ecx, 16);
    or_(eax, ecx);
    mov(TexDword(op.Stage, offsetof(TRenderRunTexture, U)), eax);
  }
  if (blend) {
    mov(eax, dword[pSP + FrameRecordMask]);
    test(eax, eax);
    const TForward noRecord = JumpForward(ccE);
    bsr(eax, eax);
    if (dwordLanes) {
      mov(ecx, dword[pSP + pAX * 4 + FrameRecordTexels]);
      mov(edx, dword[pSP + pAX * 4 + FrameRecordPixels]);
    } else {
      shr(eax, 1);
      movzx(ecx, word[pSP + pAX * 2 + FrameRecordTexels]);
      movzx(edx, word[pSP + pAX * 2 + FrameRecordPixels]);
    }
    mov(dword[pSP + FrameTexel], ecx);
    mov(dword[pSP + FramePixel], edx);
    Land(noRecord);
  }
  Land(none);
}

// v2 := the 8-8-8 blend of texels v0 and pixels v1 (v1 kept, v0 used up).
void TX86WideLoops::WideBlend888() {
  V_punpcklbw(V(2), V(0), C(5));
  V_pmullw(V(2), V(2), C(4));
  V_punpcklbw(V(6), V(1), C(5));
  V_pmullw(V(6), V(6), C(3));
  V_paddw(V(2), V(2), V(6));
  V_psrlw(V(2), V(2), 8);
  V_punpckhbw(V(0), V(0), C(5));
  V_pmullw(V(0), V(0), C(4));
  V_punpckhbw(V(6), V(1), C(5));
  V_pmullw(V(6), V(6), C(3));
  V_paddw(V(0), V(0), V(6));
  V_psrlw(V(0), V(0), 8);
  V_packuswb(V(2), V(2), V(0));
}

// v2 := the 5-6-5 blend of texels v0 and pixels v1 (v1 kept, v0 used up):
// red (tr a + pr (255 - a)) and F800, green ((tg a + pg (255 - a)) shr 5)
// and 07E0, blue (tb a + pb (256 - a)) shr 11, each channel widened to its
// 8-bit value first.
void TX86WideLoops::WideBlend565() {
  V_psrlw(V(2), V(0), 11);
  V_psllw(V(2), V(2), 3);
  V_pmullw(V(2), V(2), C(4));
  V_psrlw(V(6), V(1), 11);
  V_psllw(V(6), V(6), 3);
  V_pmullw(V(6), V(6), C(3));
  V_paddw(V(2), V(2), V(6));
  V_pand(V(2), V(2), ptr[R(offsetof(TRenderRunRecord, M_F800))]);
  V_psllw(V(6), V(0), 5);
  V_psrlw(V(6), V(6), 10);
  V_psllw(V(6), V(6), 2);
  V_pmullw(V(6), V(6), C(4));
  V_psllw(V(0), V(1), 5);
  V_psrlw(V(0), V(0), 10);
  V_psllw(V(0), V(0), 2);
  V_pmullw(V(0), V(0), C(3));
  V_paddw(V(6), V(6), V(0));
  V_psrlw(V(6), V(6), 5);
  V_pand(V(6), V(6), ptr[R(offsetof(TRenderRunRecord, M_07E0))]);
  V_por(V(2), V(2), V(6));
#if defined(XBYAK64)
  V_psllw(V(6), V(8), 11);
#else
  VLoad(V(6), pSP + FrameRecordTexels);
  V_psllw(V(6), V(6), 11);
#endif
  V_psrlw(V(6), V(6), 8);
  V_pmullw(V(6), V(6), C(4));
  V_psllw(V(0), V(1), 11);
  V_psrlw(V(0), V(0), 8);
  V_pmullw(V(0), V(0), C(5));
  V_paddw(V(6), V(6), V(0));
  V_psrlw(V(6), V(6), 11);
  V_por(V(2), V(2), V(6));
}

// `into` := the texels of the eight pixels whose U and V the lanes hold,
// which then step on by eight pixels. Uses ymm0, ymm1, ymm2, eax and ecx.
void TX86WideLoops::GatherEight(int texelBytes, const Xbyak::Ymm& into, int lanes) {
  const bool four = lanes == 4;
#if defined(XBYAK64)
  vpsrld(ymm0, ymm10, 16);
  vpaddd(ymm10, ymm10, ymm12);
  vpslld(ymm0, ymm0, texelBytes == 4 ? 2 : 1);
  vpsrld(ymm1, ymm11, 16);
  vpaddd(ymm11, ymm11, ymm13);
  vpmulld(ymm1, ymm1, ymm14);
#else
  vpsrld(ymm0, ymm7, 16);
  vpaddd(ymm7, ymm7, ptr[pSP + FrameStepsU]);
  vpslld(ymm0, ymm0, texelBytes == 4 ? 2 : 1);
  vpsrld(ymm1, ymm5, 16);
  vpaddd(ymm5, ymm5, ptr[pSP + FrameStepsV]);
  vpmulld(ymm1, ymm1, ptr[pSP + FramePitches]);
#endif
  vpaddd(ymm0, ymm0, ymm1);
  // Lane by lane: eight loads beat the gather instruction on the processors
  // at hand, and read exactly the texel (a 16-bit one with a 32-bit gather
  // would read two bytes past it). 16-bit texels come out as eight words in
  // the lower half, 32-bit ones as eight dwords.
  const Xbyak::Xmm lo(into.getIdx());
#if defined(XBYAK64)
  if (!four) vextracti128(xmm1, ymm0, 1);
#endif
  auto load = [&](int i, const Xbyak::RegExp& at) {
    const Xbyak::Xmm& to = texelBytes == 2 || i < 4 ? lo : xmm2;
    const int lane = texelBytes == 2 ? i : i & 3;
    if (texelBytes == 4) {
      if (lane == 0) vmovd(to, dword[at]); else vpinsrd(to, to, dword[at], static_cast<uint8_t>(lane));
    } else {
      vpinsrw(to, to, word[at], static_cast<uint8_t>(lane));
    }
  };
#if defined(XBYAK64)
  // Two offsets at a time (ecx is free in gathering loops).
  for (int i = 0; i < lanes; i += 2) {
    const Xbyak::Xmm& from = i < 4 ? xmm0 : xmm1;
    if ((i & 3) == 0) vmovq(rax, from); else vpextrq(rax, from, 1);
    movsxd(rcx, eax);
    sar(rax, 32);
    load(i, pDI + rcx);
    load(i + 1, pDI + rax);
  }
#else
  // One offset per extraction, in turn into eax and ecx (ecx is free in
  // gathering loops); through the frame they would wait for the store.
  if (!four) vextracti128(xmm1, ymm0, 1);
  for (int i = 0; i < lanes; ++i) {
    const Xbyak::Xmm& from = i < 4 ? xmm0 : xmm1;
    const Xbyak::Reg32& at = i & 1 ? ecx : eax;
    if ((i & 3) == 0) vmovd(at, from); else vpextrd(at, from, static_cast<uint8_t>(i & 3));
    load(i, pDI + at);
  }
#endif
  if (texelBytes == 4 && !four) vinserti128(into, into, xmm2, 1);
}

// v0 := the texels of the group, gathered: eight 32-bit ones, or sixteen
// 16-bit ones in two halves of eight.
void TX86WideLoops::WideGather(int texelBytes) {
  if (!Avx) {
    // A 128-bit group: four 32-bit texels or eight 16-bit ones; lanes
    // beyond it are not read.
    GatherEight(texelBytes, ymm6, texelBytes == 4 ? 4 : 8);
    vmovdqa(xmm0, xmm6);
    return;
  }
  if (texelBytes == 4) {
    GatherEight(4, ymm6);
    vmovdqa(ymm0, ymm6);
    return;
  }
  GatherEight(2, ymm6);
  vmovdqu(ptr[pSP + FrameHalf], xmm6);
  GatherEight(2, ymm6);
  vmovdqu(xmm0, ptr[pSP + FrameHalf]);
  vinserti128(ymm0, ymm0, xmm6, 1);
}
