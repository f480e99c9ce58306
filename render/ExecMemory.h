// The render unit's one seam to the operating system: memory for generated code.
// A block is either writable or executable, never both at once.
#pragma once

#include <cstddef>

// Reserves and commits a read-write block; nil when the system refuses.
void* ExecMemoryAllocate(size_t Size);
// Switches the block to read-write (before code is written) or read-execute.
bool ExecMemoryWritable(void* Block, size_t Size);
bool ExecMemoryExecutable(void* Block, size_t Size);
void ExecMemoryFree(void* Block, size_t Size);
