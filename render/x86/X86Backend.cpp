// The x86 backend: the machine's executable code block, the scratch buffer
// the generator writes into, and the generator, each owned by a guard.
//
// The routine holds no address of its own, so it is made in scratch memory
// and copied into the code block; a routine equal to the one already there
// leaves the block alone (switching page rights is the costly part). The
// block is never writable and executable at once.
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "render/ExecMemory.h"
#include "render/RenderBackend.h"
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
// and found again by their lowered description: a draw that compiles the
// routine of a draw before it (the animation's fade and spin, frame after
// frame) neither generates nor touches page rights. For a fast-path routine
// the values it reads from the constants (opacity, steps) are left out of
// the comparison, all but whether a step is 0, one texel or two.
class TX86Backend final : public TRenderRoutineBackend {
 public:
  TX86Backend() : FScratch(CodeSize) {}

  bool Usable() const { return FBlock.Data() != nullptr; }

  TRenderCompileResult Compile(TDXRMachine& M, const TRenderProgram& P, void*& Entry) override {
    Entry = nullptr;
    const TX86FastRow* row = P.SolidFill ? nullptr : FindFastRow(P);
    FShape = row ? row->Name : "general";
    KeyOf(P, row, FKey);
    try {
      if (!FGenerator) FGenerator = std::make_unique<TX86Routine>(M, *FConstants, CodeSize, FScratch.data());
      for (int i = 0; i < SlotCount; ++i) {
        TSlot& slot = FSlots[i];
        if (!slot.Valid || slot.Key != FKey) continue;
        if (row) FGenerator->Constants(P, *row);
        slot.Used = ++FClock;
        FLength = slot.Length;
        Entry = FBlock.Data() + i * SlotSize;
        return TRenderCompileResult::Ok;
      }
      FGenerator->Generate(P);
    } catch (const Xbyak::Error& e) {
      return static_cast<int>(e) == Xbyak::ERR_CODE_IS_TOO_BIG ? TRenderCompileResult::TooBig
                                                                : TRenderCompileResult::Unavailable;
    }
    const size_t length = FGenerator->getSize();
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
    std::memcpy(code, FScratch.data(), length);
    if (!ExecMemoryExecutable(code, span)) return TRenderCompileResult::Unavailable;
    if (length <= SlotSize) {
      slot.Valid = true;
      slot.Key = FKey;
      slot.Length = length;
      slot.Used = ++FClock;
    }
    FLength = length;
    Entry = code;
    return TRenderCompileResult::Ok;
  }

  void Run(TDXRMachine&, const TRenderProgram&, void* Entry, int32_t Count) override {
    // The routine saves the registers its calling convention asks for and
    // empties the packed state before it returns.
    reinterpret_cast<void (*)(int32_t)>(Entry)(Count);
  }

  void Release() override { FGenerator.reset(); }
  bool Native() const override { return true; }
  uint8_t* CodeBlock() const override { return FBlock.Data(); }
  size_t CodeCapacity() const override { return CodeSize; }
  size_t CodeUsed() const override { return FLength; }
  const char* Shape() const override { return FShape; }

 private:
  static constexpr size_t PageSize = 4096;
  static constexpr size_t SlotSize = 4 * PageSize;
  static constexpr int SlotCount = 4;
  struct TSlot {
    std::vector<uint8_t> Key;
    size_t Length = 0;
    uint64_t Used = 0;
    bool Valid = false;
  };

  // What the routine's bytes follow from: the lowered description (for a
  // fast path without the values it reads at run time), the levels in use
  // and the packed forms.
  static void KeyOf(const TRenderProgram& P, const TX86FastRow* row, std::vector<uint8_t>& key) {
    const size_t header = offsetof(TRenderProgram, Ops);
    const size_t ops = static_cast<size_t>(P.OpCount) * sizeof(TRenderOp);
    key.resize(header + ops + 2 * sizeof(uint32_t));
    std::memcpy(key.data(), &P, header);
    std::memcpy(key.data() + header, P.Ops, ops);
    if (row) {
      auto* first = reinterpret_cast<TRenderOp*>(key.data() + header);
      std::memset(static_cast<void*>(&first->Default), 0, sizeof first->Default);
      auto stepClass = [](int32_t s) { return s == 0 || s == 0x10000 || s == 0x20000 ? s : 1; };
      for (int i = P.BodyCount; i < P.OpCount; ++i) {
        auto* op = reinterpret_cast<TRenderOp*>(key.data() + header + i * sizeof(TRenderOp));
        op->StepU = stepClass(op->StepU);
        op->StepV = stepClass(op->StepV);
      }
    }
    const uint32_t tail[2] = {RenderLevels(), static_cast<uint32_t>(CpuHasMMX)};
    std::memcpy(key.data() + header + ops, tail, sizeof tail);
  }

  TCodeBlock FBlock;
  std::vector<uint8_t> FScratch;
  std::unique_ptr<TX86Constants> FConstants = std::make_unique<TX86Constants>();
  std::unique_ptr<TX86Routine> FGenerator;  // made on first use, kept for the backend's life
  TSlot FSlots[SlotCount];
  std::vector<uint8_t> FKey;
  uint64_t FClock = 0;
  size_t FLength = 0;  // bytes of the current routine
  const char* FShape = "general";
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
