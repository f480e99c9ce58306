// The request that the preview picture's host hands to the printer library
// inside the preview's process (see Printer.cpp): which window to print and
// the bitmap file to write. The host and the library are built together, for
// the same processor, so the layout is the same on both sides.
#pragma once

#include <windows.h>

#include <cstdint>

struct TPrintRequest {
  std::uint64_t Window;      // the window's handle
  wchar_t Path[MAX_PATH];    // the 24-bit bitmap file to write
};

// The library's entry point, run by a thread that the host starts in the
// preview's process; its exit code is one of these.
enum TPrintResult : DWORD {
  prDone = 0,
  prNoWindow = 1,   // not a window, or not shown within the wait
  prNoBitmap = 2,   // the bitmap or its device context could not be made
  prNotPrinted = 3, // the window did not print itself
  prNoFile = 4,     // the file could not be written
};

#define TESSAREN_PRINT_ENTRY "PrintWindowToFile"
