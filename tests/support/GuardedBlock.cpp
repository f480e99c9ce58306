/*
 * Lays a block between two pages without access rights, and builds rows of pixels on such blocks.
 * The block touches only one of the fences exactly, so a caller chooses which side catches an
 * overrun to the byte.
 */
#include "tests/support/GuardedBlock.h"

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return si.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

TGuardedBlock::TGuardedBlock(size_t Bytes, bool AgainstEnd, uint8_t Fill) : Size(Bytes) {
  const size_t page = PageSize();
  // Rounded up to whole pages: with pages of 4096, 5000 bytes take 8192. An empty block still gets
  // one page between the fences.
  size_t body = (Bytes + page - 1) / page * page;
  if (body == 0) body = page;
  FTotal = body + 2 * page;
#if defined(_WIN32)
  FBase = static_cast<uint8_t*>(VirtualAlloc(nullptr, FTotal, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (!FBase) std::abort();
  DWORD old;
  VirtualProtect(FBase, page, PAGE_NOACCESS, &old);
  VirtualProtect(FBase + page + body, page, PAGE_NOACCESS, &old);
#else
  void* p = mmap(nullptr, FTotal, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) std::abort();
  FBase = static_cast<uint8_t*>(p);
  mprotect(FBase, page, PROT_NONE);
  mprotect(FBase + page + body, page, PROT_NONE);
#endif
  // Flush with the end, those 5000 bytes start 3192 into the body, so Data need not be aligned.
  Data = AgainstEnd ? FBase + page + body - Bytes : FBase + page;
  std::memset(Data, Fill, Bytes);
}

TGuardedBlock::~TGuardedBlock() {
#if defined(_WIN32)
  VirtualFree(FBase, 0, MEM_RELEASE);
#else
  munmap(FBase, FTotal);
#endif
}

void TGuardedRows::Make(int32_t Rows, int32_t APitch, uint8_t Fill, int32_t LastRowBytes, bool AgainstEnd) {
  Pitch = APitch;
  // Widened before negating, since the lowest int32_t has no positive counterpart.
  const size_t absPitch = static_cast<size_t>(APitch < 0 ? -static_cast<int64_t>(APitch) : APitch);
  const size_t rows = static_cast<size_t>(Rows > 0 ? Rows : 0);
  const size_t last = LastRowBytes > 0 ? static_cast<size_t>(LastRowBytes) : absPitch;
  // Three rows of pitch 100 with LastRowBytes 80 take 280 bytes.
  const size_t bytes = rows > 0 ? absPitch * (rows - 1) + last : 0;
  // Rows made anew in the same size and place keep their memory, so that a
  // routine compiled for them still addresses them.
  if (FBlock && FBlock->Size == bytes && FAgainstEnd == AgainstEnd)
    std::memset(FBlock->Data, Fill, FBlock->Size);
  else
    FBlock = std::make_unique<TGuardedBlock>(bytes, AgainstEnd, Fill);
  FAgainstEnd = AgainstEnd;
  // With pitch -100 in that example Origin lies at 200, and Row(2) comes back to the block's
  // start.
  Origin = FBlock->Data + (APitch < 0 && rows > 0 ? absPitch * (rows - 1) : 0);
}

TGuardedRows::TGuardedRows(const TGuardedRows& O) : Pitch(O.Pitch), FAgainstEnd(O.FAgainstEnd) {
  if (!O.FBlock) return;
  FBlock = std::make_unique<TGuardedBlock>(O.FBlock->Size, O.FAgainstEnd);
  std::memcpy(FBlock->Data, O.FBlock->Data, O.FBlock->Size);
  // Origin is carried over as an offset, because the copy lies at another address.
  Origin = FBlock->Data + (O.Origin - O.FBlock->Data);
}
