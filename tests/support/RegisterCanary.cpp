/*
 * Builds a machine code routine once and calls the routine under test through it. One number ties
 * the tables together: register i is entry i of kNames, is filled with Known(i) and reports in bit
 * i, with the xmm registers numbered after the general ones. The generated code saves the caller's
 * registers, fills them, makes the call, gathers the changed bits in eax and restores what it
 * saved.
 */
#include "tests/support/RegisterCanary.h"

#include <xbyak/xbyak.h>

#include <vector>

namespace {

// The value each register holds across the call: distinct per register, and
// neither 0 nor a small number a routine would happen to leave behind.
constexpr uint64_t Known(int i) { return 0x5A17C0DE00000000ull ^ (0x0101010101010101ull * static_cast<uint64_t>(i + 1)); }

#if defined(XBYAK64)
#if defined(_WIN64)
const char* const kNames[] = {"rbx",  "rbp",  "rdi",   "rsi",   "r12",   "r13",   "r14",   "r15",   "xmm6",
                              "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"};
constexpr int kGprs = 8, kXmms = 10;
#else
const char* const kNames[] = {"rbx", "rbp", "r12", "r13", "r14", "r15"};
constexpr int kGprs = 6, kXmms = 0;
#endif
#else
const char* const kNames[] = {"ebx", "ebp", "esi", "edi"};
constexpr int kGprs = 4, kXmms = 0;
#endif

class TCanary : public Xbyak::CodeGenerator {
 public:
  TCanary() : Xbyak::CodeGenerator(4096) {
    using namespace Xbyak::util;
#if defined(XBYAK64)
#if defined(_WIN64)
    const Xbyak::Reg64 gprs[kGprs] = {rbx, rbp, rdi, rsi, r12, r13, r14, r15};
    const Xbyak::Reg64 routine = rcx, count64 = rdx;  // the routine and its argument
    // After 8 pushes: 32 bytes of shadow space, a 16-byte scratch slot and
    // the caller's xmm6 to xmm15, keeping the stack 16-byte aligned.
    constexpr int shadow = 32, scratch = shadow, saves = scratch + 16, frame = saves + 16 * kXmms + 8;
#else
    const Xbyak::Reg64 gprs[kGprs] = {rbx, rbp, r12, r13, r14, r15};
    const Xbyak::Reg64 routine = rdi, count64 = rsi;
    constexpr int frame = 8;
#endif
    for (const auto& r : gprs) push(r);
    // Aligns the stack to 16 bytes for the call: on Win64 64 bytes of pushes, the 8-byte return
    // address and 216 here make 288; elsewhere 48 + 8 + 8 make 64.
    sub(rsp, frame);
#if defined(_WIN64)
    for (int i = 0; i < kXmms; ++i) movdqu(ptr[rsp + saves + 16 * i], Xbyak::Xmm(6 + i));
#endif
    mov(rax, routine);
    mov(r10, count64);
    for (int i = 0; i < kGprs; ++i) mov(gprs[i], Known(i));
#if defined(_WIN64)
    for (int i = 0; i < kXmms; ++i) {
      mov(r11, Known(kGprs + i));
      movq(Xbyak::Xmm(6 + i), r11);
      mov(r11, ~Known(kGprs + i));
      movq(xmm0, r11);
      // The low half holds the known value and the high half its inverse, so copying one half over
      // the other shows as well.
      punpcklqdq(Xbyak::Xmm(6 + i), xmm0);
    }
    mov(rcx, r10);
#else
    mov(rdi, r10);
#endif
    call(rax);
    xor_(eax, eax);
    for (int i = 0; i < kGprs; ++i) {
      Xbyak::Label same;
      // cmp takes no 64-bit immediate, so the expected value goes through r11.
      mov(r11, Known(i));
      cmp(gprs[i], r11);
      je(same);
      or_(eax, 1u << i);
      L(same);
    }
#if defined(_WIN64)
    for (int i = 0; i < kXmms; ++i) {
      Xbyak::Label changed, same;
      movdqu(ptr[rsp + scratch], Xbyak::Xmm(6 + i));
      mov(r11, Known(kGprs + i));
      cmp(qword[rsp + scratch], r11);
      jne(changed);
      mov(r11, ~Known(kGprs + i));
      cmp(qword[rsp + scratch + 8], r11);
      je(same);
      L(changed);
      // A change in either half sets the same bit: xmm7 is i = 1, so bit 8 + 1 = 9.
      or_(eax, 1u << (kGprs + i));
      L(same);
    }
    for (int i = 0; i < kXmms; ++i) movdqu(Xbyak::Xmm(6 + i), ptr[rsp + saves + 16 * i]);
#endif
    add(rsp, frame);
    for (int i = kGprs - 1; i >= 0; --i) pop(gprs[i]);
    ret();
#else
    const Xbyak::Reg32 gprs[kGprs] = {ebx, ebp, esi, edi};
    for (const auto& r : gprs) push(r);
    // Four pushes and the return address take 20 bytes, so the arguments are at esp + 20 and esp +
    // 24.
    mov(eax, ptr[esp + 4 * kGprs + 4]);  // the routine
    mov(edx, ptr[esp + 4 * kGprs + 8]);  // the argument
    // The low 32 bits still differ per register: 0x01010101 for ebx, 0x02020202 for ebp.
    for (int i = 0; i < kGprs; ++i) mov(gprs[i], static_cast<uint32_t>(Known(i)));
    push(edx);
    call(eax);
    add(esp, 4);
    xor_(eax, eax);
    for (int i = 0; i < kGprs; ++i) {
      Xbyak::Label same;
      cmp(gprs[i], static_cast<uint32_t>(Known(i)));
      je(same);
      or_(eax, 1u << i);
      L(same);
    }
    for (int i = kGprs - 1; i >= 0; --i) pop(gprs[i]);
    ret();
#endif
    // Must follow the last instruction, as it makes the buffer executable and no longer writable.
    readyRE();
  }
};

}  // namespace

uint32_t CallWithRegisterCanary(const void* Routine, void* Argument) {
  static TCanary canary;
  using TCall = uint32_t (*)(const void*, void*);
  return canary.getCode<TCall>()(Routine, Argument);
}

std::string RegisterCanaryNames(uint32_t Changed) {
  std::string s;
  // On Win64 0x201 has bits 0 and 9 set and gives "rbx xmm7"; bits past the table are ignored.
  for (int i = 0; i < kGprs + kXmms; ++i)
    if (Changed & (1u << i)) {
      if (!s.empty()) s += ' ';
      s += kNames[i];
    }
  return s;
}
