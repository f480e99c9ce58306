// The x86 code generator: one source for 32- and 64-bit code, encoded with
// xbyak into the machine's code block. It emits the lowered routine op by op
// with every address, mask, shift and fixed step as a constant, so that the
// pixel loop holds no decision but the colour-key test and the count.
//
// Registers, the same roles on both targets:
//   ebx / rbx  the machine: stages, work slots and positions by offset
//   esi / rsi  A, the destination address of the current pixel
//   ebp        pixels left to do
//   eax, ecx, edx, edi (and r11 for far addresses on 64-bit) scratch
// The routine is `void Routine(int32_t Count)` in the target's C calling
// convention. Of the xmm registers it uses at most xmm0..xmm5 (64-bit only),
// which both 64-bit conventions leave to the callee, so on 64-bit Windows
// only the general registers need saving.
#include "render/RenderX86.h"

#include <cstddef>
#include <cstring>

#include "render/ExecMemory.h"

#if defined(__i386__) || defined(__x86_64__)

#include <xbyak/xbyak.h>

struct TRoutineGenerator : public Xbyak::CodeGenerator {
 public:
  TRoutineGenerator(TDXRMachine& m, const TRenderProgram& p, size_t size, void* block)
      : Xbyak::CodeGenerator(size, block), M(m), P(p), Capacity(size) {}

  void Generate() {
    reset();
    Pix = Xbyak::RegExp(pA);
    Prologue();
    EntryAddress();
    if (P.SolidFill)
      SolidFill();
    else if (P.FastPath != fpNone)
      FastLoop();
    else
      Loop();
    Epilogue();
  }

 private:
  TDXRMachine& M;
  const TRenderProgram& P;
  Xbyak::RegExp Pix;  // the destination pixel: A, or in the indexed fast loop the end of the run plus the index
  size_t Capacity;

  // Sequences whose operands vary with nothing but the key (the alpha of a
  // blend that takes it as an immediate), encoded once per generator and key
  // and copied afterwards (encoding costs far more than copying). They hold
  // no jump and no address but registers and the stack frame.
  enum TSnippetId { snBlend888, snBlend888x4, snBlend565, snCount };
  struct TSnippet {
    size_t Size = 0;
    uint32_t Key = 0;
    uint8_t Bytes[192];
  };
  TSnippet Snippets[snCount];

  template <class F>
  void Cached(TSnippetId id, uint32_t key, F&& emit) {
    TSnippet& sn = Snippets[id];
    if (sn.Size != 0 && sn.Key == key && getSize() + sn.Size <= Capacity) {
      std::memcpy(const_cast<uint8_t*>(getCurr()), sn.Bytes, sn.Size);
      setSize(getSize() + sn.Size);
      return;
    }
    const size_t from = getSize();
    emit();
    const size_t n = getSize() - from;
    if (n <= sizeof sn.Bytes) {
      std::memcpy(sn.Bytes, getCode() + from, n);
      sn.Size = n;
      sn.Key = key;
    }
  }

#if defined(XBYAK64)
  const Xbyak::Reg64& pAX = rax;
  const Xbyak::Reg64& pCX = rcx;
  const Xbyak::Reg64& pDX = rdx;
  const Xbyak::Reg64& pDI = rdi;
  const Xbyak::Reg64& pA = rsi;
  const Xbyak::Reg64& pM = rbx;
  const Xbyak::Reg64& pBP = rbp;
#else
  const Xbyak::Reg32& pAX = eax;
  const Xbyak::Reg32& pCX = ecx;
  const Xbyak::Reg32& pDX = edx;
  const Xbyak::Reg32& pDI = edi;
  const Xbyak::Reg32& pA = esi;
  const Xbyak::Reg32& pM = ebx;
  const Xbyak::Reg32& pBP = ebp;
#endif

  // Address of p: by offset from the machine when it lies inside it, else
  // absolute (32-bit) or through r11 (64-bit, where addresses need not fit
  // a displacement). r11 serves one address at a time.
  Xbyak::RegExp Ref(const void* p) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(&M);
    const uintptr_t addr = reinterpret_cast<uintptr_t>(p);
    if (addr >= base && addr - base < sizeof(TDXRMachine)) return pM + static_cast<int>(addr - base);
#if defined(XBYAK64)
    mov(r11, static_cast<uint64_t>(addr));
    return Xbyak::RegExp(r11);
#else
    return Xbyak::RegExp(static_cast<size_t>(addr));
#endif
  }
  Xbyak::Address Hi(const TRenderColor* c, int lane) { return byte[Ref(c) + (2 * lane + 1)]; }
  Xbyak::Address Lane(const TRenderColor* c, int lane) { return word[Ref(c) + 2 * lane]; }
  Xbyak::Address Half(const TRenderColor* c, int half) { return dword[Ref(c) + 4 * half]; }
  Xbyak::Address Whole(const TRenderColor* c) { return qword[Ref(c)]; }

  void Prologue() {
#if defined(XBYAK64)
    push(rbx);
    push(rbp);
    push(rsi);
    push(rdi);
#if defined(_WIN64)
    mov(ebp, ecx);
#else
    mov(ebp, edi);
#endif
#else
    push(ebp);
    push(ebx);
    push(esi);
    push(edi);
    mov(ebp, dword[esp + 20]);
#endif
    mov(pM, reinterpret_cast<size_t>(&M));
  }

  void Epilogue() {
    if (M.UsesPacked) emms();
#if defined(XBYAK64)
    pop(rdi);
    pop(rsi);
    pop(rbp);
    pop(rbx);
#else
    pop(edi);
    pop(esi);
    pop(ebx);
    pop(ebp);
#endif
    ret();
  }

  // Loads a signed 32-bit value sign-extended to pointer width.
  void LoadSigned(const Xbyak::Reg& r, const int32_t* p) {
#if defined(XBYAK64)
    movsxd(r.cvt64(), dword[Ref(p)]);
#else
    mov(r.cvt32(), dword[Ref(p)]);
#endif
  }

  // r := r * pitch, by shift for a power-of-two pitch.
  void ScaleByPitch(const Xbyak::Reg& r, int32_t pitch, bool byShift, int32_t pitchBits) {
    if (byShift) {
      if (pitchBits) shl(r, pitchBits);
      if (pitch < 0) neg(r);
    } else {
      imul(r, r, pitch);
    }
  }

  // A := Destination.Bits + DestY * Pitch + DestX * B
  void EntryAddress() {
    mov(pA, reinterpret_cast<size_t>(P.DestBits));
    LoadSigned(pAX, &M.DestY);
    ScaleByPitch(pAX, P.DestPitch, P.DestPitchShift, P.DestPitchBits);
    add(pA, pAX);
    if (P.DestBytes) {
      LoadSigned(pAX, &M.DestX);
      imul(pAX, pAX, P.DestBytes);
      add(pA, pAX);
    }
  }

  void SolidFill() {
    const TColorStage& s = M.ColorStages[P.FillStage];
    Narrow(&s.Color, P.FillChannels, P.DestFormat);
    mov(pDI, pA);
    mov(ecx, ebp);
    if (P.DestFormat.BitCount == 16)
      rep(), stosw();
    else
      rep(), stosd();
  }

  // --- jumps ----------------------------------------------------------------
  //
  // Jumps to addresses rather than labels: xbyak's labels keep hash tables
  // whose upkeep costs more than the rest of a small routine. A forward jump
  // is encoded as a near jump to itself and its displacement is set when its
  // target is reached; a backward one goes straight to its target.
  enum TCond : uint8_t { ccE, ccNE, ccG, ccAlways };

  void JumpTo(TCond c, const void* target, Xbyak::CodeGenerator::LabelType type) {
    switch (c) {
      case ccE: je(target); break;
      case ccNE: jne(target); break;
      case ccG: jg(target); break;
      case ccAlways: jmp(target, type); break;
    }
  }

  size_t JumpForward(TCond c) {
    JumpTo(c, getCurr(), T_NEAR);
    return getSize();
  }

  void Land(size_t from) { rewrite(from - 4, static_cast<uint32_t>(static_cast<int32_t>(getSize() - from)), 4); }

  void JumpBack(TCond c, size_t target) { JumpTo(c, getCode() + target, T_AUTO); }

  // The body's ways to the step block (one per keyed texture fetch).
  size_t StepJumps[RenderMaxOps];
  int StepJumpCount = 0;

  void Loop() {
    StepJumpCount = 0;
    const size_t body = getSize();
    for (int i = 0; i < P.BodyCount; ++i) Body(P.Ops[i]);
    for (int k = 0; k < StepJumpCount; ++k) Land(StepJumps[k]);
    for (int i = P.BodyCount; i < P.OpCount; ++i) Step(P.Ops[i]);
    if (P.DestBytes) add(pA, P.DestBytes);
    dec(ebp);
    JumpBack(ccNE, body);
  }

  // --- the fast loop ----------------------------------------------------------
  //
  // For the routines the lowering marks with a fast path: one texture stage
  // with fixed steps fetches first, nothing else steps. Its U and V live in
  // registers for the run and go back to the stage at the end; with no step
  // in V the texel row is formed once. Transparent texels go round a loop of
  // their own that only steps and fetches. The blends work on the packed
  // pixel; the work slots get the values the op-by-op body leaves in them,
  // from the last opaque pixel, once at the end of the run.
  //
  //            64-bit   32-bit
  //   U        r8d      ebx (the machine's base is taken up again at the end)
  //   V        r9d      ebp (only when V steps)
  //   row      rdi      edi
  //   spare    r10d     ebp when V does not step, else edi (the row is formed anew)
  //   end of A rbp      [esp]
  // Frame: [sp + 4] the last opaque texel, [sp + 8] the destination pixel under it.
  // 64-bit, four at a time: xmm6 kept at [sp + 16].
  static constexpr int FrameEnd = 0, FrameTexel = 4, FramePixel = 8, FrameXmm6 = 16, FrameSize = 32;

#if defined(XBYAK64)
  const Xbyak::Reg64& pSP = rsp;
  static Xbyak::Reg64 Wide(const Xbyak::Reg32& r) { return r.cvt64(); }
#else
  const Xbyak::Reg32& pSP = esp;
  static Xbyak::Reg32 Wide(const Xbyak::Reg32& r) { return r; }
#endif

  struct TFastRegs {
    Xbyak::Reg32 U, V, Spare;
    int32_t StepU, StepV;
    bool Indexed;  // 64-bit, 1, 2 or 4 bytes per pixel: A is rsi + rbp * B with rbp counting up to 0
  };

  // pDI := the texel row for the V in v (a register or the stage's field).
  void TexelRow(const TRenderOp& op, const Xbyak::Operand& v) {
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

  // eax := the texel under U, V; key test in the flags (equal: transparent).
  void FastFetch(const TRenderOp& op, const TFastRegs& r) {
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

  // Key 0 on a texel whose top byte the key clears: the loop tests the low
  // three bytes and leaves the top byte in eax. The blends never look at it;
  // the copy clears it before the write.
  static bool TopKeptByTest(const TRenderOp& op) { return op.KeyEnabled && op.KeyClearsTop && op.Key == 0; }

  void KeyTest(const TRenderOp& op) {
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

  // Whether some texel value can be transparent under the key.
  static bool KeyCanHit(const TRenderOp& op) {
    if (!op.KeyEnabled || (op.Key & op.KeyMask) != op.Key) return false;
    return !op.KeyClearsTop || op.Key <= 0x00FFFFFFu;
  }

  // The next pixel; the flags tell (equal) that the run is done.
  void FastAdvance(const TFastRegs& r) {
    if (r.StepU) add(r.U, r.StepU);
    if (r.StepV) add(r.V, r.StepV);
#if defined(XBYAK64)
    if (r.Indexed) {
      inc(pBP);
      return;
    }
    add(pA, P.DestBytes);
    cmp(pA, pBP);
#else
    add(pA, P.DestBytes);
    cmp(pA, dword[esp + FrameEnd]);
#endif
  }

  void FastLoop() {
    const TRenderOp& op = P.Ops[0];
    const TTextureStage& s = M.TextureStages[op.Stage];
    TFastRegs r;
    r.StepU = r.StepV = 0;
    r.Indexed = false;
    if (P.OpCount > P.BodyCount) {
      r.StepU = P.Ops[P.BodyCount].StepU;
      r.StepV = P.Ops[P.BodyCount].StepV;
    }
    const bool blend = P.FastPath != fpCopy;
#if defined(XBYAK64)
    r.U = r8d;
    r.V = r9d;
    r.Spare = r10d;
#else
    r.U = ebx;
    r.V = ebp;
    r.Spare = r.StepV ? edi : ebp;
#endif
    sub(pSP, FrameSize);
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
    // A start value the key marks as transparent: no opaque pixel yet.
    if (blend && KeyCanHit(op)) mov(dword[pSP + FrameTexel], op.Key);
#if defined(XBYAK64)
    if (P.FastPath == fpBlendRGB888) BlendWeights888();
#endif

#if defined(XBYAK64)
    if (WideRun(op, r)) {
      movdqu(xword[rsp + FrameXmm6], xmm6);
      WideLoop(op, r);
      movdqu(xmm6, xword[rsp + FrameXmm6]);
    } else {
      NarrowLoop(op, r);
    }
#else
    NarrowLoop(op, r);
#endif

    // The stage's position, then the work slots as the last opaque pixel left them.
#if defined(XBYAK64)
    if (r.StepU) mov(dword[Ref(&s.U)], r.U);
    if (r.StepV) mov(dword[Ref(&s.V)], r.V);
#else
    mov(eax, ebx);
    mov(pM, reinterpret_cast<size_t>(&M));
    if (r.StepU) mov(dword[Ref(&s.U)], eax);
    if (r.StepV) mov(dword[Ref(&s.V)], r.V);
#endif
    if (blend) {
      size_t none = 0;
      const TRenderOp& dst = P.Ops[1];
      mov(eax, dword[pSP + FrameTexel]);
      if (KeyCanHit(op)) {
        KeyTest(op);
        none = JumpForward(ccE);
      }
#if defined(XBYAK64)
      if (P.FastPath == fpBlendRGB888) {
        Slots888(op.Dst, dst.Dst, P.Ops[2].Dst);
      } else
#endif
      {
        Widen(op.Format, op.Channels, op.Default, op.Dst);
        mov(eax, dword[pSP + FramePixel]);
        Widen(dst.Format, dst.Channels, RenderZeroColor, dst.Dst);
        Blend(P.Ops[2]);
      }
      if (none) Land(none);
    }
    add(pSP, FrameSize);
  }

  // Pixel by pixel.
  void NarrowLoop(const TRenderOp& op, const TFastRegs& r) {
    // Transparent texels go two at a time: the second half of the pair is the
    // loop's entry, and an opaque one in the first half leaves to the body.
    size_t skip = 0, skipDone[2] = {0, 0}, toBody = 0;
    if (op.KeyEnabled) {
      const size_t toTop = JumpForward(ccAlways);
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
    if (op.KeyEnabled) {
      Land(skipDone[0]);
      Land(skipDone[1]);
    }

  }

  void Pixel(const TRenderOp& op, const TFastRegs& r) {
    switch (P.FastPath) {
      case fpCopy:
        if (TopKeptByTest(op)) and_(eax, 0x00FFFFFF);
        WriteDestination(P.DestFormat.BitCount);
        break;
      case fpBlendRGB888:
#if defined(XBYAK64)
        if (r.Indexed && P.DestBytes == 4) {
          Cached(snBlend888, 0, [this] { Blend888(r10d); });
          break;
        }
#endif
        Blend888(r.Spare);
        break;
      case fpBlendRGB565:
#if defined(XBYAK64)
        if (r.Indexed && P.DestBytes == 2) {
          Cached(snBlend565, P.FastAlpha, [this] { Blend565(r10d); });
          break;
        }
#endif
        Blend565(r.Spare);
        break;
      default: break;
    }
  }

#if defined(XBYAK64)
  // Four texels at a time where a run reads every (or every second) 32-bit
  // texel of one row onto 4-byte pixels, copied or blended on 8-8-8, with no
  // key or the key 0. The texel column is U shr 16 modulo 65536, so the
  // texels of a run lie evenly in memory only when its last column does not
  // pass 65535: the routine checks that when it starts and otherwise goes
  // pixel by pixel.
  bool WideRun(const TRenderOp& op, const TFastRegs& r) const {
    if (!r.Indexed || P.DestBytes != 4 || op.Format.BitCount != 32 || op.Addressing != taDirect) return false;
    if ((r.StepU != 0x10000 && r.StepU != 0x20000) || r.StepV != 0) return false;
    if (P.FastPath != fpCopy && P.FastPath != fpBlendRGB888) return false;
    return !KeyCanHit(op) || (op.KeyMask == 0xFFFFFFFFu && op.Key == 0);
  }

  // r11 is the lowest index from which four pixels go at once: -4, or when
  // the columns would wrap, lower than any index.
  //   xmm0 texels, xmm1 pixels, xmm2 and xmm6 work, xmm3 and xmm4 the
  //   weights, xmm5 zero.
  void WideLoop(const TRenderOp& op, const TFastRegs& r) {
    const bool keyed = KeyCanHit(op);
    if (P.FastPath == fpBlendRGB888) {
      punpcklqdq(xmm4, xmm4);
      punpcklqdq(xmm3, xmm3);
    }
    pxor(xmm5, xmm5);
    const int step = r.StepU >> 16;  // columns per pixel, 1 or 2
    mov(eax, r.U);
    shr(eax, 16);
    for (int k = 0; k < step; ++k) sub(rax, rbp);  // the last column plus the step
    mov(r11, -4);
    mov(rcx, uint64_t{1} << 63);
    cmp(rax, 0xFFFF + step);
    cmova(r11, rcx);

    const size_t top = getSize();
    cmp(rbp, r11);
    const size_t toOne = JumpForward(ccG);
    mov(eax, r.U);
    shr(eax, 16);
    movdqu(xmm0, xword[rdi + rax * 4]);
    if (step == 2) {
      // Columns x, x + 2, x + 4, x + 6 from x..x + 3 and x + 3..x + 6: nothing
      // beyond the run's last texel is read.
      movdqu(xmm2, xword[rdi + rax * 4 + 12]);
      shufps(xmm0, xmm2, 0xD8);
    }
    size_t toSkip = 0, toMixed = 0;
    if (keyed) {
      movdqa(xmm2, xmm0);
      if (op.KeyClearsTop) pslld(xmm2, 8);
      pcmpeqd(xmm2, xmm5);
      pmovmskb(ecx, xmm2);
      cmp(ecx, 0xFFFF);
      toSkip = JumpForward(ccE);
      test(ecx, ecx);
      toMixed = JumpForward(ccNE);
    }
    if (P.FastPath == fpCopy) {
      if (op.KeyEnabled && op.KeyClearsTop) {
        pslld(xmm0, 8);
        psrld(xmm0, 8);
      }
      movdqu(xword[Pix], xmm0);
    } else {
      Cached(snBlend888x4, 0, [this] { Blend888x4(); });
    }
    add(r.U, 4 * r.StepU);
    add(rbp, 4);
    JumpBack(ccNE, top);
    const size_t done1 = JumpForward(ccAlways);
    size_t done2 = 0;
    if (keyed) {
      Land(toSkip);
      add(r.U, 4 * r.StepU);
      add(rbp, 4);
      JumpBack(ccNE, top);
      done2 = JumpForward(ccAlways);
      Land(toMixed);
    }
    // One pixel, then back to the top.
    Land(toOne);
    FastFetch(op, r);
    size_t toAdvance = 0;
    if (op.KeyEnabled) toAdvance = JumpForward(ccE);
    Pixel(op, r);
    if (toAdvance) Land(toAdvance);
    FastAdvance(r);
    JumpBack(ccNE, top);
    Land(done1);
    if (done2) Land(done2);
  }

  // Four pixels of Blend888: the last texel and pixel kept for the slots.
  void Blend888x4() {
    movdqu(xmm1, xword[Pix]);
    pshufd(xmm6, xmm0, 0xFF);
    movd(dword[rsp + FrameTexel], xmm6);
    pshufd(xmm6, xmm1, 0xFF);
    movd(dword[rsp + FramePixel], xmm6);
    movdqa(xmm2, xmm0);
    punpcklbw(xmm2, xmm5);
    pmullw(xmm2, xmm4);
    movdqa(xmm6, xmm1);
    punpcklbw(xmm6, xmm5);
    pmullw(xmm6, xmm3);
    paddw(xmm2, xmm6);
    psrlw(xmm2, 8);
    punpckhbw(xmm0, xmm5);
    pmullw(xmm0, xmm4);
    punpckhbw(xmm1, xmm5);
    pmullw(xmm1, xmm3);
    paddw(xmm0, xmm1);
    psrlw(xmm0, 8);
    packuswb(xmm2, xmm0);
    movdqu(xword[Pix], xmm2);
  }
#endif

  // Red and green (T * a + P * (255 - a)) shr 8, blue P + (T - P) * a sar 8,
  // that is (T * a + P * (256 - a)) shr 8. No sum exceeds 16 bits.
#if defined(XBYAK64)
  // Bytes widened to 16-bit lanes (blue, green, red, top), multiplied lane by
  // lane: xmm4 holds a, a, a, 0 for the texel, xmm3 256 - a, 255 - a, 255 - a,
  // 0 for the pixel, xmm5 zero. The top byte comes out 0.
  void BlendWeights888() {
    const uint64_t a = P.FastAlpha, ia = 255 - a;
    mov(rax, a | a << 16 | a << 32);
    movq(xmm4, rax);
    mov(rax, (ia + 1) | ia << 16 | ia << 32);
    movq(xmm3, rax);
    pxor(xmm5, xmm5);
  }

  // The slots of the 8-8-8 blend from the texel in eax and the pixel at
  // [rsp + FramePixel]: widened red, green, blue of both (high bytes), and
  // of the blend the red and green pairs as whole lanes, blue's high byte.
  // The lanes of xmm4 * texel + xmm3 * pixel are blue (weighted 256 - a),
  // green and red: the pair values and blue's result. The slots lie in the
  // machine, so ah needs no REX prefix.
  void Slots888(TRenderColor* tex, TRenderColor* dst, TRenderColor* blend) {
    movd(xmm0, eax);
    mov(Hi(tex, 2), al);
    mov(Hi(tex, 1), ah);
    shr(eax, 16);
    mov(Hi(tex, 0), al);
    mov(eax, dword[rsp + FramePixel]);
    movd(xmm1, eax);
    mov(Hi(dst, 2), al);
    mov(Hi(dst, 1), ah);
    shr(eax, 16);
    mov(Hi(dst, 0), al);
    punpcklbw(xmm0, xmm5);
    pmullw(xmm0, xmm4);
    punpcklbw(xmm1, xmm5);
    pmullw(xmm1, xmm3);
    paddw(xmm0, xmm1);
    pextrw(eax, xmm0, 2);
    mov(Lane(blend, 0), ax);
    pextrw(eax, xmm0, 1);
    mov(Lane(blend, 1), ax);
    pextrw(eax, xmm0, 0);
    mov(Hi(blend, 2), ah);
  }

  void Blend888(const Xbyak::Reg32&) {
    mov(dword[pSP + FrameTexel], eax);
    mov(edx, dword[Pix]);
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
    movd(dword[Pix], xmm0);
  }
#else
  // Red and blue side by side in one register, green in another.
  void Blend888(const Xbyak::Reg32& x) {
    const int a = P.FastAlpha, ia = 255 - P.FastAlpha;
    mov(dword[pSP + FrameTexel], eax);
    mov(edx, dword[Pix]);
    mov(dword[pSP + FramePixel], edx);
    mov(ecx, eax);
    and_(eax, 0x00FF00FF);
    imul(eax, eax, a);
    and_(ecx, 0x0000FF00);
    imul(ecx, ecx, a);
    movzx(x, dl);
    add(eax, x);
    mov(x, edx);
    and_(edx, 0x00FF00FF);
    imul(edx, edx, ia);
    add(eax, edx);
    and_(x, 0x0000FF00);
    imul(x, x, ia);
    add(ecx, x);
    shr(eax, 8);
    and_(eax, 0x00FF00FF);
    shr(ecx, 8);
    and_(ecx, 0x0000FF00);
    or_(eax, ecx);
    mov(dword[Pix], eax);
  }
#endif

  // The same on 5-6-5: the widened red (bits 16..23) and blue (bits 0..7) of
  // a pixel side by side, green as it lies (its value times 8); narrowing
  // takes the top bits of each lane.
  void Blend565(const Xbyak::Reg32& x) {
    const int a = P.FastAlpha, ia = 255 - P.FastAlpha;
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
    imul(ecx, ecx, a);
    imul(eax, eax, a);
    mov(x, edx);
    and_(x, 0x07E0);
    imul(x, x, ia);
    add(eax, x);
    mov(x, edx);
    and_(x, 0x001F);
    and_(edx, 0xF800);
    shl(edx, 8);
    lea(edx, ptr[pDX + Wide(x) * 8]);
    movzx(x, dl);
    imul(edx, edx, ia);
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

  void Body(const TRenderOp& op) {
    switch (op.Kind) {
      case opTexture: Texture(op); break;
      case opDestination:
        ReadDestination(op.Format.BitCount);
        Widen(op.Format, op.Channels, RenderZeroColor, op.Dst);
        break;
      case opZero:
        mov(Half(op.Dst, 0), 0);
        mov(Half(op.Dst, 1), 0);
        break;
      case opCopy: Copy(op.Dst, op.Src, false); break;
      case opBlend: Blend(op); break;
      case opWrite:
        Narrow(op.Src, op.Channels, op.Format);
        WriteDestination(P.DestFormat.BitCount);
        break;
      default: break;
    }
  }

  void Step(const TRenderOp& op) {
    if (op.Kind == opStepColor) {
      TColorStage& s = M.ColorStages[op.Stage];
      if (op.Packed) {
        movq(mm0, Whole(&s.Color));
        paddw(mm0, Whole(&s.Step));
        movq(Whole(&s.Color), mm0);
      } else {
        for (int h = 0; h < 2; ++h) {
          mov(eax, Half(&s.Color, h));
          add(eax, Half(&s.Step, h));
          mov(Half(&s.Color, h), eax);
        }
      }
    } else if (op.Kind == opStepTexture) {
      TTextureStage& s = M.TextureStages[op.Stage];
      if (op.StepsFixed) {
        if (op.StepU) add(dword[Ref(&s.U)], op.StepU);
        if (op.StepV) add(dword[Ref(&s.V)], op.StepV);
      } else if (op.Packed) {
        static_assert(offsetof(TTextureStage, V) == offsetof(TTextureStage, U) + 4);
        static_assert(offsetof(TTextureStage, StepV) == offsetof(TTextureStage, StepU) + 4);
        movq(mm0, qword[Ref(&s.U)]);
        paddd(mm0, qword[Ref(&s.StepU)]);
        movq(qword[Ref(&s.U)], mm0);
      } else {
        mov(eax, dword[Ref(&s.StepU)]);
        add(dword[Ref(&s.U)], eax);
        mov(eax, dword[Ref(&s.StepV)]);
        add(dword[Ref(&s.V)], eax);
      }
    }
  }

  // --- pixels ---------------------------------------------------------------

  void ReadDestination(int32_t bits) {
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

  void WriteDestination(int32_t bits) {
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

  // ecx := ((eax and Mask) shr Shift) shl Loss
  void Extract(const TRenderChannel& ch) {
    mov(ecx, eax);
    and_(ecx, ch.Mask);
    if (ch.Shift & 31) shr(ecx, ch.Shift & 31);
    if (ch.Loss & 31) shl(ecx, ch.Loss & 31);
  }

  // Widens the pixel in eax into the lanes of dst named in channels.
  void Widen(const TRenderFormat& f, TRenderChannels channels, const TRenderColor& def, TRenderColor* dst) {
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

  // Eight bits at Shift and nothing to widen: (pixel shr Shift) and FF.
  static bool WholeByte(const TRenderChannel& ch) {
    return ch.Loss == 0 && ch.Shift >= 0 && ch.Shift <= 24 && ch.Mask == (0xFFu << ch.Shift);
  }

  bool InMachine(const void* p) const {
    const uintptr_t base = reinterpret_cast<uintptr_t>(&M);
    const uintptr_t addr = reinterpret_cast<uintptr_t>(p);
    return addr >= base && addr - base < sizeof(TDXRMachine);
  }

  // eax := src narrowed into format f for channels.
  void Narrow(const TRenderColor* src, TRenderChannels channels, const TRenderFormat& f) {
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

  void Texture(const TRenderOp& op) {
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
    if (op.KeyEnabled) {
      if (op.KeyClearsTop) and_(eax, 0x00FFFFFF);
      if (op.KeyMask == 0xFFFFFFFFu) {
        cmp(eax, op.Key);
      } else {
        mov(ecx, eax);
        and_(ecx, op.KeyMask);
        cmp(ecx, op.Key);
      }
      StepJumps[StepJumpCount++] = JumpForward(ccE);
    }
    if (op.RawWrite)
      WriteDestination(P.DestFormat.BitCount);
    else
      Widen(op.Format, op.Channels, op.Default, op.Dst);
  }

  // eax := texel at column eax of the row at edi/rdi.
  void Fetch(int32_t bits) {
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

  // --- blends ---------------------------------------------------------------

  void Copy(TRenderColor* dst, const TRenderColor* src, bool packed) {
    if (dst == src) return;
    if (packed) {
      movq(mm0, Whole(src));
      movq(Whole(dst), mm0);
    } else {
      for (int h = 0; h < 2; ++h) {
        mov(eax, Half(src, h));
        mov(Half(dst, h), eax);
      }
    }
  }

  void CopyHigh(TRenderColor* dst, int dstLane, const TRenderColor* src, int srcLane) {
    mov(cl, Hi(src, srcLane));
    mov(Hi(dst, dstLane), cl);
  }

  void PackedBinary(TRenderColor* d, const TRenderColor* x, const TRenderColor* y, TRenderBlendMode mode) {
    movq(mm0, Whole(x));
    switch (mode) {
      case bmAdd:
      case bmAddColor: paddusw(mm0, Whole(y)); break;
      case bmSubtract:
      case bmReverseSubtract: psubusw(mm0, Whole(y)); break;
      case bmMultiply:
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

  // ecx := table[ecx], the table being one of the saturation tables.
  void Saturate(const uint8_t* table) {
#if defined(XBYAK64)
    mov(r11, reinterpret_cast<uint64_t>(table));
    movzx(ecx, byte[r11 + rcx]);
#else
    movzx(ecx, byte[ecx + reinterpret_cast<size_t>(table)]);
#endif
  }

  // edi := the alpha weight of operand 1 (or its inverse).
  void LoadAlpha(const TRenderColor* o1, bool inverse) {
    movzx(edi, Hi(o1, 3));
    if (inverse) {
      mov(eax, 255);
      sub(eax, edi);
      mov(edi, eax);
    }
  }

  // reg := o.b[c0] | o.b[c0 + 1] shl 16
  void LoadPair(const Xbyak::Reg32& reg, const TRenderColor* o, int c0) {
    movzx(reg, Hi(o, c0));
    movzx(eax, Hi(o, c0 + 1));
    shl(eax, 16);
    or_(reg, eax);
  }

  void BlendPairs(const TRenderOp& op) {
    TRenderColor* d = op.Dst;
    const TRenderColor* o1 = op.Src;
    const TRenderColor* o2 = op.Src2;
    LoadAlpha(o1, op.Mode == bmInverseAlphaBlend);
    for (int c0 = 0; c0 < 4; c0 += 2) {
      const bool both = op.Channels.Has(c0) && op.Channels.Has(c0 + 1);
      if (both) {
        LoadPair(ecx, o1, c0);
        imul(ecx, edi);
        if (op.Mode != bmFirstByAlpha) {
          LoadPair(edx, o2, c0);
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
          sub(ecx, edx);
          imul(ecx, edi);
          sar(ecx, 8);
          add(ecx, edx);
        }
        mov(Hi(d, c), cl);
      }
    }
  }

  void Blend(const TRenderOp& op) {
    TRenderColor* d = op.Dst;
    const TRenderColor* o1 = op.Src;
    const TRenderColor* o2 = op.Src2;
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
            Saturate(SaturateAddTable);
            mov(Hi(d, c), cl);
          }
        }
        if (op.Mode == bmAddColor && n.Has(chAlpha)) CopyHigh(d, 3, o2, 3);
        break;
      case bmSubtract:
      case bmReverseSubtract: {
        const TRenderColor* x = op.Mode == bmSubtract ? o1 : o2;
        const TRenderColor* y = op.Mode == bmSubtract ? o2 : o1;
        if (op.Packed) {
          PackedBinary(d, x, y, bmSubtract);
        } else {
          for (int c = 0; c < 4; ++c) {
            if (!n.Has(c)) continue;
            movzx(ecx, Hi(x, c));
            movzx(edx, Hi(y, c));
            sub(ecx, edx);
            add(ecx, 255);
            Saturate(SaturateSubTable);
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
            Saturate(SaturateAddTable);
          } else {
            sub(edx, ecx);
            add(edx, 255);
            mov(ecx, edx);
            Saturate(SaturateSubTable);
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
};

TX86Result RenderGenerateX86(TDXRMachine& M) {
  M.Entry = nullptr;
  if (!M.Code || !M.Scratch) return TX86Result::Unavailable;
  // The routine holds no address of its own, so it is made in scratch memory
  // and copied into the code block; a routine equal to the one already there
  // leaves the block alone (switching page rights is the costly part).
  size_t length = 0;
  try {
    if (!M.Generator) M.Generator = new TRoutineGenerator(M, M.Program, M.CodeSize, M.Scratch);
    M.Generator->Generate();
    length = M.Generator->getSize();
  } catch (const Xbyak::Error& e) {
    return static_cast<int>(e) == Xbyak::ERR_CODE_IS_TOO_BIG ? TX86Result::TooBig : TX86Result::Unavailable;
  }
  if (length != M.CodeLength || std::memcmp(M.Code, M.Scratch, length) != 0) {
    // Never writable and executable at once: write, then switch back to read-execute.
    const size_t span = length > M.CodeLength ? length : M.CodeLength;
    M.CodeLength = 0;
    if (!ExecMemoryWritable(M.Code, span)) return TX86Result::Unavailable;
    std::memcpy(M.Code, M.Scratch, length);
    if (!ExecMemoryExecutable(M.Code, span)) return TX86Result::Unavailable;
    M.CodeLength = length;
  }
  M.Entry = M.Code;
  return TX86Result::Ok;
}

void RenderReleaseX86(TDXRMachine& M) {
  delete M.Generator;
  M.Generator = nullptr;
}

#else

TX86Result RenderGenerateX86(TDXRMachine&) { return TX86Result::Unavailable; }
void RenderReleaseX86(TDXRMachine&) {}

#endif
