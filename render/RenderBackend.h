// The machine's one seam to the code that runs a lowered routine. The
// machine lowers a tree into a signature (the routine's shape) and a run
// record (its values); a backend makes a routine for the signature and runs
// it on a record. A backend never reads the machine: what a routine needs
// at run time arrives in the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "render/DXRender.h"

enum class TRenderCompileResult : uint8_t {
  Ok,           // the routine is made; its entry is returned
  TooBig,       // the routine would not fit: the tree is refused
  Unavailable,  // this backend cannot make routines here (another processor, no code memory)
};

class TRenderRoutineBackend {
 public:
  virtual ~TRenderRoutineBackend() = default;
  // Makes (or finds again) the routine of signature S and sets Entry. P is the
  // lowered program S belongs to; it lives as long as the routine is used.
  virtual TRenderCompileResult Compile(const TRenderSignature& S, const TRenderProgram& P, void*& Entry) = 0;
  // Runs the routine at Entry on record R (R.Count > 0 pixels).
  virtual void Run(void* Entry, TRenderRunRecord& R) = 0;
  // Forgets what the generator keeps between compiles.
  virtual void Release() = 0;
  virtual bool Native() const = 0;
  // Native backends: the code block and the bytes of the routine in it.
  virtual uint8_t* CodeBlock() const { return nullptr; }
  virtual size_t CodeCapacity() const { return 0; }
  virtual size_t CodeUsed() const { return 0; }
  // Routines generated since the backend was made (a routine found again by
  // its signature generates none).
  virtual uint64_t Generated() const { return 0; }
};

// Where the native backend's time goes when it generates a routine (summed
// over the routines generated; benchmarks read it): encoding into scratch
// memory, writing it into the code block, and the two page-right switches.
struct TRenderCompileTimes {
  double Encode = 0, Write = 0, Protect = 0;
  uint64_t Count = 0;
};
extern TRenderCompileTimes RenderCompileTimes;

std::unique_ptr<TRenderRoutineBackend> MakeRenderEvaluator();
// Nil where this build makes no native code.
std::unique_ptr<TRenderRoutineBackend> MakeRenderX86();

// The fast paths: rows of data over the signature, the first that matches
// wins. The x86 generator has one emitter per row's pixel kind; the
// evaluator runs the general form of every row.
enum TRenderFastPixel : uint8_t { fpCopy, fpBlend888, fpBlend565 };
struct TRenderFormatRule;  // the red, green and blue slots of a format without alpha
struct TRenderFastRow {
  const char* Name;
  TRenderFastPixel Pixel;
  bool Copy;                           // raw same-format copy, else the alpha blend of texture over destination
  const TRenderFormatRule* Format;     // the blend's texture and destination format (nil: the copy's any)
};
extern const TRenderFastRow RenderFastRows[];
extern const int RenderFastRowCount;
// The row S matches (by its ops alone, whatever the levels), or 0: row number + 1.
uint8_t RenderFindFastRow(const TRenderSignature& S);
inline const TRenderFastRow* RenderFastRowOf(const TRenderSignature& S) {
  return S.Row ? &RenderFastRows[S.Row - 1] : nullptr;
}

// The lowered routine as text: its ops, and for a native routine its bytes
// (and a disassembly where objdump is at hand).
std::string RenderDescribeRoutine(const TDXRMachine& M);

// Called after every Compile that made a routine, where set. The dump is a
// tool of the tests and tools, not of the screensaver, which never links it.
extern void (*RenderRoutineWatch)(const TDXRMachine& M);

// With TESSAREN_RENDER_DUMP=1 in the environment, every routine made from
// now on is printed to stderr (RenderDescribeRoutine).
void RenderDumpRoutinesOnRequest();
