#include "platform/win32/FaultGuard.h"

#include <windows.h>

#include <cfenv>

namespace {

// The one guarded call: where a fault resumes, and the filter that was set
// before it.
struct TGuardedCall {
  void* Resume[5] = {};  // the builtin setjmp's buffer
  DWORD Thread = 0;
  LPTOP_LEVEL_EXCEPTION_FILTER Previous = nullptr;
  volatile bool Active = false;
};
TGuardedCall gCall;

// Reached when no handler of the routine (nor of anything between it and
// the thread's start) takes the fault: the stack from here up to the guarded
// call is left, without unwinding, since it is the faulting routine's.
LONG WINAPI FaultFilter(EXCEPTION_POINTERS* E) {
  if (gCall.Active && GetCurrentThreadId() == gCall.Thread) {
    gCall.Active = false;
    __builtin_longjmp(gCall.Resume, 1);
  }
  return gCall.Previous != nullptr ? gCall.Previous(E) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool CallSurvivingFaults(void (*Routine)(void*), void* Argument) {
  if (gCall.Active) {
    Routine(Argument);
    return true;
  }
  std::fenv_t fenv;
  std::fegetenv(&fenv);
#if defined(__i386__)
  // 32-bit exception handlers are chained from the thread's information
  // block; the chain is put back to this frame's after a fault.
  void* chain = nullptr;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(chain));
#endif
  gCall.Thread = GetCurrentThreadId();
  gCall.Previous = SetUnhandledExceptionFilter(FaultFilter);
  volatile bool returned = false;
  if (__builtin_setjmp(gCall.Resume) == 0) {
    gCall.Active = true;
    Routine(Argument);
    gCall.Active = false;
    returned = true;
  }
#if defined(__i386__)
  if (!returned) __asm__ volatile("movl %0, %%fs:0" : : "r"(chain) : "memory");
#endif
  SetUnhandledExceptionFilter(gCall.Previous);
  gCall.Previous = nullptr;
  // The routine may have left the floating-point unit set otherwise.
  if (!returned) std::fesetenv(&fenv);
  return returned;
}
