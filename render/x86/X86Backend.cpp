// The x86 backend: the machine's executable code block, the scratch buffer
// the generator writes into, and the generator, each owned by a guard.
//
// The routine holds no address (it reads everything from its run record),
// so it is made in scratch memory and copied into the code block. The block
// is never writable and executable at once.
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "render/ExecMemory.h"
#include "render/RenderBackend.h"
#include "render/RenderCompileTimes.h"
#include "render/RenderLevels.h"

#if defined(__i386__) || defined(__x86_64__)

#include "render/x86/X86Routine.h"

namespace {

// Room for the routine of any tree within the node and stage limits.
constexpr size_t CodeSize = 128 * 1024;

class TCodeBlock {
 public:
  TCodeBlock() : FData(static_cast<uint8_t*>(ExecMemoryAllocate(CodeSize))) {}
  ~TCodeBlock() {
    if (FData) ExecMemoryFree(FData, CodeSize);
  }
  TCodeBlock(const TCodeBlock&) = delete;
  TCodeBlock& operator=(const TCodeBlock&) = delete;
  uint8_t* Data() const { return FData; }

 private:
  uint8_t* FData;
};

// Routines are kept in slots of the block, each a whole number of pages,
// and found again by their signature: a draw of a shape seen before (the
// animation's fade and spin frame after frame, into any surface of the
// format, at any place) neither generates code nor touches page rights.
class TX86Backend final : public TRenderRoutineBackend {
 public:
  TX86Backend() : FScratch(CodeSize) {}

  bool Usable() const { return FBlock.Data() != nullptr; }

  TRenderCompileResult Compile(const TRenderSignature& S, void*& Entry) override {
    Entry = nullptr;
    const size_t size = S.Size();
    for (int i = 0; i < SlotCount; ++i) {
      TSlot& slot = FSlots[i];
      if (!slot.Valid || slot.Size != size || std::memcmp(slot.Key.get(), &S, size) != 0) continue;
      slot.Used = ++FClock;
      FLength = slot.Length;
      Entry = FBlock.Data() + i * SlotSize;
      return TRenderCompileResult::Ok;
    }
    const auto t0 = TClock::now();
    try {
      if (!FGenerator) FGenerator = std::make_unique<TX86Routine>(CodeSize, FScratch.data());
      FGenerator->Generate(S);
    } catch (const Xbyak::Error& e) {
      return static_cast<int>(e) == Xbyak::ERR_CODE_IS_TOO_BIG ? TRenderCompileResult::TooBig
                                                                : TRenderCompileResult::Unavailable;
    }
    const auto t1 = TClock::now();
    ++FGenerated;
    const size_t length = FGenerator->Size();
    int at = 0;
    if (length <= SlotSize) {
      for (int i = 1; i < SlotCount; ++i)
        if (!FSlots[i].Valid || (FSlots[at].Valid && FSlots[i].Used < FSlots[at].Used)) at = i;
    } else {
      for (TSlot& slot : FSlots) slot.Valid = false;  // a big routine takes the block from its start
    }
    TSlot& slot = FSlots[at];
    slot.Valid = false;
    FLength = 0;
    uint8_t* code = FBlock.Data() + at * SlotSize;
    const size_t span = (length + PageSize - 1) / PageSize * PageSize;
    // Never writable and executable at once: write, then switch back to read-execute.
    if (!ExecMemoryWritable(code, span)) return TRenderCompileResult::Unavailable;
    const auto t2 = TClock::now();
    std::memcpy(code, FScratch.data(), length);
    const auto t3 = TClock::now();
    if (!ExecMemoryExecutable(code, span)) return TRenderCompileResult::Unavailable;
    const auto t4 = TClock::now();
    RenderCompileTimes.Encode += Seconds(t1 - t0);
    RenderCompileTimes.Write += Seconds(t3 - t2);
    RenderCompileTimes.Protect += Seconds(t2 - t1) + Seconds(t4 - t3);
    ++RenderCompileTimes.Count;
    if (length <= SlotSize) {
      slot.Valid = true;
      if (!slot.Key) slot.Key = std::make_unique<uint8_t[]>(sizeof(TRenderSignature));
      std::memcpy(slot.Key.get(), &S, size);
      slot.Size = size;
      slot.Length = length;
      slot.Used = ++FClock;
    }
    FLength = length;
    Entry = code;
    return TRenderCompileResult::Ok;
  }

  void Run(void* Entry, TRenderRunRecord& R) override {
    // The routine saves the registers its calling convention asks for and
    // empties the packed state before it returns.
    reinterpret_cast<void (*)(TRenderRunRecord*)>(Entry)(&R);
  }

  bool Native() const override { return true; }
  uint8_t* CodeBlock() const override { return FBlock.Data(); }
  size_t CodeCapacity() const override { return CodeSize; }
  size_t CodeUsed() const override { return FLength; }
  uint64_t Generated() const override { return FGenerated; }

 private:
  using TClock = std::chrono::steady_clock;
  static double Seconds(TClock::duration d) { return std::chrono::duration<double>(d).count(); }
  static constexpr size_t PageSize = 4096;
  static constexpr size_t SlotSize = 2 * PageSize;
  static constexpr int SlotCount = static_cast<int>(CodeSize / SlotSize);
  struct TSlot {
    std::unique_ptr<uint8_t[]> Key;  // the signature's bytes
    size_t Size = 0;
    size_t Length = 0;
    uint64_t Used = 0;
    bool Valid = false;
  };

  TCodeBlock FBlock;
  std::vector<uint8_t> FScratch;
  std::unique_ptr<TX86Routine> FGenerator;  // made on first use, kept for the backend's life
  TSlot FSlots[SlotCount];
  uint64_t FClock = 0;
  uint64_t FGenerated = 0;
  size_t FLength = 0;  // bytes of the current routine
};

}  // namespace

std::unique_ptr<TRenderRoutineBackend> MakeRenderX86() {
  auto b = std::make_unique<TX86Backend>();
  if (!b->Usable()) return nullptr;
  return b;
}

#else

std::unique_ptr<TRenderRoutineBackend> MakeRenderX86() { return nullptr; }

#endif

TRenderCompileTimes RenderCompileTimes;
