// A check that a generated routine keeps every register its calling
// convention asks it to keep: a small routine, generated for this build's
// convention, fills each callee-saved register with a known value, calls the
// routine, and reports which of them came back changed.
#pragma once

#include <cstdint>
#include <string>

// Calls Routine(Argument) (a routine of type void(void*)) under the canary.
// Returns a bit per callee-saved register that the routine changed, 0 when
// it kept them all; RegisterCanaryNames names the bits.
uint32_t CallWithRegisterCanary(const void* Routine, void* Argument);

// "rbx rsi xmm7" for the set bits of a result.
std::string RegisterCanaryNames(uint32_t Changed);
