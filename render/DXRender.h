// DXRender: the render unit. Locked surfaces are described by plain records,
// a small tree of pixel operations is compiled per draw into a scanline
// routine (native x86 code, or the portable evaluator), and the routine is run
// once per destination row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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
// The lowered routine: the compile passes turn the simplified tree into this
// flat list of steps, with every constant resolved. The x86 generator emits
// code for it and the evaluator interprets it, so both follow one decision.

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

struct TRenderFormat {  // what a conversion needs of a surface, frozen at compile time
  uint8_t Kind;
  int32_t BitCount;
  TRenderChannel Slots[4];
  const uint8_t (*Palette)[4];  // indexed surfaces: the record's palette, read at run time
};

struct TRenderOp {
  TRenderOpKind Kind;
  TRenderChannels Channels;
  TRenderBlendMode Mode;
  bool Packed;        // opBlend, opStepColor, opStepTexture: packed-integer form
  bool RawWrite;      // opTexture: same-format copy to the destination
  int32_t Stage;
  TRenderColor* Dst;
  const TRenderColor* Src;
  const TRenderColor* Src2;
  // opTexture
  const uint8_t* TexBits;
  int32_t TexPitch;
  bool TexPitchShift;        // |Pitch| is a power of two: the row offset is a shift
  int32_t TexPitchBits;
  int32_t TexWidth, TexHeight;
  uint8_t Addressing;
  uint32_t WrapMaskX, WrapMaskY;
  bool KeyEnabled;
  bool KeyClearsTop;         // 32-bit texel without alpha: texel &= 00FFFFFF, kept
  uint32_t KeyMask;          // compared bits
  uint32_t Key;
  TRenderColor Default;
  TRenderFormat Format;      // texture or destination format
  // opStepTexture with fixed steps
  bool StepsFixed;
  int32_t StepU, StepV;
};

constexpr int RenderMaxNodes = 128;
constexpr int RenderMaxTemps = 256;
constexpr int RenderMaxStages = 8;
constexpr int RenderMaxOps = RenderMaxNodes + 1 + 2 * RenderMaxStages;

struct TRenderProgram {
  int32_t OpCount;
  int32_t BodyCount;     // ops [0, BodyCount) form the body, the rest the step block
  bool SolidFill;        // root is a non-stepping colour stage on a 16/32-bit destination
  int32_t FillStage;
  TRenderChannels FillChannels;
  uint8_t* DestBits;
  int32_t DestPitch;
  bool DestPitchShift;
  int32_t DestPitchBits;
  int32_t DestBytes;     // bytes per destination pixel (BitCount div 8)
  TRenderFormat DestFormat;
  TRenderOp Ops[RenderMaxOps];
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

 private:
  bool PoolOverflow = false;
  TRenderRoutineBackend* Active = nullptr;  // the backend that made Entry
  std::unique_ptr<TRenderRoutineBackend> NativeBackend;     // nil where no native code can be had
  std::unique_ptr<TRenderRoutineBackend> EvaluatorBackend;
  TRenderProgram Program;
};

// The unit's zero colour, used in place for nkZero blend operands.
extern const TRenderColor RenderZeroColor;

// The machine's part of the unit's start-up, once per process: finds the
// processor's packed-integer support and fills the saturation tables. The
// unit's start-up step (RenderUnitStartup) runs it; so does the first machine.
void RenderMachineStartup();

// Packed-integer (MMX) support, found when the unit starts. Tests may clear it.
extern bool CpuHasMMX;
bool DetectCpuHasMMX();

// Saturation tables, filled when the unit starts.
extern uint8_t SaturateAddTable[512];
extern uint8_t SaturateSubTable[511];


