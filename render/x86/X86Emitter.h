// Layer 1 of the x86 generator: the emitter. Register roles, addresses of
// the machine's fields, typed forward jumps, the frame and the one prologue
// and epilogue, driven by a table of the registers each calling convention
// asks the callee to keep.
//
// Registers, the same roles on both targets:
//   ebx / rbx  the machine: stages, work slots and positions by offset
//   esi / rsi  A, the destination address of the current pixel
//   ebp        pixels left to do
//   eax, ecx, edx, edi (and r8..r11 on 64-bit) scratch
// The routine is `void Routine(int32_t Count)` in the target's C calling
// convention.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <xbyak/xbyak.h>

#include "render/DXRender.h"

// Values the routine reads at run time instead of carrying them as
// immediates, so that a draw whose opacity or steps change compiles to the
// same bytes and the code block keeps its page rights. Filled per Compile.
struct alignas(32) TX86Constants {
  uint16_t TexW888[16];  // per 8-8-8 pixel (blue, green, red, top): a, a, a, 0
  uint16_t PixW888[16];  //                                          256 - a, 255 - a, 255 - a, 0
  uint16_t A16[16];      // a in every 16-bit lane
  uint16_t IA16[16];     // 255 - a
  uint16_t IB16[16];     // 256 - a
  uint16_t M_F800[16];
  uint16_t M_07E0[16];
  // Gathering wide loops (8 pixels of 32-bit lanes):
  int32_t LaneU[8], LaneV[8];    // i x StepU, i x StepV
  int32_t StepU8[8], StepV8[8];  // 8 x StepU, 8 x StepV
  int32_t StepU4[8], StepV4[8];  // 4 x StepU, 4 x StepV (a 128-bit group of 32-bit texels)
  int32_t Pitch8[8];             // the texture's pitch
  uint32_t Alpha, InvAlpha;
  int32_t StepU, StepV;  // the fast loops' fixed steps
};

class TX86Emitter : public Xbyak::CodeGenerator {
 public:
  TX86Emitter(TDXRMachine& m, TX86Constants& k, size_t size, void* block)
      : Xbyak::CodeGenerator(size, block), M(m), K(k), Capacity(size) {}

 protected:
  TDXRMachine& M;
  TX86Constants& K;
  const TRenderProgram* PP = nullptr;  // the program being generated
  size_t Capacity;
  Xbyak::RegExp Pix;  // the destination pixel: A, or in the indexed fast loop the end of the run plus the index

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
  static constexpr int FrameEnd = 0, FrameTexel = 4, FramePixel = 8, FrameRecordMask = 12;
  //   FrameU, FrameV  gathering wide loops: U and V of the group's pixels; FrameHalf the first half's texels
  static constexpr int FrameRecordTexels = 32, FrameRecordPixels = 64, FrameU = 96, FrameV = 128, FrameHalf = 160;
  static constexpr int FrameXmm = 192;
  static constexpr int FrameSize = FrameXmm + 10 * 16;

  // The vector registers above xmm5 that the routine uses (bit i: xmm i);
  // set before the prologue, which saves those the convention asks to keep.
  uint32_t VectorsUsed = 0;
  bool UsesAvx = false;
  bool UsesXmm = false;  // any 128- or 256-bit register

  void Prologue();
  void Epilogue();

  // Address of p: by offset from the machine when it lies inside it, else
  // absolute (32-bit) or through r11 (64-bit, where addresses need not fit
  // a displacement). r11 serves one address at a time.
  Xbyak::RegExp Ref(const void* p);
  bool InMachine(const void* p) const;
  Xbyak::Address Hi(const TRenderColor* c, int lane) { return byte[Ref(c) + (2 * lane + 1)]; }
  Xbyak::Address Lane(const TRenderColor* c, int lane) { return word[Ref(c) + 2 * lane]; }
  Xbyak::Address Half(const TRenderColor* c, int half) { return dword[Ref(c) + 4 * half]; }
  Xbyak::Address Whole(const TRenderColor* c) { return qword[Ref(c)]; }
  // A field of the constants: through r11 on 64-bit (KBase loads it), absolute on 32-bit.
  void KBase();
  Xbyak::RegExp KRef(const void* field);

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

  // Sequences whose operands vary with nothing but the key, encoded once per
  // generator and key and copied afterwards (encoding costs far more than
  // copying). They hold no jump and no address but registers and the frame.
  enum TSnippetId { snBlend888, snBlend565, snWide, snCount };
  struct TSnippet {
    size_t Size = 0;
    uint32_t Key = 0;
    uint8_t Bytes[512];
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
};
