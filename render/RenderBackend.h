// The machine's one seam to the code that runs a lowered routine. The
// machine lowers a tree into a TRenderProgram and hands it to a backend; the
// backend makes a routine of it and runs it. Backends read the machine's
// public state (stages, work slots, positions) and never call back into it.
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
  // Makes the routine of P (the machine's own lowered program) and sets Entry.
  virtual TRenderCompileResult Compile(TDXRMachine& M, const TRenderProgram& P, void*& Entry) = 0;
  // Runs the routine made last, Count > 0 pixels.
  virtual void Run(TDXRMachine& M, const TRenderProgram& P, void* Entry, int32_t Count) = 0;
  // Forgets what the generator keeps between compiles.
  virtual void Release() = 0;
  virtual bool Native() const = 0;
  // Native backends: the code block and the bytes of the routine in it.
  virtual uint8_t* CodeBlock() const { return nullptr; }
  virtual size_t CodeCapacity() const { return 0; }
  virtual size_t CodeUsed() const { return 0; }
  // The fast-path row the routine was made from ("general" when none).
  virtual const char* Shape() const { return "general"; }
};

std::unique_ptr<TRenderRoutineBackend> MakeRenderEvaluator();
// Nil where this build makes no native code.
std::unique_ptr<TRenderRoutineBackend> MakeRenderX86();

// The lowered routine as text: its ops, and for a native routine its bytes
// (and a disassembly where objdump is at hand). TESSAREN_RENDER_DUMP=1 prints
// it to stderr after every Compile.
std::string RenderDescribeRoutine(const TDXRMachine& M);
