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

#include <memory>

// Rows of pixel memory in a guarded block: Pitch may be negative (bottom-up
// memory, Origin then points at the last row of the block) and wider than
// the pixels; the block ends where the last row in memory ends, so that a
// read or write past it faults.
struct TGuardedRows {
  TGuardedRows() = default;
  TGuardedRows(int32_t Rows, int32_t APitch, uint8_t Fill = 0) { Make(Rows, APitch, Fill); }
  // A copy in a block of its own, placed as the original.
  TGuardedRows(const TGuardedRows& O);
  TGuardedRows& operator=(const TGuardedRows&) = delete;

  // LastRowBytes above 0 ends the block right after that many bytes of the
  // last row in memory (the padding of a wide pitch is then not there after
  // it); AgainstEnd false puts the block right after the leading guard page
  // instead, so that a read before the first row faults.
  void Make(int32_t Rows, int32_t APitch, uint8_t Fill = 0, int32_t LastRowBytes = 0, bool AgainstEnd = true);
  uint8_t* Row(int32_t Y) const { return Origin + static_cast<ptrdiff_t>(Y) * Pitch; }
  // The whole block, lowest address first.
  uint8_t* Data() const { return FBlock ? FBlock->Data : nullptr; }
  size_t Size() const { return FBlock ? FBlock->Size : 0; }

  uint8_t* Origin = nullptr;
  int32_t Pitch = 0;

 private:
  std::unique_ptr<TGuardedBlock> FBlock;
  bool FAgainstEnd = true;
};
