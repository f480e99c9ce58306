// The machine's one seam to the code that runs a lowered routine. The
// machine lowers a tree into a signature (the routine's shape) and a run
// record (its values); a backend makes a routine for the signature and runs
// it on a record. A backend never reads the machine: what a routine needs
// at run time arrives in the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "render/RenderRoutine.h"

enum class TRenderCompileResult : uint8_t {
  Ok,           // the routine is made; its entry is returned
  TooBig,       // the routine would not fit: the tree is refused
  Unavailable,  // this backend cannot make routines here (another processor, no code memory)
};

class TRenderRoutineBackend {
 public:
  virtual ~TRenderRoutineBackend() = default;
  // Makes (or finds again) the routine of signature S and sets Entry. S lives
  // as long as the routine is used.
  virtual TRenderCompileResult Compile(const TRenderSignature& S, void*& Entry) = 0;
  // Runs the routine at Entry on record R (R.Count > 0 pixels).
  virtual void Run(void* Entry, TRenderRunRecord& R) = 0;
  virtual bool Native() const = 0;
  // Native backends: the code block and the bytes of the routine in it.
  virtual uint8_t* CodeBlock() const { return nullptr; }
  virtual size_t CodeCapacity() const { return 0; }
  virtual size_t CodeUsed() const { return 0; }
  // Routines generated since the backend was made (a routine found again by
  // its signature generates none).
  virtual uint64_t Generated() const { return 0; }
};

std::unique_ptr<TRenderRoutineBackend> MakeRenderEvaluator();
// Nil where this build makes no native code.
std::unique_ptr<TRenderRoutineBackend> MakeRenderX86();
