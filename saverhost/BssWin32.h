// The Windows side of module Bss: the seam over Win32 and the
// single-instance lock.
#pragma once

#include <windows.h>

#include "platform/win32/WinHandles.h"
#include "saverhost/Bss.h"

// The seam's Win32 implementation.
TBssPlatform& BssWin32Platform();

// The single-instance lock. Taking it (the module's start-up step) creates
// the named mutex for this executable's path; the guard's end (the module's
// shut-down step) closes the handle.
class TBssInstanzSperre {
public:
  TBssInstanzSperre();
  TBssInstanzSperre(const TBssInstanzSperre&) = delete;
  TBssInstanzSperre& operator=(const TBssInstanzSperre&) = delete;
  // Another copy of this executable holds the lock.
  bool AndereInstanz() const { return FAndere; }

private:
  TScopedKernelHandle FInstanzMutex;  // closed at the guard's end
  bool FAndere = false;
};
