// DXRender: the render unit. Locked surfaces are described by plain records,
// a small tree of pixel operations is compiled per draw into a scanline
// routine (native x86 code, or the portable evaluator), and the routine is run
// once per destination row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "render/RenderLevels.h"

// ---------------------------------------------------------------------------
// Render surfaces and pixel formats

enum TRenderSurfaceKind : uint8_t { skIndexed = 0, skRGB = 1 };

// Channel numbers; a TRenderChannels set holds bit c for channel c.
enum TRenderChannelNumber : uint8_t { chRed = 0, chGreen = 1, chBlue = 2, chAlpha = 3 };

struct TRenderChannels {
  uint8_t Bits;

  constexpr bool Has(int c) const { return (Bits >> c) & 1; }
  constexpr bool Empty() const { return Bits == 0; }
  friend constexpr TRenderChannels operator|(TRenderChannels a, TRenderChannels b) {
    return {static_cast<uint8_t>(a.Bits | b.Bits)};
  }
  friend constexpr TRenderChannels operator&(TRenderChannels a, TRenderChannels b) {
    return {static_cast<uint8_t>(a.Bits & b.Bits)};
  }
  friend constexpr TRenderChannels operator-(TRenderChannels a, TRenderChannels b) {
    return {static_cast<uint8_t>(a.Bits & ~b.Bits & 15)};
  }
  friend constexpr bool operator==(TRenderChannels a, TRenderChannels b) { return a.Bits == b.Bits; }
};

constexpr TRenderChannels chsNone{0};
constexpr TRenderChannels chsRed{1};
constexpr TRenderChannels chsGreen{2};
constexpr TRenderChannels chsBlue{4};
constexpr TRenderChannels chsAlpha{8};
constexpr TRenderChannels chsRGB{7};
constexpr TRenderChannels chsRGBA{15};

struct TRenderChannel {
  uint32_t Mask;     // bits of the pixel holding this component (0: absent)
  int32_t BitCount;  // number of bits of the component
  int32_t Shift;     // right shift bringing the top 8 bits to bits 0..7
  int32_t Loss;      // left shift bringing a narrow component to the top of a byte
};

// Working colour: four 16-bit lanes (red, green, blue, alpha), each an 8.8
// fixed-point value whose high byte is the 8-bit channel value.
struct TRenderColor {
  uint16_t W[4];
};

// A locked surface. Always zero-filled as a whole before it is filled in.
// Channel slots 0 and 1 are stored as records; slots 2 and 3 of an RGB
// surface live in the first 32 bytes of the area that an indexed surface uses
// as its palette, so for an indexed surface they read as the (zero) palette.
struct TRenderSurface {
  uint8_t Kind;
  int32_t Width, Height;
  int32_t WidthBits, HeightBits;
  int32_t WidthPow2, HeightPow2;
  int32_t WidthMask;   // Width - 1
  int32_t HeightMask;  // HeightPow2 - 1
  int32_t BitCount;
  uint8_t* Bits;       // pixel (0, 0)
  int32_t Pitch;       // bytes from one row to the next; negative for bottom-up memory
  int32_t PitchBits;   // HighestBit(|Pitch|)
  TRenderChannel Slot01[2];
  alignas(4) uint8_t Palette[256][4];  // indexed: red, green, blue, unused

  // Channel slot c (0..3) as the conversions see it.
  TRenderChannel Channel(int c) const;
  void SetChannel(int c, const TRenderChannel& ch);

  TRenderChannel RedChannel() const { return Channel(chRed); }
  TRenderChannel GreenChannel() const { return Channel(chGreen); }
  TRenderChannel BlueChannel() const { return Channel(chBlue); }
  TRenderChannel AlphaChannel() const { return Channel(Kind == skIndexed ? 1 : 3); }
  TRenderChannel IndexChannel() const { return Channel(0); }
};

uint32_t HighestBit(uint32_t Value);
uint32_t LowestBit(uint32_t Value);
uint32_t CountBits(uint32_t Value);
TRenderChannel MakeChannel(uint32_t Mask, bool Indexed);

void MakeIndexedSurface(TRenderSurface& Surface, int32_t Width, int32_t Height, int32_t BitCount,
                        void* Bits, int32_t Pitch, uint32_t IndexMask, uint32_t AlphaMask);
void MakeRGBSurface(TRenderSurface& Surface, int32_t Width, int32_t Height, int32_t BitCount,
                    void* Bits, int32_t Pitch, uint32_t RedMask, uint32_t GreenMask,
                    uint32_t BlueMask, uint32_t AlphaMask);
bool SameFormat(const TRenderSurface& A, const TRenderSurface& B);
TRenderChannels SurfaceChannels(const TRenderSurface& Surface);

// The pixel rules, as plain functions. The compiled routines follow them
// exactly; they are public for tools and tests.
uint32_t ReadPixel(const uint8_t* Address, int32_t BitCount);
void WritePixel(uint8_t* Address, int32_t BitCount, uint32_t Pixel);
// Pixel X of a row of packed pixels, 1, 2, 4, 8, 16, 24 or 32 bits each; of
// fewer than 8 bits the leftmost pixel sits in a byte's most significant
// bits. Other bit counts read 0 and write nothing.
uint32_t ReadRowPixel(const uint8_t* Row, int32_t BitCount, uint32_t X);
void WriteRowPixel(uint8_t* Row, int32_t BitCount, uint32_t X, uint32_t Pixel);
uint32_t ReadTexel(const TRenderSurface& Surface, uint32_t X, uint32_t Y);
void WidenPixel(const TRenderSurface& Surface, uint32_t Pixel, TRenderChannels Channels,
                const TRenderColor& Default, TRenderColor& Color);
uint32_t NarrowPixel(const TRenderSurface& Surface, const TRenderColor& Color,
                     TRenderChannels Channels);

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

enum TRenderBlendMode : uint8_t {
  bmZero = 0,
  bmFirst = 1,
  bmSecond = 2,
  bmAdd = 3,
  bmSubtract = 4,
  bmReverseSubtract = 5,
  bmMultiply = 6,
  bmFirstByAlpha = 7,
  bmAddFirstByAlpha = 8,
  bmSubtractFirstByAlpha = 9,
  bmAlphaBlend = 10,
  bmInverseAlphaBlend = 11,
  bmFirstColorSecondAlpha = 12,
  bmModulate = 13,
  bmAddColor = 14,
};
constexpr int RenderBlendModeCount = 15;

enum TTextureAddressing : uint8_t { taWrap = 0, taDirect = 1 };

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
// The lowered routine: the compile passes turn the simplified tree into two
// records. The signature is everything a routine's code depends on (the ops,
// their channels, modes, formats, whether a key is tested, the class of each
// fixed step, the fast-path row and the levels in force); it holds no address
// and no value. The run record is the routine's one argument: bits, pitches,
// positions, steps, keys, opacity and the work slots. The x86 generator emits
// code for a signature and the evaluator interprets it, both reading their
// values from the same run record, so both follow one decision.

enum TRenderOpKind : uint8_t {
  opTexture,      // fetch, key test, then widen into Dst (or write raw to the destination)
  opDestination,  // read the destination pixel and widen it into Dst
  opZero,         // Dst := 0 in all four lanes
  opCopy,         // Dst := *Src, all four lanes
  opBlend,        // Dst := Mode(Src, Src2) for Channels
  opWrite,        // narrow *Src for Channels and write it to the destination
  opStepColor,    // colour stage Stage: Color += Step
  opStepTexture,  // texture stage Stage: U += StepU, V += StepV
};

// The class of a fixed step, as far as code depends on it.
enum TRenderStepClass : uint8_t { scZero = 0, scOne = 1, scTwo = 2, scOther = 3 };
constexpr TRenderStepClass StepClassOf(int32_t s) {
  return s == 0 ? scZero : s == 0x10000 ? scOne : s == 0x20000 ? scTwo : scOther;
}

struct TRenderFormat {  // what a conversion needs of a surface, frozen at compile time
  int32_t Kind;
  int32_t BitCount;
  TRenderChannel Slots[4];
};

// One op of the signature. Colours are named by their byte offset in the run
// record (a work slot, a colour stage's colour, a constant, the zero colour).
struct TRenderOp {
  TRenderOpKind Kind;
  TRenderChannels Channels;
  TRenderBlendMode Mode;
  uint8_t Stage;
  bool Packed;        // opBlend, opStepColor, opStepTexture: packed-integer form
  bool RawWrite;      // opTexture: same-format copy to the destination
  uint8_t Addressing;
  bool KeyEnabled;    // opTexture: the stage's key is on
  bool KeyTested;     // ... and some texel can be transparent under it
  bool KeyClearsTop;  // 32-bit texel without alpha: texel &= 00FFFFFF, kept
  bool StepsFixed;    // opStepTexture
  bool TexSmall;      // opTexture: narrower than 65537 columns, all within 2^31 bytes of row 0
  TRenderStepClass StepU, StepV;  // opStepTexture with fixed steps
  uint8_t Reserved[2];
  uint16_t Dst, Src, Src2;  // record offsets of the colours
  uint16_t Reserved2;
  uint32_t KeyMask;   // compared bits of a texel (from its format)
  TRenderFormat Format;  // texture or destination format
};

constexpr int RenderMaxNodes = 128;
constexpr int RenderMaxTemps = 256;
constexpr int RenderMaxStages = 8;
constexpr int RenderMaxOps = RenderMaxNodes + 1 + 2 * RenderMaxStages;

struct TRenderSignature {
  uint32_t Levels;       // the levels in force when it was lowered (RenderLevels)
  uint8_t Row;           // fast-path row + 1 (RenderFastRows), 0: none
  bool SolidFill;        // root is a non-stepping colour stage on a 16/32-bit destination
  uint8_t FillStage;
  TRenderChannels FillChannels;
  int32_t DestBytes;     // bytes per destination pixel (BitCount div 8)
  int32_t OpCount;
  int32_t BodyCount;     // ops [0, BodyCount) form the body, the rest the step block
  TRenderFormat DestFormat;
  TRenderOp Ops[RenderMaxOps];

  // The bytes that count: the header and the ops in use.
  size_t Size() const;
  bool operator==(const TRenderSignature& o) const;
};

// A texture stage as a run sees it.
struct TRenderRunTexture {
  const uint8_t* Bits;           // texel (0, 0)
  const uint8_t (*Palette)[4];   // indexed: the surface's palette
  int32_t Pitch;
  int32_t U, V;
  int32_t StepU, StepV;          // fixed: as at Compile; else the stage's, at every run
  uint32_t Key;
  uint32_t WrapMaskX, WrapMaskY;
  TRenderColor Default;
};

struct TRenderRunColorStage {
  TRenderColor Color, Step;
};

// The routine's one argument, filled by the lowering (what stays from one run
// to the next) and by Run (positions, colours, work slots), which writes the
// positions, colours and work slots back after the routine.
struct alignas(32) TRenderRunRecord {
  uint8_t* DestBits;
  const uint8_t (*DestPalette)[4];
  int32_t DestPitch;
  int32_t DestX, DestY;
  int32_t Count;
  // The opacity: the alpha a blend takes from a texture stage's default colour
  // (0..255). The fast paths read it here, the general form from the alpha
  // lane of the operand's work slot, which the lowering set to the same.
  uint32_t Opacity;
  TRenderRunTexture Textures[RenderMaxStages];
  TRenderRunColorStage Colors[RenderMaxStages];
  TRenderColor Zero;
  // Constants of the wide loops, by lane (filled when the machine is made).
  alignas(32) uint16_t MaskRGB16[16];  // FFFF, FFFF, FFFF, 0 per 8-8-8 pixel
  alignas(32) uint16_t One0[16];       // 1, 0, 0, 0
  alignas(32) uint16_t M_F800[16];
  alignas(32) uint16_t M_07E0[16];
  alignas(32) int32_t Iota[8];         // 0 .. 7
  uint8_t SaturateAdd[512];
  uint8_t SaturateSub[512];
  TRenderColor Constants[RenderMaxNodes];
  TRenderColor Slots[RenderMaxTemps];
};

// Offsets of the record's colours, as ops name them.
constexpr uint16_t RecordSlot(int i) {
  return static_cast<uint16_t>(offsetof(TRenderRunRecord, Slots) + sizeof(TRenderColor) * i);
}
constexpr uint16_t RecordStageColor(int s) {
  return static_cast<uint16_t>(offsetof(TRenderRunRecord, Colors) + sizeof(TRenderRunColorStage) * s +
                               offsetof(TRenderRunColorStage, Color));
}
constexpr uint16_t RecordConstant(int k) {
  return static_cast<uint16_t>(offsetof(TRenderRunRecord, Constants) + sizeof(TRenderColor) * k);
}
constexpr uint16_t RecordZero = static_cast<uint16_t>(offsetof(TRenderRunRecord, Zero));
// The work slot at record offset Offset, or -1.
int RecordSlotIndex(uint16_t Offset);
inline TRenderColor& RecordColor(TRenderRunRecord& R, uint16_t Offset) {
  return *reinterpret_cast<TRenderColor*>(reinterpret_cast<uint8_t*>(&R) + Offset);
}
inline const TRenderColor& RecordColor(const TRenderRunRecord& R, uint16_t Offset) {
  return *reinterpret_cast<const TRenderColor*>(reinterpret_cast<const uint8_t*>(&R) + Offset);
}

// The signature with what Run needs to bind the machine to the record.
struct TRenderProgram : TRenderSignature {
  int32_t SlotCount;             // work slots the routine uses, from 0
  uint8_t TextureStagesRead;     // bit s: the routine reads texture stage s's position
  uint8_t TextureStagesStepped;  // ... and steps it
  uint8_t LiveSteps;             // ... with the stage's steps of the moment
  uint8_t ColorStagesRead;       // bit s: the routine reads colour stage s
  uint8_t ColorStagesStepped;    // ... and steps it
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
  TRenderColor Temps[RenderMaxTemps];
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
  std::unique_ptr<TRenderRunRecord> Record;
};

// The unit's zero colour, used in place for nkZero blend operands.
extern const TRenderColor RenderZeroColor;

// The machine's part of the unit's start-up, once per process: finds the
// processor's packed-integer support and fills the saturation tables. The
// unit's start-up step (RenderUnitStartup) runs it; so does the first machine.
void RenderMachineStartup();


// Saturation tables, filled when the unit starts.
extern uint8_t SaturateAddTable[512];
extern uint8_t SaturateSubTable[511];


