/*
 * Maps blocks of memory for generated code and switches their access rights, through VirtualAlloc
 * and VirtualProtect on Windows and mmap and mprotect elsewhere. A block starts read-write; it
 * must be made executable before its code is entered and writable again before new code goes in.
 */
#include "render/ExecMemory.h"

#if defined(_WIN32)
#include <windows.h>

void* ExecMemoryAllocate(size_t Size) {
  return VirtualAlloc(nullptr, Size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

bool ExecMemoryWritable(void* Block, size_t Size) {
  DWORD old;
  return VirtualProtect(Block, Size, PAGE_READWRITE, &old) != 0;
}

bool ExecMemoryExecutable(void* Block, size_t Size) {
  DWORD old;
  if (!VirtualProtect(Block, Size, PAGE_EXECUTE_READ, &old)) return false;
  // The processor may still hold old instructions for these addresses, so they are flushed before
  // the code can be entered.
  FlushInstructionCache(GetCurrentProcess(), Block, Size);
  return true;
}

// MEM_RELEASE demands a size of 0 and gives back the whole reservation, so the size goes unused.
void ExecMemoryFree(void* Block, size_t) { VirtualFree(Block, 0, MEM_RELEASE); }

#else
#include <sys/mman.h>

void* ExecMemoryAllocate(size_t Size) {
  void* p = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null, so it is translated.
  return p == MAP_FAILED ? nullptr : p;
}

bool ExecMemoryWritable(void* Block, size_t Size) {
  return mprotect(Block, Size, PROT_READ | PROT_WRITE) == 0;
}

bool ExecMemoryExecutable(void* Block, size_t Size) {
  return mprotect(Block, Size, PROT_READ | PROT_EXEC) == 0;
}

void ExecMemoryFree(void* Block, size_t Size) { munmap(Block, Size); }
#endif
