// The x86 generator's emitter: the encoder (an xbyak code generator) with
// what every part of the generator emits through. Register roles, fields of
// the run record by offset, typed forward jumps, the frame and the one
// prologue and epilogue (driven by a table of the registers each calling
// convention asks the callee to keep), the vector forms in SSE2 or VEX
// encoding, and the cache of sequences encoded once.
//
// The other parts each hold it by reference and keep their own state: pixel
// access (X86Pixels), blends (X86Blends), the wide and the fast loops; the
// routine (X86Routine) owns the emitter and its parts.
//
// Registers, the same roles on both targets:
//   ebx / rbx  the run record: positions, steps, keys, work slots by offset
//   esi / rsi  A, the destination address of the current pixel
//   ebp        pixels left to do
//   eax, ecx, edx, edi (and r8..r11 on 64-bit) scratch
// The routine is `void Routine(TRenderRunRecord*)` in the target's C calling
// convention; it holds no address of a surface, the machine or a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <xbyak/xbyak.h>

#include "render/RenderLevels.h"
#include "render/RenderRoutine.h"

class TX86Emitter : public Xbyak::CodeGenerator {
 public:
  TX86Emitter(size_t size, void* block) : Xbyak::CodeGenerator(size, block), Capacity(size) {}

 public:
  const TRenderSignature* PP = nullptr;  // the signature being generated
  size_t Capacity;
  // The levels in force for this routine, fixed when its generation starts,
  // and the processor's 256-bit support (for vzeroupper).
  uint32_t Levels = 0;
  bool CpuAvx = false;
  bool LevelOn(uint32_t level) const { return (Levels & level) != 0; }
  bool UsesMmx = false;  // some op takes the packed-integer form

#if defined(XBYAK64)
  const Xbyak::Reg64& pAX = rax;
  const Xbyak::Reg64& pCX = rcx;
  const Xbyak::Reg64& pDX = rdx;
  const Xbyak::Reg64& pDI = rdi;
  const Xbyak::Reg64& pA = rsi;
  const Xbyak::Reg64& pM = rbx;
  const Xbyak::Reg64& pBP = rbp;
  const Xbyak::Reg64& pSP = rsp;
  static Xbyak::Reg64 Wide(const Xbyak::Reg32& r) { return r.cvt64(); }
#else
  const Xbyak::Reg32& pAX = eax;
  const Xbyak::Reg32& pCX = ecx;
  const Xbyak::Reg32& pDX = edx;
  const Xbyak::Reg32& pDI = edi;
  const Xbyak::Reg32& pA = esi;
  const Xbyak::Reg32& pM = ebx;
  const Xbyak::Reg32& pBP = ebp;
  const Xbyak::Reg32& pSP = esp;
  static Xbyak::Reg32 Wide(const Xbyak::Reg32& r) { return r; }
#endif

  // Frame of the routine, made by the prologue:
  //   FrameEnd     32-bit fast loop: the end of A
  //   FrameTexel   fast loops: the last opaque texel; FramePixel the destination pixel under it
  //   FrameRecord  wide loops: texels, pixels and opaque-lane mask of the last group with an opaque pixel
  //   FrameXmm     64-bit Windows: xmm6..xmm15
  //   FrameStepU .. FrameInvAlpha  32-bit pixel loop: the record's values it reads (ebx holds U there)
  //   FrameRun     32-bit: the run record; FrameSavedSp the stack pointer before the frame was aligned
  static constexpr int FrameEnd = 0, FrameTexel = 4, FramePixel = 8, FrameRecordMask = 12;
  static constexpr int FrameStepU = 16, FrameStepV = 20, FrameAlpha = 24, FrameInvAlpha = 28, FrameRun = 176, FrameSavedSp = 180;
  //   FramePitch .. FrameKey  32-bit pixel loop, more of the same (where 64-bit keeps xmm6..xmm15)
  static constexpr int FramePitch = 192, FrameBits = 196, FrameWrapX = 200, FrameWrapY = 204, FrameKey = 208;
  //   FrameStepsU, FrameStepsV, FramePitches  32-bit gathering loops: a group's steps and the pitch by lane
  static constexpr int FrameStepsU = 224, FrameStepsV = 256, FramePitches = 288;
  //   FrameU, FrameV  gathering wide loops: U and V of the group's pixels; FrameHalf the first half's texels
  static constexpr int FrameRecordTexels = 32, FrameRecordPixels = 64, FrameU = 96, FrameV = 128, FrameHalf = 160;
  static constexpr int FrameXmm = 192;
  //   FrameConst   32-bit gathering loops: their constants (weights, zero, key)
  static constexpr int FrameConst = FrameXmm + 10 * 16;
  static constexpr int FrameSize = FrameConst + 4 * 32;

  // The vector registers above xmm5 that the routine uses (bit i: xmm i);
  // set before the prologue, which saves those the convention asks to keep.
  uint32_t VectorsUsed = 0;
  bool UsesAvx = false;
  bool UsesXmm = false;  // any 128- or 256-bit register

  void Prologue();
  void Epilogue();

  // Fields of the run record, by offset from its register.
  static Xbyak::RegExp R(size_t offset) { return Rec() + static_cast<int>(offset); }
#if defined(XBYAK64)
  static Xbyak::RegExp Rec() { return Xbyak::RegExp(Xbyak::util::rbx); }
#else
  static Xbyak::RegExp Rec() { return Xbyak::RegExp(Xbyak::util::ebx); }
#endif
  Xbyak::Address Hi(uint16_t c, int lane) { return byte[R(c + 2 * lane + 1)]; }
  Xbyak::Address Lane(uint16_t c, int lane) { return word[R(c + 2 * lane)]; }
  Xbyak::Address Half(uint16_t c, int half) { return dword[R(c + 4 * half)]; }
  Xbyak::Address Whole(uint16_t c) { return qword[R(c)]; }
  static size_t TexField(int stage, size_t field) {
    return offsetof(TRenderRunRecord, Textures) + sizeof(TRenderRunTexture) * static_cast<size_t>(stage) + field;
  }
  static size_t ColorField(int stage, size_t field) {
    return offsetof(TRenderRunRecord, Colors) + sizeof(TRenderRunColorStage) * static_cast<size_t>(stage) + field;
  }
  // A 32-bit field of texture stage s.
  Xbyak::Address TexDword(int stage, size_t field) { return dword[R(TexField(stage, field))]; }

  // --- vector forms: SSE2, or VEX where Vex is set (256-bit where Avx is set)
  bool Avx = false;
  bool Vex = false;
  Xbyak::Xmm V(int i) const { return Avx ? Xbyak::Xmm(Xbyak::Ymm(i)) : Xbyak::Xmm(i); }
  void Broadcast(const Xbyak::Xmm& v, const Xbyak::Address& value);
  void Broadcast(const Xbyak::Xmm& v, uint32_t value) {
    mov(eax, value);
    Broadcast(v, eax);
  }
  void Broadcast(const Xbyak::Xmm& v, const Xbyak::Reg32& value);
  // Both forms above: value (a register or a memory operand) in every lane.
  template <typename TDword>
  void BroadcastDword(const Xbyak::Xmm& v, const TDword& value);
  // The low 16 bits of value in every 16-bit lane.
  void Broadcast16(const Xbyak::Xmm& v, const Xbyak::Reg32& value);
  void VLoad(const Xbyak::Xmm& d, const Xbyak::RegExp& at) {
    if (Vex) vmovdqu(d, ptr[at]); else movdqu(d, ptr[at]);
  }
  void VStore(const Xbyak::RegExp& at, const Xbyak::Xmm& s) {
    if (Vex) vmovdqu(ptr[at], s); else movdqu(ptr[at], s);
  }
  void VMov(const Xbyak::Xmm& d, const Xbyak::Xmm& s) {
    if (Vex) vmovdqa(d, s); else movdqa(d, s);
  }
#define TESSAREN_VBIN(op) \
  void V_##op(const Xbyak::Xmm& d, const Xbyak::Xmm& a, const Xbyak::Operand& b) { \
    if (Vex) v##op(d, a, b); else { if (d.getIdx() != a.getIdx()) movdqa(d, a); op(d, b); } }
#define TESSAREN_VSHIFT(op) \
  void V_##op(const Xbyak::Xmm& d, const Xbyak::Xmm& a, int imm) { \
    if (Vex) v##op(d, a, static_cast<uint8_t>(imm)); else { if (d.getIdx() != a.getIdx()) movdqa(d, a); op(d, static_cast<uint8_t>(imm)); } }
  TESSAREN_VBIN(paddw)
  TESSAREN_VBIN(paddd)
  TESSAREN_VBIN(pmullw)
  TESSAREN_VBIN(pand)
  TESSAREN_VBIN(pandn)
  TESSAREN_VBIN(por)
  TESSAREN_VBIN(pxor)
  TESSAREN_VBIN(pcmpeqd)
  TESSAREN_VBIN(pcmpeqw)
  TESSAREN_VBIN(punpcklbw)
  TESSAREN_VBIN(punpckhbw)
  TESSAREN_VBIN(packuswb)
  TESSAREN_VBIN(packssdw)
  TESSAREN_VSHIFT(psllw)
  TESSAREN_VSHIFT(psrlw)
  TESSAREN_VSHIFT(pslld)
  TESSAREN_VSHIFT(psrld)
  TESSAREN_VSHIFT(psrad)
#undef TESSAREN_VBIN
#undef TESSAREN_VSHIFT

  // --- jumps ----------------------------------------------------------------
  //
  // Jumps to addresses rather than labels: xbyak's labels keep hash tables
  // whose upkeep costs more than the rest of a small routine. A forward jump
  // is encoded as a near jump to itself and its displacement is set when its
  // target is reached (Land); a backward one goes straight to its target.
  enum TCond : uint8_t { ccE, ccNE, ccG, ccA, ccB, ccAlways };
  struct TForward {
    size_t At = 0;  // end of the jump; 0: none
    explicit operator bool() const { return At != 0; }
  };
  TForward JumpForward(TCond c);
  void Land(TForward j);
  void JumpBack(TCond c, size_t target);
  void JumpTo(TCond c, const void* target, Xbyak::CodeGenerator::LabelType type);

  // Sequences encoded once per generator and key and copied afterwards
  // (encoding costs far more than copying): whole wide loops, pixel loops
  // and blend bodies, which routines of other signatures share. The key
  // holds everything the bytes depend on; a sequence holds no address but
  // fields of the record and the frame, and its jumps stay inside it, so its
  // bytes are the same wherever they land. Nested sequences are fine.
  enum TSnippetId : uint8_t { snBlend888 = 1, snBlend565, snWide, snWidePart, snNarrowLoop, snSlots };
  static constexpr size_t SnippetBlobSize = 3 * sizeof(TRenderOp);
  static constexpr size_t SnippetBytes = 2048;
  // What a sequence is found by, apart from its bytes: the search runs over
  // these alone (two kilobytes) rather than striding through the stored bytes.
  struct TSnippetKey {
    uint64_t Key = 0;
    uint32_t KeyMask = 0;   // a texel's compared bits, where the bytes depend on them
    uint16_t Size = 0;      // 0: the slot is empty
    uint8_t Id = 0;
    uint16_t BlobSize = 0;  // ops whose bytes are part of the key
  };
  struct TSnippet {
    uint8_t Blob[SnippetBlobSize];
    uint8_t Bytes[SnippetBytes];
  };
  static_assert(SnippetBlobSize <= 65535 && SnippetBytes <= 65535);
  static constexpr int SnippetCount = 128;
  std::unique_ptr<TSnippetKey[]> SnippetKeys = std::make_unique<TSnippetKey[]>(SnippetCount);
  std::unique_ptr<TSnippet[]> Snippets = std::make_unique<TSnippet[]>(SnippetCount);
  int SnippetNext = 0;
  template <class F>
  void Cached(TSnippetId id, uint64_t key, F&& emit) { Cached(id, key, 0, nullptr, 0, emit); }
  template <class F>
  void Cached(TSnippetId id, uint64_t key, uint32_t keyMask, F&& emit) { Cached(id, key, keyMask, nullptr, 0, emit); }
  template <class F>
  void Cached(TSnippetId id, uint64_t key, uint32_t keyMask, const void* blob, size_t blobSize, F&& emit) {
    if (blobSize > SnippetBlobSize) {
      emit();
      return;
    }
    for (int i = 0; i < SnippetCount; ++i) {
      const TSnippetKey& k = SnippetKeys[i];
      if (k.Size != 0 && k.Id == id && k.Key == key && k.KeyMask == keyMask && k.BlobSize == blobSize &&
          (blobSize == 0 || std::memcmp(Snippets[i].Blob, blob, blobSize) == 0) && getSize() + k.Size <= Capacity) {
        std::memcpy(const_cast<uint8_t*>(getCurr()), Snippets[i].Bytes, k.Size);
        setSize(getSize() + k.Size);
        return;
      }
    }
    const size_t from = getSize();
    emit();
    const size_t n = getSize() - from;
    if (n != 0 && n <= SnippetBytes) {
      const int at = SnippetNext;
      SnippetNext = (SnippetNext + 1) % SnippetCount;
      TSnippetKey& k = SnippetKeys[at];
      std::memcpy(Snippets[at].Bytes, getCode() + from, n);
      k.Size = static_cast<uint16_t>(n);
      k.Id = static_cast<uint8_t>(id);
      k.Key = key;
      k.KeyMask = keyMask;
      k.BlobSize = static_cast<uint16_t>(blobSize);
      if (blobSize) std::memcpy(Snippets[at].Blob, blob, blobSize);
    }
  }
};
