// Memory fenced by inaccessible pages: any access beyond the block faults at
// once, so a test sees an overrun as a crash where it happens, not as a
// changed byte later.
#pragma once

#include <cstddef>
#include <cstdint>

class TGuardedBlock {
 public:
  // Bytes of memory placed flush against the trailing guard page, or right
  // after the leading one; filled with Fill.
  TGuardedBlock(size_t Bytes, bool AgainstEnd = true, uint8_t Fill = 0);
  ~TGuardedBlock();
  TGuardedBlock(const TGuardedBlock&) = delete;
  TGuardedBlock& operator=(const TGuardedBlock&) = delete;

  uint8_t* Data;
  size_t Size;

 private:
  uint8_t* FBase = nullptr;
  size_t FTotal = 0;
};
