// A part of the x86 generator: the wide loops. Runs whose texels lie
// evenly in one row (steps of one or two texels along it) go 4 or 8 pixels of
// 32 bits (8 or 16 of 16 bits) at a time with the sse2 or avx2 level; with
// avx2 runs of any steps too (the rotated draw), stepping U and V in vector
// lanes and gathering the texels. Each loop is emitted from an explicit
// plan, made from the signature alone.
#include "render/x86/X86WideLoops.h"

#include "render/RenderLevels.h"

using namespace Xbyak::util;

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
  E.VLoad(E.V(0), E.pDI + E.pCX * texelBytes);
  if (step == 1) return;
  // Columns x, x + 2, ... from two loads of which the second starts on the
  // first's last texel: nothing beyond the group's last texel is read.
  E.VLoad(E.V(2), E.pDI + E.pCX * texelBytes + (lanes - 1) * texelBytes);
  if (texelBytes == 4) {
    if (E.Vex) {
      E.vshufps(E.V(0), E.V(0), E.V(2), 0xD8);
      if (E.Avx) E.vpermq(Xbyak::Ymm(0), Xbyak::Ymm(0), 0xD8);
    } else {
      E.shufps(xmm0, xmm2, 0xD8);
    }
  } else {
    E.V_pslld(E.V(0), E.V(0), 16);
    E.V_psrad(E.V(0), E.V(0), 16);
    E.V_psrad(E.V(2), E.V(2), 16);
    E.V_packssdw(E.V(0), E.V(0), E.V(2));
    if (E.Avx) E.vpermq(Xbyak::Ymm(0), Xbyak::Ymm(0), 0xD8);
  }
}

// v6 := all ones in the lanes of transparent texels of `from`.
void TX86WideLoops::WideKeyLanes(const TRenderOp& op, const Xbyak::Xmm& from) {
  if (op.Format.BitCount == 32) {
    if (op.KeyClearsTop) {
      E.V_pslld(E.V(6), from, 8);
    } else if (op.KeyMask != 0xFFFFFFFFu) {
      E.V_pand(E.V(6), from, C(3));
    } else if (from.getIdx() != 6) {
      E.VMov(E.V(6), from);
    }
    E.V_pcmpeqd(E.V(6), E.V(6), C(7));
  } else {
    if (op.KeyMask != 0xFFFFFFFFu)
      E.V_pand(E.V(6), from, C(3));
    else if (from.getIdx() != 6)
      E.VMov(E.V(6), from);
    E.V_pcmpeqw(E.V(6), E.V(6), C(7));
  }
}

void TX86WideLoops::WidePart(const TRenderOp& op, const TX86WidePlan& plan, bool wide256) {
  E.Avx = wide256;
  E.Vex = plan.Vex;
  // Everything the loop's bytes depend on.
  uint64_t key = op.Stage;
  key = key << 6 | static_cast<uint32_t>(op.Format.BitCount & 63);
  key = key << 2 | (op.KeyTested ? 1u : 0u) | (op.KeyClearsTop ? 2u : 0u);
  key = key << 2 | plan.Mode;
  key = key << 2 | plan.Pixel;
  key = key << 2 | static_cast<uint32_t>(plan.Step & 3);
  key = key << 2 | (plan.Vex ? 1u : 0u) | (wide256 ? 2u : 0u);
  key = key << 3 | static_cast<uint32_t>(E.PP->DestBytes & 7);
  key = key << 16 | op.Dst;  // the blends read the opacity from the texture's slot
  E.Cached(snWidePart, key, op.KeyMask, [&] { WideLoop(op, plan); });
}

void TX86WideLoops::WideLoop(const TRenderOp& op, const TX86WidePlan& plan) {
#if defined(XBYAK64)
  ConstInFrame = false;
#else
  ConstInFrame = plan.Mode == wmGather;
#endif
  const TRenderFastPixel Kind = plan.Pixel;
  const int texelBytes = op.Format.BitCount / 8;
  const int lanes = (E.Avx ? 32 : 16) / texelBytes;
  const int laneLog = lanes == 4 ? 2 : lanes == 8 ? 3 : 4;
  const int step = plan.Step;
  const bool dwordLanes = texelBytes == 4;
  const bool keyed = op.KeyTested;
  const bool blend = Kind != fpCopy;
  const TWideMode mode = plan.Mode;
  const uint32_t all = dwordLanes ? (1u << lanes) - 1 : (E.Avx ? 0xFFFFFFFFu : 0xFFFFu);

  if (blend) {
#if defined(XBYAK64)
    E.xor_(r10d, r10d);
#else
    E.mov(dword[E.pSP + E.FrameRecordMask], 0);
#endif
  }
  E.mov(edx, ebp);
  E.shr(edx, laneLog);
  const TForward none = E.JumpForward(ccE);
  E.and_(ebp, lanes - 1);
  const bool gather = mode == wmGather;
  if (gather) {
    // Lane i: U + i x StepU, V + i x StepV; a group steps them by its pixels
    // (four 32-bit texels in a 128-bit group, else eight at a time).
    const int groupLog = texelBytes == 4 && !E.Avx ? 2 : 3;
    E.mov(E.pDI, ptr[E.R(E.TexField(op.Stage, offsetof(TRenderRunTexture, Bits)))]);
    const size_t fields[2][2] = {{offsetof(TRenderRunTexture, U), offsetof(TRenderRunTexture, StepU)},
                                 {offsetof(TRenderRunTexture, V), offsetof(TRenderRunTexture, StepV)}};
#if defined(XBYAK64)
    // Lanes in ymm10 (U) and ymm11 (V), their steps in ymm12 and ymm13, the pitch in ymm14.
    for (int k = 0; k < 2; ++k) {
      const Xbyak::Ymm lanesReg(10 + k), steps(12 + k);
      E.vpbroadcastd(steps, E.TexDword(op.Stage, fields[k][1]));
      E.vpmulld(ymm0, steps, ptr[E.R(offsetof(TRenderRunRecord, Iota))]);
      E.vpbroadcastd(lanesReg, E.TexDword(op.Stage, fields[k][0]));
      E.vpaddd(lanesReg, lanesReg, ymm0);
      E.vpslld(steps, steps, static_cast<uint8_t>(groupLog));
    }
    E.vpbroadcastd(ymm14, E.TexDword(op.Stage, offsetof(TRenderRunTexture, Pitch)));
#else
    // The lanes in ymm2 and ymm1 until the key and v5's constant are in the
    // frame, then U in ymm7 and V in ymm5; their steps and the pitch in the frame.
    for (int k = 0; k < 2; ++k) {
      E.vpbroadcastd(ymm6, E.TexDword(op.Stage, fields[k][1]));
      E.vpmulld(ymm0, ymm6, ptr[E.R(offsetof(TRenderRunRecord, Iota))]);
      const Xbyak::Ymm lanesReg(k ? 1 : 2);
      E.vpbroadcastd(lanesReg, E.TexDword(op.Stage, fields[k][0]));
      E.vpaddd(lanesReg, lanesReg, ymm0);
      E.vpslld(ymm6, ymm6, static_cast<uint8_t>(groupLog));
      E.vmovdqu(ptr[E.pSP + (k ? E.FrameStepsV : E.FrameStepsU)], ymm6);
    }
#endif
  } else {
    Pixels.TexelRow(op, E.TexDword(op.Stage, offsetof(TRenderRunTexture, V)), eax);
    E.mov(ecx, E.TexDword(op.Stage, offsetof(TRenderRunTexture, U)));
    E.shr(ecx, 16);
  }

  // The key, its mask and the weights.
  if (keyed) {
    uint32_t mask = op.KeyMask;
    if (!dwordLanes) mask = (mask & 0xFFFF) * 0x10001u;
    // The key as the lanes compare it: shifted up with the top byte that
    // 32-bit texels without alpha shift out, twice in a dword for 16-bit ones.
    const Xbyak::Address key = E.TexDword(op.Stage, offsetof(TRenderRunTexture, Key));
    if (!dwordLanes) {
      E.movzx(eax, word[key.getRegExp()]);
      E.imul(eax, eax, 0x10001);
    } else {
      E.mov(eax, key);
      if (op.KeyClearsTop) E.shl(eax, 8);
    }
    E.Broadcast(E.V(7), eax);
    if (Kind == fpCopy && op.KeyMask != 0xFFFFFFFFu && !(dwordLanes && op.KeyClearsTop)) E.Broadcast(E.V(3), mask);
    if (ConstInFrame) E.VStore(E.pSP + E.FrameConst + 3 * 32, E.V(7));
  }
  const bool clearTop = Kind == fpCopy && op.KeyClearsTop;
  // 8-8-8: v4 a, a, a, 0 per pixel for the texel, v3 256 - a, 255 - a,
  // 255 - a, 0 for the pixel, v5 zero; 5-6-5: v4 a, v3 255 - a, v5 256 - a.
  if (Kind == fpBlend888) {
    Pixels.LoadOpacity(eax, op);
    E.Broadcast16(E.V(4), eax);
    E.V_pand(E.V(4), E.V(4), ptr[E.R(offsetof(TRenderRunRecord, MaskRGB16))]);
    E.neg(eax);
    E.add(eax, 255);
    E.Broadcast16(E.V(3), eax);
    E.V_pand(E.V(3), E.V(3), ptr[E.R(offsetof(TRenderRunRecord, MaskRGB16))]);
    E.V_paddw(E.V(3), E.V(3), ptr[E.R(offsetof(TRenderRunRecord, One0))]);
    E.V_pxor(E.V(5), E.V(5), E.V(5));
    if (ConstInFrame) E.VStore(E.pSP + E.FrameConst + 2 * 32, E.V(5));
  } else if (Kind == fpBlend565) {
    Pixels.LoadOpacity(eax, op);
    E.Broadcast16(E.V(4), eax);
    E.neg(eax);
    E.add(eax, 255);
    E.Broadcast16(E.V(3), eax);
    E.inc(eax);
    E.Broadcast16(E.V(5), eax);
    if (ConstInFrame) E.VStore(E.pSP + E.FrameConst + 2 * 32, E.V(5));
  }
  if (ConstInFrame) {
#if !defined(XBYAK64)
    E.vmovdqa(ymm7, ymm2);
    E.vmovdqa(ymm5, ymm1);
    E.vpbroadcastd(ymm1, E.TexDword(op.Stage, offsetof(TRenderRunTexture, Pitch)));
    E.vmovdqu(ptr[E.pSP + E.FramePitches], ymm1);
#endif
  }

  const size_t top = E.getSize();
  if (gather)
    WideGather(texelBytes);
  else
    WideFetch(texelBytes, step, lanes);
  TForward skip, plain;
  if (keyed) {
    WideKeyLanes(op, E.V(0));
    if (dwordLanes) {
      if (E.Vex) E.vmovmskps(eax, E.V(6)); else E.movmskps(eax, xmm6);
    } else {
      if (E.Vex) E.vpmovmskb(eax, E.V(6)); else E.pmovmskb(eax, xmm6);
    }
    E.cmp(eax, all);
    skip = E.JumpForward(ccE);
  }
  if (Kind == fpCopy) {
    if (clearTop) {
      E.V_pslld(E.V(0), E.V(0), 8);
      E.V_psrld(E.V(0), E.V(0), 8);
    }
    if (keyed) {
      E.test(eax, eax);
      plain = E.JumpForward(ccE);
      E.VLoad(E.V(1), E.pA);
      E.V_pand(E.V(1), E.V(1), E.V(6));
      E.V_pandn(E.V(6), E.V(6), E.V(0));
      E.V_por(E.V(6), E.V(6), E.V(1));
      E.VStore(E.pA, E.V(6));
      const TForward next = E.JumpForward(ccAlways);
      E.Land(plain);
      E.VStore(E.pA, E.V(0));
      E.Land(next);
    } else {
      E.VStore(E.pA, E.V(0));
    }
  } else {
    E.VLoad(E.V(1), E.pA);
#if defined(XBYAK64)
    // The record in ymm8 (texels), ymm9 (pixels) and r10d (opaque lanes).
    E.VMov(E.V(8), E.V(0));
    E.VMov(E.V(9), E.V(1));
    if (keyed) {
      E.mov(r10d, eax);
      E.xor_(r10d, all);
    } else {
      E.mov(r10d, all);
    }
#else
    E.VStore(E.pSP + E.FrameRecordTexels, E.V(0));
    E.VStore(E.pSP + E.FrameRecordPixels, E.V(1));
    if (keyed) {
      E.xor_(eax, all);
      E.mov(dword[E.pSP + E.FrameRecordMask], eax);
      E.xor_(eax, all);
    } else {
      E.mov(dword[E.pSP + E.FrameRecordMask], all);
    }
#endif
    if (Kind == fpBlend888)
      E.Cached(snWide, (E.Avx ? 1u : 0u) | (E.Vex ? 4u : 0u) | (ConstInFrame ? 8u : 0u), [this] { WideBlend888(); });
    else
      E.Cached(snWide, (E.Avx ? 3u : 2u) | (E.Vex ? 4u : 0u) | (ConstInFrame ? 8u : 0u), [this] { WideBlend565(); });
    if (keyed) {
      E.test(eax, eax);
      plain = E.JumpForward(ccE);
#if defined(XBYAK64)
      WideKeyLanes(op, E.V(8));
#else
      E.VLoad(E.V(6), E.pSP + E.FrameRecordTexels);
      WideKeyLanes(op, E.V(6));
#endif
      if (E.Vex) {
        E.vpblendvb(E.V(2), E.V(2), E.V(1), E.V(6));
      } else {
        E.V_pand(E.V(1), E.V(1), E.V(6));
        E.V_pandn(E.V(6), E.V(6), E.V(2));
        E.V_por(E.V(2), E.V(6), E.V(1));
      }
      E.Land(plain);
    }
    E.VStore(E.pA, E.V(2));
  }
  E.Land(skip);
  if (!gather) E.add(ecx, lanes * step);
  E.add(E.pA, lanes * E.PP->DestBytes);
  E.dec(edx);
  E.JumpBack(ccNE, top);
#if defined(XBYAK64)
  if (blend) {
    E.VStore(E.pSP + E.FrameRecordTexels, E.V(8));
    E.VStore(E.pSP + E.FrameRecordPixels, E.V(9));
    E.mov(dword[E.pSP + E.FrameRecordMask], r10d);
  }
  if (gather) {
    E.vmovdqu(ptr[E.pSP + E.FrameU], ymm10);
    E.vmovdqu(ptr[E.pSP + E.FrameV], ymm11);
  }
#else
  if (gather) {
    E.vmovdqu(ptr[E.pSP + E.FrameU], ymm7);
    E.vmovdqu(ptr[E.pSP + E.FrameV], ymm5);
  }
#endif
  if (E.Vex) E.vzeroupper();

  if (gather) {
    // U and V of the first pixel after the groups: lane 0.
    E.mov(eax, dword[E.pSP + E.FrameU]);
    E.mov(E.TexDword(op.Stage, offsetof(TRenderRunTexture, U)), eax);
    E.mov(eax, dword[E.pSP + E.FrameV]);
    E.mov(E.TexDword(op.Stage, offsetof(TRenderRunTexture, V)), eax);
  } else {
    // U := its fraction and the column the pixel loop starts on.
    E.mov(eax, E.TexDword(op.Stage, offsetof(TRenderRunTexture, U)));
    E.and_(eax, 0xFFFF);
    E.shl(ecx, 16);
    E.or_(eax, ecx);
    E.mov(E.TexDword(op.Stage, offsetof(TRenderRunTexture, U)), eax);
  }
  if (blend) {
    E.mov(eax, dword[E.pSP + E.FrameRecordMask]);
    E.test(eax, eax);
    const TForward noRecord = E.JumpForward(ccE);
    E.bsr(eax, eax);
    if (dwordLanes) {
      E.mov(ecx, dword[E.pSP + E.pAX * 4 + E.FrameRecordTexels]);
      E.mov(edx, dword[E.pSP + E.pAX * 4 + E.FrameRecordPixels]);
    } else {
      E.shr(eax, 1);
      E.movzx(ecx, word[E.pSP + E.pAX * 2 + E.FrameRecordTexels]);
      E.movzx(edx, word[E.pSP + E.pAX * 2 + E.FrameRecordPixels]);
    }
    E.mov(dword[E.pSP + E.FrameTexel], ecx);
    E.mov(dword[E.pSP + E.FramePixel], edx);
    E.Land(noRecord);
  }
  E.Land(none);
}

// `into` := the texels of the eight pixels whose U and V the lanes hold,
// which then step on by eight pixels. Uses ymm0, ymm1, ymm2, eax and ecx.
void TX86WideLoops::GatherEight(int texelBytes, const Xbyak::Ymm& into, int lanes) {
  const bool four = lanes == 4;
#if defined(XBYAK64)
  E.vpsrld(ymm0, ymm10, 16);
  E.vpaddd(ymm10, ymm10, ymm12);
  E.vpslld(ymm0, ymm0, texelBytes == 4 ? 2 : 1);
  E.vpsrld(ymm1, ymm11, 16);
  E.vpaddd(ymm11, ymm11, ymm13);
  E.vpmulld(ymm1, ymm1, ymm14);
#else
  E.vpsrld(ymm0, ymm7, 16);
  E.vpaddd(ymm7, ymm7, ptr[E.pSP + E.FrameStepsU]);
  E.vpslld(ymm0, ymm0, texelBytes == 4 ? 2 : 1);
  E.vpsrld(ymm1, ymm5, 16);
  E.vpaddd(ymm5, ymm5, ptr[E.pSP + E.FrameStepsV]);
  E.vpmulld(ymm1, ymm1, ptr[E.pSP + E.FramePitches]);
#endif
  E.vpaddd(ymm0, ymm0, ymm1);
  // Lane by lane: eight loads beat the gather instruction on the processors
  // at hand, and read exactly the texel (a 16-bit one with a 32-bit gather
  // would read two bytes past it). 16-bit texels come out as eight words in
  // the lower half, 32-bit ones as eight dwords.
  const Xbyak::Xmm lo(into.getIdx());
#if defined(XBYAK64)
  if (!four) E.vextracti128(xmm1, ymm0, 1);
#endif
  auto load = [&](int i, const Xbyak::RegExp& at) {
    const Xbyak::Xmm& to = texelBytes == 2 || i < 4 ? lo : xmm2;
    const int lane = texelBytes == 2 ? i : i & 3;
    if (texelBytes == 4) {
      if (lane == 0) E.vmovd(to, dword[at]); else E.vpinsrd(to, to, dword[at], static_cast<uint8_t>(lane));
    } else {
      E.vpinsrw(to, to, word[at], static_cast<uint8_t>(lane));
    }
  };
#if defined(XBYAK64)
  // Two offsets at a time (ecx is free in gathering loops).
  for (int i = 0; i < lanes; i += 2) {
    const Xbyak::Xmm& from = i < 4 ? xmm0 : xmm1;
    if ((i & 3) == 0) E.vmovq(rax, from); else E.vpextrq(rax, from, 1);
    E.movsxd(rcx, eax);
    E.sar(rax, 32);
    load(i, E.pDI + rcx);
    load(i + 1, E.pDI + rax);
  }
#else
  // One offset per extraction, in turn into eax and ecx (ecx is free in
  // gathering loops); through the frame they would wait for the store.
  if (!four) E.vextracti128(xmm1, ymm0, 1);
  for (int i = 0; i < lanes; ++i) {
    const Xbyak::Xmm& from = i < 4 ? xmm0 : xmm1;
    const Xbyak::Reg32& at = i & 1 ? ecx : eax;
    if ((i & 3) == 0) E.vmovd(at, from); else E.vpextrd(at, from, static_cast<uint8_t>(i & 3));
    load(i, E.pDI + at);
  }
#endif
  if (texelBytes == 4 && !four) E.vinserti128(into, into, xmm2, 1);
}

// v0 := the texels of the group, gathered: eight 32-bit ones, or sixteen
// 16-bit ones in two halves of eight.
void TX86WideLoops::WideGather(int texelBytes) {
  if (!E.Avx) {
    // A 128-bit group: four 32-bit texels or eight 16-bit ones; lanes
    // beyond it are not read.
    GatherEight(texelBytes, ymm6, texelBytes == 4 ? 4 : 8);
    E.vmovdqa(xmm0, xmm6);
    return;
  }
  if (texelBytes == 4) {
    GatherEight(4, ymm6);
    E.vmovdqa(ymm0, ymm6);
    return;
  }
  GatherEight(2, ymm6);
  E.vmovdqu(ptr[E.pSP + E.FrameHalf], xmm6);
  GatherEight(2, ymm6);
  E.vmovdqu(xmm0, ptr[E.pSP + E.FrameHalf]);
  E.vinserti128(ymm0, ymm0, xmm6, 1);
}
