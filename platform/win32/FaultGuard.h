// Calls a routine of a library that is not ours (a system password
// provider, say) so that a fault inside it does not end the program.
#pragma once

// Runs Routine(Argument). An access violation or a raised exception that
// the routine leaves unhandled ends the call where it stands, as if the
// routine had returned, and the result is false; true when it returned by
// itself. Only the thread's unhandled faults are caught: the routine's own
// exception handling works as before. One call at a time (a call from inside
// the routine is made unguarded, inside the outer one).
bool CallSurvivingFaults(void (*Routine)(void*), void* Argument);
