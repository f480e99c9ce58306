#include "render/x86/X86FastLoops.h"

#include "render/RenderLevels.h"

// ---------------------------------------------------------------------------
// The table

namespace {

// One texture stage fetches first, with fixed steps, and only it steps.
bool FetchesWithFixedSteps(const TRenderProgram& P) {
  if (P.SolidFill || P.DestBytes <= 0 || P.BodyCount < 1) return false;
  const TRenderOp& tex = P.Ops[0];
  if (tex.Kind != opTexture || (tex.Addressing != taWrap && tex.Addressing != taDirect)) return false;
  for (int k = P.BodyCount; k < P.OpCount; ++k) {
    const TRenderOp& op = P.Ops[k];
    if (op.Kind != opStepTexture || op.Stage != tex.Stage || !op.StepsFixed) return false;
  }
  return true;
}

bool IsCopy(const TRenderProgram& P) {
  return FetchesWithFixedSteps(P) && P.BodyCount == 1 && P.Ops[0].RawWrite;
}

// The red, green and blue slots of a format without alpha, as MakeChannel gives them.
struct TRGBRule {
  int32_t Bits;
  uint32_t Mask[3];
  int32_t Shift[3], Loss[3];
};
constexpr TRGBRule Rule888{32, {0xFF0000, 0xFF00, 0xFF}, {16, 8, 0}, {0, 0, 0}};
constexpr TRGBRule Rule888x24{24, {0xFF0000, 0xFF00, 0xFF}, {16, 8, 0}, {0, 0, 0}};
constexpr TRGBRule Rule565{16, {0xF800, 0x07E0, 0x001F}, {8, 3, 0}, {0, 0, 3}};

bool FormatIs(const TRenderFormat& f, const TRGBRule& r) {
  if (f.Kind != skRGB || f.BitCount != r.Bits || f.Slots[3].Mask != 0) return false;
  for (int c = 0; c < 3; ++c)
    if (f.Slots[c].Mask != r.Mask[c] || f.Slots[c].Shift != r.Shift[c] || f.Slots[c].Loss != r.Loss[c]) return false;
  return true;
}

// Texture, destination, bmAlphaBlend of red, green and blue, write; each op
// in its own slot, texture and destination in the rule's format.
bool IsAlphaBlend(const TRenderProgram& P, const TRGBRule& rule) {
  if (!FetchesWithFixedSteps(P) || P.BodyCount != 4) return false;
  const TRenderOp& tex = P.Ops[0];
  const TRenderOp& dst = P.Ops[1];
  const TRenderOp& blend = P.Ops[2];
  const TRenderOp& write = P.Ops[3];
  if (tex.RawWrite || !(tex.Channels == chsRGB) || dst.Kind != opDestination || !(dst.Channels == chsRGB) ||
      blend.Kind != opBlend || blend.Mode != bmAlphaBlend || !(blend.Channels == chsRGB) ||
      write.Kind != opWrite || !(write.Channels == chsRGB))
    return false;
  if (blend.Src != tex.Dst || blend.Src2 != dst.Dst || blend.Dst == tex.Dst || blend.Dst == dst.Dst ||
      tex.Dst == dst.Dst || write.Src != blend.Dst)
    return false;
  return FormatIs(tex.Format, rule) && FormatIs(P.DestFormat, rule);
}

bool IsBlend888(const TRenderProgram& P) { return IsAlphaBlend(P, Rule888); }
bool IsBlend888x24(const TRenderProgram& P) { return IsAlphaBlend(P, Rule888x24); }
bool IsBlend565(const TRenderProgram& P) { return IsAlphaBlend(P, Rule565); }

const TX86FastRow FastRows[] = {
    {"copy", IsCopy, &TX86FastLoops::EmitCopy},
    {"blend888", IsBlend888, &TX86FastLoops::EmitBlend888},
    {"blend888_24", IsBlend888x24, &TX86FastLoops::EmitBlend888},
    {"blend565", IsBlend565, &TX86FastLoops::EmitBlend565},
};

}  // namespace

const TX86FastRow* FindFastRow(const TRenderProgram& P) {
  if (!RenderLevelOn(rlFast)) return nullptr;
  for (const TX86FastRow& row : FastRows)
    if (row.Matches(P)) return &row;
  return nullptr;
}

void TX86FastLoops::EmitCopy() { FastLoop(pkCopy); }
void TX86FastLoops::EmitBlend888() { FastLoop(pkBlend888); }
void TX86FastLoops::EmitBlend565() { FastLoop(pkBlend565); }

void TX86FastLoops::PlanFast(const TX86FastRow& row) {
  const TRenderProgram& P = *PP;
  Kind = row.Emit == &TX86FastLoops::EmitCopy ? pkCopy : row.Emit == &TX86FastLoops::EmitBlend888 ? pkBlend888 : pkBlend565;
  // Operand 1 of the blend is a texture without alpha: its alpha lane holds
  // the stage's default alpha, set by the lowering and never written by the routine.
  const uint32_t a = Kind == pkCopy ? 0 : static_cast<uint32_t>(P.Ops[0].Dst->W[chAlpha] >> 8);
  for (int i = 0; i < 16; ++i) {
    const bool top = i % 4 == 3;
    K.TexW888[i] = static_cast<uint16_t>(top ? 0 : a);
    K.PixW888[i] = static_cast<uint16_t>(top ? 0 : i % 4 == 0 ? 256 - a : 255 - a);
    K.A16[i] = static_cast<uint16_t>(a);
    K.IA16[i] = static_cast<uint16_t>(255 - a);
    K.IB16[i] = static_cast<uint16_t>(256 - a);
    K.M_F800[i] = 0xF800;
    K.M_07E0[i] = 0x07E0;
  }
  K.Alpha = a;
  K.InvAlpha = 255 - a;
  TFastRegs r;
  FastSteps(r);
  K.StepU = r.StepU;
  K.StepV = r.StepV;
  Avx = Vex = RenderLevelOn(rlAVX2);
  const TRenderOp& op = P.Ops[0];
  UsesXmm = RenderLevelOn(rlSSE2);
  for (int i = 0; i < 8; ++i) {
    K.LaneU[i] = static_cast<int32_t>(static_cast<uint32_t>(r.StepU) * static_cast<uint32_t>(i));
    K.LaneV[i] = static_cast<int32_t>(static_cast<uint32_t>(r.StepV) * static_cast<uint32_t>(i));
    K.StepU8[i] = static_cast<int32_t>(static_cast<uint32_t>(r.StepU) * 8u);
    K.StepV8[i] = static_cast<int32_t>(static_cast<uint32_t>(r.StepV) * 8u);
    K.StepU4[i] = static_cast<int32_t>(static_cast<uint32_t>(r.StepU) * 4u);
    K.StepV4[i] = static_cast<int32_t>(static_cast<uint32_t>(r.StepV) * 4u);
    K.Pitch8[i] = op.TexPitch;
  }
  if (WideShape(op, r)) {
#if defined(XBYAK64)
    VectorsUsed = 0x7FC0;  // xmm6 .. xmm14
#else
    VectorsUsed = 0xC0;  // xmm6 and xmm7
#endif
    UsesAvx = Avx;
  }
}

void TX86FastLoops::FastSteps(TFastRegs& r) const {
  const TRenderProgram& P = *PP;
  r.StepU = r.StepV = 0;
  if (P.OpCount > P.BodyCount) {
    r.StepU = P.Ops[P.BodyCount].StepU;
    r.StepV = P.Ops[P.BodyCount].StepV;
  }
}

// ---------------------------------------------------------------------------
// The loop
//
// Its U and V live in registers for the run and go back to the stage at the
// end; with no step in V the texel row is formed once. Transparent texels go
// round a loop of their own that only steps and fetches. The blends work on
// the packed pixel; the work slots get the values the op-by-op body leaves
// in them, from the last opaque pixel, once at the end of the run. The steps
// are read from the constants, so that a routine whose steps change keeps
// its bytes.
//
//            64-bit   32-bit
//   U        r8d      ebx (the machine's base is taken up again at the end)
//   V        r9d      ebp (only when V steps)
//   row      rdi      edi
//   spare    r10d     ebp when V does not step, else edi (the row is formed anew)
//   end of A rbp      [esp + FrameEnd]
//   constants r11     absolute

void TX86FastLoops::FastLoop(TPixelKind kind) {
  const TRenderProgram& P = *PP;
  const TRenderOp& op = P.Ops[0];
  const TTextureStage& s = M.TextureStages[op.Stage];
  Kind = kind;
  TFastRegs r;
  FastSteps(r);
  const bool blend = kind != pkCopy;
#if defined(XBYAK64)
  r.U = r8d;
  r.V = r9d;
  r.Spare = r10d;
#else
  r.U = ebx;
  r.V = ebp;
  r.Spare = r.StepV ? edi : ebp;
#endif
  KBase();
  // A start value the key marks as transparent: no opaque pixel yet.
  if (blend && KeyCanHit(op)) mov(dword[pSP + FrameTexel], op.Key);

  TForward allDone;
  if (const TWideMode mode = WideShape(op, r)) {
    WidePart(op, r, mode);
    // What is left of a run of 256-bit groups may still hold a 128-bit one.
    if (Avx) {
      Avx = false;
      WidePart(op, r, mode);
      Avx = true;
    }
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
#endif
  if (!r.StepV) TexelRow(op, dword[Ref(&s.V)]);
  if (r.StepV) mov(r.V, dword[Ref(&s.V)]);
  mov(r.U, dword[Ref(&s.U)]);  // last: on 32-bit it takes the machine's register
#if defined(XBYAK64)
  if (kind == pkBlend888 && RenderLevelOn(rlSSE2)) {
    movq(xmm4, qword[KRef(K.TexW888)]);
    movq(xmm3, qword[KRef(K.PixW888)]);
    pxor(xmm5, xmm5);
  }
#endif
  NarrowLoop(op, r);

  // The stage's position.
#if defined(XBYAK64)
  if (r.StepU) mov(dword[Ref(&s.U)], r.U);
  if (r.StepV) mov(dword[Ref(&s.V)], r.V);
#else
  mov(eax, ebx);
  mov(pM, reinterpret_cast<size_t>(&M));
  if (r.StepU) mov(dword[Ref(&s.U)], eax);
  if (r.StepV) mov(dword[Ref(&s.V)], r.V);
#endif
  Land(allDone);
  Pix = Xbyak::RegExp(pA);

  // The work slots as the last opaque pixel left them.
  if (blend) {
    TForward none;
    const TRenderOp& dst = P.Ops[1];
    mov(eax, dword[pSP + FrameTexel]);
    if (KeyCanHit(op)) {
      KeyTest(op);
      none = JumpForward(ccE);
    }
    Widen(op.Format, op.Channels, op.Default, op.Dst);
    mov(eax, dword[pSP + FramePixel]);
    Widen(dst.Format, dst.Channels, RenderZeroColor, dst.Dst);
    Blend(P.Ops[2]);
    Land(none);
  }
}

// eax := the texel under U, V; key test in the flags (equal: transparent).
void TX86FastLoops::FastFetch(const TRenderOp& op, const TFastRegs& r) {
  if (r.StepV) TexelRow(op, r.V);
  mov(eax, r.U);
  shr(eax, 16);
  if (op.Addressing == taWrap) and_(eax, op.WrapMaskX);
  Fetch(op.Format.BitCount);
  if (op.KeyEnabled) {
    if (TopKeptByTest(op))
      test(eax, 0x00FFFFFF);
    else
      KeyTest(op);
  }
}

// The next pixel; the flags tell (equal) that the run is done.
void TX86FastLoops::FastAdvance(const TFastRegs& r) {
  if (r.StepU) add(r.U, dword[KRef(&K.StepU)]);
  if (r.StepV) add(r.V, dword[KRef(&K.StepV)]);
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
  if (op.KeyEnabled) {
    const TForward toTop = JumpForward(ccAlways);
    skip = getSize();
    FastAdvance(r);
    skipDone[0] = JumpForward(ccE);
    FastFetch(op, r);
    toBody = JumpForward(ccNE);
    FastAdvance(r);
    skipDone[1] = JumpForward(ccE);
    Land(toTop);
  }
  const size_t top = getSize();
  FastFetch(op, r);
  if (op.KeyEnabled) {
    JumpBack(ccE, skip);
    Land(toBody);
  }
  Pixel(op, r);
  FastAdvance(r);
  JumpBack(ccNE, top);
  Land(skipDone[0]);
  Land(skipDone[1]);
}

void TX86FastLoops::Pixel(const TRenderOp& op, const TFastRegs& r) {
  switch (Kind) {
    case pkCopy:
      if (TopKeptByTest(op)) and_(eax, 0x00FFFFFF);
      WriteDestination(PP->DestFormat.BitCount);
      break;
    case pkBlend888:
#if defined(XBYAK64)
      if (RenderLevelOn(rlSSE2)) {
        if (r.Indexed)
          Cached(snBlend888, 0, [this] { Blend888Packed(); });
        else
          Blend888Packed();
        break;
      }
#endif
      Blend888Scalar(r.Spare);
      break;
    case pkBlend565:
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
  imul(eax, dword[KRef(&K.Alpha)]);
  and_(ecx, 0x0000FF00);
  imul(ecx, dword[KRef(&K.Alpha)]);
  movzx(x, dl);
  add(eax, x);
  mov(x, edx);
  and_(edx, 0x00FF00FF);
  imul(edx, dword[KRef(&K.InvAlpha)]);
  add(eax, edx);
  and_(x, 0x0000FF00);
  imul(x, dword[KRef(&K.InvAlpha)]);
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
  imul(ecx, dword[KRef(&K.Alpha)]);
  imul(eax, dword[KRef(&K.Alpha)]);
  mov(x, edx);
  and_(x, 0x07E0);
  imul(x, dword[KRef(&K.InvAlpha)]);
  add(eax, x);
  mov(x, edx);
  and_(x, 0x001F);
  and_(edx, 0xF800);
  shl(edx, 8);
  lea(edx, ptr[pDX + Wide(x) * 8]);
  movzx(x, dl);
  imul(edx, dword[KRef(&K.InvAlpha)]);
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

// ---------------------------------------------------------------------------
// The wide part
//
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
// lanes, their steps and the pitch in ymm10 .. ymm14, on 32-bit in the frame.

TX86FastLoops::TWideMode TX86FastLoops::WideShape(const TRenderOp& op, const TFastRegs& r) const {
  if (!RenderLevelOn(rlSSE2) || op.Addressing != taDirect) return wmNone;
  const int32_t bits = op.Format.BitCount;
  bool fits = false;
  switch (Kind) {
    case pkCopy: fits = (bits == 32 || bits == 16) && PP->DestFormat.BitCount == bits && PP->DestBytes * 8 == bits; break;
    case pkBlend888: fits = bits == 32; break;
    case pkBlend565: fits = bits == 16; break;
  }
  if (!fits || op.TexWidth <= 0 || op.TexHeight <= 0) return wmNone;
  if (r.StepV == 0 && (r.StepU == 0x10000 || r.StepU == 0x20000) && op.TexWidth <= 65536) return wmRow;
  // Gathered offsets are 32-bit: the whole texture must lie within 2^31
  // bytes of its first row.
  const int64_t absPitch = op.TexPitch < 0 ? -int64_t{op.TexPitch} : op.TexPitch;
  const int64_t span = absPitch * op.TexHeight + int64_t{op.TexWidth} * 4;
  if (!RenderLevelOn(rlAVX2) || span >= (int64_t{1} << 31) || (r.StepU == 0 && r.StepV == 0)) return wmNone;
  return wmGather;
}

void TX86FastLoops::Broadcast(const Xbyak::Xmm& v, uint32_t value) {
  const Xbyak::Xmm x(v.getIdx());
  mov(eax, value);
  if (Vex) {
    vmovd(x, eax);
    vpbroadcastd(v, x);
  } else {
    movd(x, eax);
    pshufd(x, x, 0);
  }
}

void TX86FastLoops::VLoad(const Xbyak::Xmm& d, const Xbyak::RegExp& at) {
  if (Vex) vmovdqu(d, ptr[at]); else movdqu(d, ptr[at]);
}

void TX86FastLoops::VStore(const Xbyak::RegExp& at, const Xbyak::Xmm& s) {
  if (Vex) vmovdqu(ptr[at], s); else movdqu(ptr[at], s);
}

// v0 := the texels of the group at column ecx of the row at pDI.
void TX86FastLoops::WideFetch(int texelBytes, int step, int lanes) {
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
void TX86FastLoops::WideKeyLanes(const TRenderOp& op, const Xbyak::Xmm& from) {
  if (op.Format.BitCount == 32) {
    if (op.KeyClearsTop) {
      V_pslld(V(6), from, 8);
    } else if (op.KeyMask != 0xFFFFFFFFu) {
      V_pand(V(6), from, V(3));
    } else if (from.getIdx() != 6) {
      VMov(V(6), from);
    }
    V_pcmpeqd(V(6), V(6), V(7));
  } else {
    if (op.KeyMask != 0xFFFFFFFFu)
      V_pand(V(6), from, V(3));
    else if (from.getIdx() != 6)
      VMov(V(6), from);
    V_pcmpeqw(V(6), V(6), V(7));
  }
}

void TX86FastLoops::WidePart(const TRenderOp& op, const TFastRegs& r, TWideMode mode) {
  const TRenderProgram& P = *PP;
  const TTextureStage& s = M.TextureStages[op.Stage];
  const int texelBytes = op.Format.BitCount / 8;
  const int lanes = (Avx ? 32 : 16) / texelBytes;
  const int laneLog = lanes == 4 ? 2 : lanes == 8 ? 3 : 4;
  const int step = r.StepU >> 16;
  const bool dwordLanes = texelBytes == 4;
  // A key beyond the texel's bits is never met.
  const bool keyed = KeyCanHit(op) && (dwordLanes || op.Key <= 0xFFFFu);
  const bool blend = Kind != pkCopy;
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
    // Lane i: U + i x StepU, V + i x StepV.
    mov(pDI, reinterpret_cast<size_t>(op.TexBits));
#if defined(XBYAK64)
    // Lanes in ymm10 (U) and ymm11 (V), their steps in ymm12 and ymm13, the pitch in ymm14.
    vpbroadcastd(ymm10, dword[Ref(&s.U)]);
    vpaddd(ymm10, ymm10, ptr[KRef(K.LaneU)]);
    vpbroadcastd(ymm11, dword[Ref(&s.V)]);
    vpaddd(ymm11, ymm11, ptr[KRef(K.LaneV)]);
    vmovdqu(ymm12, ptr[KRef(K.StepU8)]);
    vmovdqu(ymm13, ptr[KRef(K.StepV8)]);
    vmovdqu(ymm14, ptr[KRef(K.Pitch8)]);
#else
    vpbroadcastd(ymm2, dword[Ref(&s.U)]);
    vpaddd(ymm2, ymm2, ptr[KRef(K.LaneU)]);
    vmovdqu(ptr[pSP + FrameU], ymm2);
    vpbroadcastd(ymm2, dword[Ref(&s.V)]);
    vpaddd(ymm2, ymm2, ptr[KRef(K.LaneV)]);
    vmovdqu(ptr[pSP + FrameV], ymm2);
#endif
  } else {
    TexelRow(op, dword[Ref(&s.V)]);
    mov(ecx, dword[Ref(&s.U)]);
    shr(ecx, 16);
  }

  // The key, its mask and the weights.
  if (keyed) {
    uint32_t key = op.Key, mask = op.KeyMask;
    if (dwordLanes && op.KeyClearsTop) key <<= 8;
    if (!dwordLanes) {
      key = (key & 0xFFFF) * 0x10001u;
      mask = (mask & 0xFFFF) * 0x10001u;
    }
    Broadcast(V(7), key);
    if (Kind == pkCopy && op.KeyMask != 0xFFFFFFFFu && !(dwordLanes && op.KeyClearsTop)) Broadcast(V(3), mask);
  }
  const bool clearTop = Kind == pkCopy && op.KeyEnabled && op.KeyClearsTop;
  if (Kind == pkBlend888) {
    VLoad(V(4), KRef(K.TexW888));
    VLoad(V(3), KRef(K.PixW888));
    V_pxor(V(5), V(5), V(5));
  } else if (Kind == pkBlend565) {
    VLoad(V(4), KRef(K.A16));
    VLoad(V(3), KRef(K.IA16));
    VLoad(V(5), KRef(K.IB16));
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
  if (Kind == pkCopy) {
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
    if (Kind == pkBlend888)
      Cached(snWide, Avx ? 1 : 0, [this] { WideBlend888(); });
    else
      Cached(snWide, Avx ? 3 : 2, [this] { WideBlend565(); });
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
  add(pA, lanes * P.DestBytes);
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
#endif
  if (Vex) vzeroupper();

  if (gather) {
    // U and V of the first pixel after the groups: lane 0.
    mov(eax, dword[pSP + FrameU]);
    mov(dword[Ref(&s.U)], eax);
    mov(eax, dword[pSP + FrameV]);
    mov(dword[Ref(&s.V)], eax);
  } else {
    // U := its fraction and the column the pixel loop starts on.
    mov(eax, dword[Ref(&s.U)]);
    and_(eax, 0xFFFF);
    shl(ecx, 16);
    or_(eax, ecx);
    mov(dword[Ref(&s.U)], eax);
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
void TX86FastLoops::WideBlend888() {
  V_punpcklbw(V(2), V(0), V(5));
  V_pmullw(V(2), V(2), V(4));
  V_punpcklbw(V(6), V(1), V(5));
  V_pmullw(V(6), V(6), V(3));
  V_paddw(V(2), V(2), V(6));
  V_psrlw(V(2), V(2), 8);
  V_punpckhbw(V(0), V(0), V(5));
  V_pmullw(V(0), V(0), V(4));
  V_punpckhbw(V(6), V(1), V(5));
  V_pmullw(V(6), V(6), V(3));
  V_paddw(V(0), V(0), V(6));
  V_psrlw(V(0), V(0), 8);
  V_packuswb(V(2), V(2), V(0));
}

// v2 := the 5-6-5 blend of texels v0 and pixels v1 (v1 kept, v0 used up):
// red (tr a + pr (255 - a)) and F800, green ((tg a + pg (255 - a)) shr 5)
// and 07E0, blue (tb a + pb (256 - a)) shr 11, each channel widened to its
// 8-bit value first.
void TX86FastLoops::WideBlend565() {
  V_psrlw(V(2), V(0), 11);
  V_psllw(V(2), V(2), 3);
  V_pmullw(V(2), V(2), V(4));
  V_psrlw(V(6), V(1), 11);
  V_psllw(V(6), V(6), 3);
  V_pmullw(V(6), V(6), V(3));
  V_paddw(V(2), V(2), V(6));
  V_pand(V(2), V(2), ptr[KRef(K.M_F800)]);
  V_psllw(V(6), V(0), 5);
  V_psrlw(V(6), V(6), 10);
  V_psllw(V(6), V(6), 2);
  V_pmullw(V(6), V(6), V(4));
  V_psllw(V(0), V(1), 5);
  V_psrlw(V(0), V(0), 10);
  V_psllw(V(0), V(0), 2);
  V_pmullw(V(0), V(0), V(3));
  V_paddw(V(6), V(6), V(0));
  V_psrlw(V(6), V(6), 5);
  V_pand(V(6), V(6), ptr[KRef(K.M_07E0)]);
  V_por(V(2), V(2), V(6));
#if defined(XBYAK64)
  V_psllw(V(6), V(8), 11);
#else
  VLoad(V(6), pSP + FrameRecordTexels);
  V_psllw(V(6), V(6), 11);
#endif
  V_psrlw(V(6), V(6), 8);
  V_pmullw(V(6), V(6), V(4));
  V_psllw(V(0), V(1), 11);
  V_psrlw(V(0), V(0), 8);
  V_pmullw(V(0), V(0), V(5));
  V_paddw(V(6), V(6), V(0));
  V_psrlw(V(6), V(6), 11);
  V_por(V(2), V(2), V(6));
}

// `into` := the texels of the eight pixels whose U and V the lanes hold,
// which then step on by eight pixels. Uses ymm0, ymm1, ymm2, eax (and on 64-bit ecx).
void TX86FastLoops::GatherEight(int texelBytes, const Xbyak::Ymm& into, int lanes) {
  const bool four = lanes == 4;
#if defined(XBYAK64)
  vpsrld(ymm0, ymm10, 16);
  if (four) vpaddd(ymm10, ymm10, ptr[KRef(K.StepU4)]); else vpaddd(ymm10, ymm10, ymm12);
  vpslld(ymm0, ymm0, texelBytes == 4 ? 2 : 1);
  vpsrld(ymm1, ymm11, 16);
  if (four) vpaddd(ymm11, ymm11, ptr[KRef(K.StepV4)]); else vpaddd(ymm11, ymm11, ymm13);
  vpmulld(ymm1, ymm1, ymm14);
#else
  vmovdqu(ymm2, ptr[pSP + FrameU]);
  vpsrld(ymm0, ymm2, 16);
  vpaddd(ymm2, ymm2, ptr[KRef(four ? K.StepU4 : K.StepU8)]);
  vmovdqu(ptr[pSP + FrameU], ymm2);
  vpslld(ymm0, ymm0, texelBytes == 4 ? 2 : 1);
  vmovdqu(ymm2, ptr[pSP + FrameV]);
  vpsrld(ymm1, ymm2, 16);
  vpaddd(ymm2, ymm2, ptr[KRef(four ? K.StepV4 : K.StepV8)]);
  vmovdqu(ptr[pSP + FrameV], ymm2);
  vpmulld(ymm1, ymm1, ptr[KRef(K.Pitch8)]);
#endif
  vpaddd(ymm0, ymm0, ymm1);
  // Lane by lane: eight loads beat the gather instruction on the processors
  // at hand, and read exactly the texel (a 16-bit one with a 32-bit gather
  // would read two bytes past it). 16-bit texels come out as eight words in
  // the lower half, 32-bit ones as eight dwords.
  const Xbyak::Xmm lo(into.getIdx());
  if (!four) vextracti128(xmm1, ymm0, 1);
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
  for (int i = 0; i < lanes; ++i) {
    const Xbyak::Xmm& from = i < 4 ? xmm0 : xmm1;
    if ((i & 3) == 0) vmovd(eax, from); else vpextrd(eax, from, static_cast<uint8_t>(i & 3));
    load(i, pDI + pAX);
  }
#endif
  if (texelBytes == 4 && !four) vinserti128(into, into, xmm2, 1);
}

// v0 := the texels of the group, gathered: eight 32-bit ones, or sixteen
// 16-bit ones in two halves of eight.
void TX86FastLoops::WideGather(int texelBytes) {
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
