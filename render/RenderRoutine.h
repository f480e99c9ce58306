// The lowered routine: what the compile passes make of a simplified tree and
// what the backends consume. The backends include this, never the machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/RenderSurface.h"

// The fifteen blend modes. A mode's arithmetic lives in the two backends
// (reference/RenderEvaluator.cpp, x86/X86Blends.cpp); what it asks of its
// operands and whether it has a packed form is its row of the compile
// passes' mode table (RenderCompile.cpp).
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
// A blend's opacity is not a field of its own: it is the alpha lane of its
// texture operand's work slot, which the lowering fills from the stage's
// default colour and which no op writes; the general form and the fast
// loops both read it there.
struct alignas(32) TRenderRunRecord {
  uint8_t* DestBits;
  const uint8_t (*DestPalette)[4];
  int32_t DestPitch;
  int32_t DestX, DestY;
  int32_t Count;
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
