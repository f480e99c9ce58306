// DXRender: the render unit. Locked surfaces are described by plain records,
// a small tree of pixel operations is compiled per draw into a scanline
// routine (native x86 code, or the portable evaluator), and the routine is run
// once per destination row.
#pragma once

// The backends (reference/, x86/) see the lowered routine only, never the
// machine; their sources are built with TESSAREN_RENDER_BACKEND to hold them to it.
#if defined(TESSAREN_RENDER_BACKEND)
#error "a render backend includes the lowered routine (render/RenderRoutine.h), not the machine"
#endif

#include <cstddef>
#include <cstdint>
#include <memory>

#include "render/RenderLevels.h"
#include "render/RenderRoutine.h"
#include "render/RenderSurface.h"

// ---------------------------------------------------------------------------
// The render tree

enum TRenderNodeKind : uint8_t {
  nkZero = 0,
  nkColorStage = 1,
  nkConstant = 2,
  nkTexture = 3,
  nkDestination = 4,
  nkBlend = 5,
};

struct TRenderNode {
  TRenderNodeKind Kind;
  TRenderChannels Channels;  // set by Compile
  int32_t Stage;             // nkColorStage, nkTexture
  TRenderColor Color;        // nkConstant
  TRenderBlendMode Mode;     // nkBlend
  TRenderNode* Left;         // nkBlend: operand 1
  TRenderNode* Right;        // nkBlend: operand 2
};

struct TTextureStage {
  bool Used;
  TRenderSurface* Surface;
  int32_t U, V;          // 16.16 position of the next pixel
  int32_t StepU, StepV;  // 16.16 change per pixel
  bool StepsFixed;
  bool ColorKeyEnabled;
  uint32_t ColorKey;
  TRenderChannels Channels;
  uint8_t Addressing;    // taWrap, taDirect; any other value fetches no texel
  TRenderColor DefaultColor;
};

struct TColorStage {
  bool Used;
  TRenderColor Color;
  TRenderColor Step;
  bool Stepping;
  TRenderChannels Channels;
};

// ---------------------------------------------------------------------------
// The machine

enum class TRenderBackend : uint8_t {
  Auto,       // native code where it can be had, else the evaluator
  Evaluator,  // always the portable evaluator
  Native,     // native code only; a tree it cannot generate stays uncompiled
};

class TRenderRoutineBackend;

class TDXRMachine {
  // First, so that the work slots (Temps, which live in it) can be bound to it.
  std::unique_ptr<TRenderRunRecord> Record;

 public:
  TDXRMachine();
  ~TDXRMachine();
  TDXRMachine(const TDXRMachine&) = delete;
  TDXRMachine& operator=(const TDXRMachine&) = delete;

  uint8_t* Code;      // executable block (nil where the system gives none)
  void* Entry;        // compiled routine; nil when nothing is compiled
  int32_t NodeCount;
  TRenderNode Nodes[RenderMaxNodes];
  bool UsesPacked;
  // The work slots are the run record's own: a routine reads and writes them
  // there, with nothing to copy before or after a run.
  TRenderColor (&Temps)[RenderMaxTemps];
  TRenderSurface* Destination;
  TColorStage ColorStages[RenderMaxStages];
  int32_t UsedColorStages[RenderMaxStages];
  int32_t UsedColorStageCount;
  TTextureStage TextureStages[RenderMaxStages];
  int32_t UsedTextureStages[RenderMaxStages];
  int32_t UsedTextureStageCount;
  int32_t DestX, DestY;

  void Reset();
  // Nil once the pool is used up; a tree with a nil operand is refused by Compile.
  TRenderNode* NewNode(TRenderNodeKind Kind);
  TRenderNode* NewTextureNode(int32_t Stage);
  TRenderNode* NewBlendNode(TRenderBlendMode Mode, TRenderNode* Left, TRenderNode* Right);
  // Refuses (Entry stays nil) a tree that is not a tree of this pool's nodes,
  // has a stage number outside 0..7, a blend node without both operands, a
  // texture without surface, no destination, or does not fit the code block.
  void Compile(TRenderNode* Root);
  void Run(int32_t Count);

  // Backend choice for the next Compile (tests and the evaluator-only build).
  TRenderBackend Backend = TRenderBackend::Auto;
  // The backend that made the current routine.
  bool EntryIsNative() const;
  size_t CodeCapacity() const;
  size_t CodeUsed() const;
  const TRenderProgram& Lowered() const { return Program; }
  // The fast-path row of the current routine ("general" when none or not native).
  const char* RoutineShape() const;
  // Native routines generated since the machine was made; a Compile whose
  // signature the native backend keeps from before generates none.
  uint64_t RoutinesGenerated() const;
  // The run record as the lowering filled it, and a run from any record
  // (tests: the routine reads nothing but its argument).
  const TRenderRunRecord& RunRecord() const { return *Record; }
  void RunFrom(TRenderRunRecord& R);
  // Run in two halves, for callers that call Entry themselves (the register
  // canary): the record of a run of Count pixels from the machine's state,
  // and the machine's state back from it.
  TRenderRunRecord& BindRun(int32_t Count);
  void UnbindRun();

 private:
  bool PoolOverflow = false;
  TRenderRoutineBackend* Active = nullptr;  // the backend that made Entry
  std::unique_ptr<TRenderRoutineBackend> NativeBackend;     // nil where no native code can be had
  std::unique_ptr<TRenderRoutineBackend> EvaluatorBackend;
  TRenderProgram Program;
};

// The machine's part of the unit's start-up, once per process: finds the
// processor's packed-integer support and fills the saturation tables. The
// unit's start-up step (RenderUnitStartup) runs it; so does the first machine.
void RenderMachineStartup();

// Saturation tables, filled when the unit starts.
extern uint8_t SaturateAddTable[512];
extern uint8_t SaturateSubTable[511];
