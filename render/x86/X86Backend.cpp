// The x86 backend: the machine's executable code block, the scratch buffer
// the generator writes into, and the generator, each owned by a guard.
//
// The routine holds no address of its own, so it is made in scratch memory
// and copied into the code block; a routine equal to the one already there
// leaves the block alone (switching page rights is the costly part). The
// block is never writable and executable at once.
#include <cstring>
#include <memory>
#include <vector>

#include "render/ExecMemory.h"
#include "render/RenderBackend.h"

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

class TX86Backend final : public TRenderRoutineBackend {
 public:
  TX86Backend() : FScratch(CodeSize) {}

  bool Usable() const { return FBlock.Data() != nullptr; }

  TRenderCompileResult Compile(TDXRMachine& M, const TRenderProgram& P, void*& Entry) override {
    Entry = nullptr;
    FShape = "general";
    size_t length = 0;
    try {
      if (!FGenerator) FGenerator = std::make_unique<TX86Routine>(M, *FConstants, CodeSize, FScratch.data());
      const TX86FastRow* row = FGenerator->Generate(P);
      if (row) FShape = row->Name;
      length = FGenerator->getSize();
    } catch (const Xbyak::Error& e) {
      return static_cast<int>(e) == Xbyak::ERR_CODE_IS_TOO_BIG ? TRenderCompileResult::TooBig
                                                                : TRenderCompileResult::Unavailable;
    }
    uint8_t* code = FBlock.Data();
    if (length != FLength || std::memcmp(code, FScratch.data(), length) != 0) {
      const size_t span = length > FLength ? length : FLength;
      FLength = 0;
      if (!ExecMemoryWritable(code, span)) return TRenderCompileResult::Unavailable;
      std::memcpy(code, FScratch.data(), length);
      if (!ExecMemoryExecutable(code, span)) return TRenderCompileResult::Unavailable;
      FLength = length;
    }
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
  TCodeBlock FBlock;
  std::vector<uint8_t> FScratch;
  std::unique_ptr<TX86Constants> FConstants = std::make_unique<TX86Constants>();
  std::unique_ptr<TX86Routine> FGenerator;  // made on first use, kept for the backend's life
  size_t FLength = 0;  // bytes of the routine now in the block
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
