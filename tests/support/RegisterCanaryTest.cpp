// The canary itself: a routine that keeps everything passes, and a routine
// that changes one callee-saved register is caught with that register's name.
#include <gtest/gtest.h>
#include <xbyak/xbyak.h>

#include "tests/support/RegisterCanary.h"

namespace {

// A routine of type void(int32_t) that changes nothing, or the one register.
struct TClobber : Xbyak::CodeGenerator {
  explicit TClobber(const Xbyak::Reg* R) : Xbyak::CodeGenerator(256) {
    if (R != nullptr) {
      if (R->isXMM())
        pxor(static_cast<const Xbyak::Xmm&>(*R), static_cast<const Xbyak::Xmm&>(*R));
      else
        xor_(*static_cast<const Xbyak::Reg32e*>(R), *static_cast<const Xbyak::Reg32e*>(R));
    }
    ret();
    readyRE();
  }
};

TEST(RegisterCanary, CatchesEachChangedRegisterByName) {
  using namespace Xbyak::util;
  TClobber none(nullptr);
  EXPECT_EQ(CallWithRegisterCanary(none.getCode(), nullptr), 0u);
#if defined(XBYAK64)
  struct Case {
    const Xbyak::Reg* R;
    const char* Name;
  } cases[] = {
      {&rbx, "rbx"}, {&rbp, "rbp"}, {&r12, "r12"}, {&r15, "r15"},
#if defined(_WIN64)
      {&rsi, "rsi"}, {&rdi, "rdi"}, {&xmm6, "xmm6"}, {&xmm15, "xmm15"},
#endif
  };
#else
  struct Case {
    const Xbyak::Reg* R;
    const char* Name;
  } cases[] = {{&ebx, "ebx"}, {&ebp, "ebp"}, {&esi, "esi"}, {&edi, "edi"}};
#endif
  for (const auto& c : cases) {
    TClobber clobber(c.R);
    EXPECT_EQ(RegisterCanaryNames(CallWithRegisterCanary(clobber.getCode(), nullptr)), c.Name);
  }
}

}  // namespace
