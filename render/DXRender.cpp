// Render surfaces, pixel rules, unit tables and the machine's life cycle.
#include "render/DXRender.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "render/ExecMemory.h"
#include "render/RenderPixel.h"
#include "render/RenderX86.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

// ---------------------------------------------------------------------------
// Channel analysis

uint32_t HighestBit(uint32_t Value) {
  for (uint32_t i = 31; i >= 1; --i)
    if (Value & (1u << i)) return i;
  return 0;
}

uint32_t LowestBit(uint32_t Value) {
  for (uint32_t i = 0; i <= 30; ++i)
    if (Value & (1u << i)) return i;
  return 31;
}

uint32_t CountBits(uint32_t Value) {
  uint32_t n = 0;
  for (; Value; Value &= Value - 1) ++n;
  return n;
}

TRenderChannel MakeChannel(uint32_t Mask, bool Indexed) {
  TRenderChannel ch{};
  const uint32_t low = LowestBit(Mask);
  ch.Mask = Mask;
  ch.BitCount = static_cast<int32_t>(CountBits(Mask >> low));
  if (Indexed) {
    ch.Shift = static_cast<int32_t>(low);
    ch.Loss = 0;
  } else {
    const int32_t s = static_cast<int32_t>(low) + ch.BitCount - 8;
    if (s < 0) {
      ch.Shift = 0;
      ch.Loss = -s;
    } else {
      ch.Shift = s;
      ch.Loss = 0;
    }
  }
  return ch;
}

TRenderChannel TRenderSurface::Channel(int c) const {
  TRenderChannel ch;
  if (c <= 1)
    ch = Slot01[c & 1];
  else
    std::memcpy(&ch, reinterpret_cast<const uint8_t*>(this) + offsetof(TRenderSurface, Palette) + (c & 1) * sizeof ch,
                sizeof ch);
  return ch;
}

void TRenderSurface::SetChannel(int c, const TRenderChannel& ch) {
  if (c <= 1)
    Slot01[c & 1] = ch;
  else
    std::memcpy(reinterpret_cast<uint8_t*>(this) + offsetof(TRenderSurface, Palette) + (c & 1) * sizeof ch, &ch,
                sizeof ch);
}

static void FillSurfaceHeader(TRenderSurface& S, uint8_t Kind, int32_t Width, int32_t Height,
                              int32_t BitCount, void* Bits, int32_t Pitch) {
  std::memset(static_cast<void*>(&S), 0, sizeof S);
  S.Kind = Kind;
  S.Width = Width;
  S.Height = Height;
  S.WidthBits = static_cast<int32_t>(HighestBit(static_cast<uint32_t>(Width)));
  S.HeightBits = static_cast<int32_t>(HighestBit(static_cast<uint32_t>(Height)));
  // Sizes are reinterpreted as unsigned, so these never overflow.
  S.WidthPow2 = static_cast<int32_t>(1u << S.WidthBits);
  S.HeightPow2 = static_cast<int32_t>(1u << S.HeightBits);
  S.WidthMask = static_cast<int32_t>(static_cast<uint32_t>(Width) - 1u);
  S.HeightMask = static_cast<int32_t>(static_cast<uint32_t>(S.HeightPow2) - 1u);
  S.BitCount = BitCount;
  S.Bits = static_cast<uint8_t*>(Bits);
  S.Pitch = Pitch;
  const uint32_t absPitch = Pitch < 0 ? 0u - static_cast<uint32_t>(Pitch) : static_cast<uint32_t>(Pitch);
  S.PitchBits = static_cast<int32_t>(HighestBit(absPitch));
}

void MakeIndexedSurface(TRenderSurface& Surface, int32_t Width, int32_t Height, int32_t BitCount,
                        void* Bits, int32_t Pitch, uint32_t IndexMask, uint32_t AlphaMask) {
  FillSurfaceHeader(Surface, skIndexed, Width, Height, BitCount, Bits, Pitch);
  Surface.SetChannel(0, MakeChannel(IndexMask, true));
  Surface.SetChannel(1, MakeChannel(AlphaMask, false));
}

void MakeRGBSurface(TRenderSurface& Surface, int32_t Width, int32_t Height, int32_t BitCount,
                    void* Bits, int32_t Pitch, uint32_t RedMask, uint32_t GreenMask,
                    uint32_t BlueMask, uint32_t AlphaMask) {
  FillSurfaceHeader(Surface, skRGB, Width, Height, BitCount, Bits, Pitch);
  Surface.SetChannel(0, MakeChannel(RedMask, false));
  Surface.SetChannel(1, MakeChannel(GreenMask, false));
  Surface.SetChannel(2, MakeChannel(BlueMask, false));
  Surface.SetChannel(3, MakeChannel(AlphaMask, false));
}

bool SameFormat(const TRenderSurface& A, const TRenderSurface& B) {
  if (A.Kind == skIndexed)
    return B.Kind == skIndexed && A.Channel(0).Mask == B.Channel(0).Mask &&
           A.Channel(1).Mask == B.Channel(1).Mask;
  if (A.Kind == skRGB) {
    if (B.Kind != skRGB) return false;
    for (int c = 0; c < 4; ++c)
      if (A.Channel(c).Mask != B.Channel(c).Mask) return false;
    return true;
  }
  return false;
}

TRenderChannels SurfaceChannels(const TRenderSurface& Surface) {
  TRenderChannels r = chsNone;
  if (Surface.Kind == skIndexed) {
    if (Surface.Channel(0).Mask != 0) r = r | chsRGB;
    if (Surface.Channel(1).Mask != 0) r = r | chsAlpha;
  } else if (Surface.Kind == skRGB) {
    for (int c = 0; c < 4; ++c)
      if (Surface.Channel(c).Mask != 0) r.Bits |= static_cast<uint8_t>(1u << c);
  }
  return r;
}

// ---------------------------------------------------------------------------
// Pixel rules

uint32_t ReadPixel(const uint8_t* Address, int32_t BitCount) {
  switch (BitCount) {
    case 8: return Address[0];
    case 16: { uint16_t v; std::memcpy(&v, Address, 2); return v; }
    case 24: return Address[0] | (static_cast<uint32_t>(Address[1]) << 8) | (static_cast<uint32_t>(Address[2]) << 16);
    case 32: { uint32_t v; std::memcpy(&v, Address, 4); return v; }
    default: return 0;
  }
}

void WritePixel(uint8_t* Address, int32_t BitCount, uint32_t Pixel) {
  switch (BitCount) {
    case 8: Address[0] = static_cast<uint8_t>(Pixel); break;
    case 16: { const uint16_t v = static_cast<uint16_t>(Pixel); std::memcpy(Address, &v, 2); break; }
    case 24:
      Address[0] = static_cast<uint8_t>(Pixel);
      Address[1] = static_cast<uint8_t>(Pixel >> 8);
      Address[2] = static_cast<uint8_t>(Pixel >> 16);
      break;
    case 32: std::memcpy(Address, &Pixel, 4); break;
    default: break;
  }
}

namespace {
// Byte and shift of pixel X in a row of pixels narrower than a byte.
inline uint32_t SubByteShift(int32_t BitCount, uint32_t X) {
  const uint32_t bits = static_cast<uint32_t>(BitCount);
  const uint32_t perByte = 8 / bits;
  return 8 - bits * (X % perByte + 1);
}
}  // namespace

uint32_t ReadRowPixel(const uint8_t* Row, int32_t BitCount, uint32_t X) {
  switch (BitCount) {
    case 1: case 2: case 4: {
      const uint8_t byte = Row[static_cast<uintptr_t>(X) * static_cast<uint32_t>(BitCount) / 8];
      return (byte >> SubByteShift(BitCount, X)) & ((1u << BitCount) - 1);
    }
    case 8: case 16: case 24: case 32:
      return ReadPixel(Row + static_cast<uintptr_t>(X) * static_cast<uint32_t>(BitCount / 8), BitCount);
    default: return 0;
  }
}

void WriteRowPixel(uint8_t* Row, int32_t BitCount, uint32_t X, uint32_t Pixel) {
  switch (BitCount) {
    case 1: case 2: case 4: {
      uint8_t& byte = Row[static_cast<uintptr_t>(X) * static_cast<uint32_t>(BitCount) / 8];
      const uint32_t shift = SubByteShift(BitCount, X);
      const uint32_t mask = ((1u << BitCount) - 1) << shift;
      byte = static_cast<uint8_t>((byte & ~mask) | ((Pixel << shift) & mask));
      break;
    }
    case 8: case 16: case 24: case 32:
      WritePixel(Row + static_cast<uintptr_t>(X) * static_cast<uint32_t>(BitCount / 8), BitCount, Pixel);
      break;
    default: break;
  }
}

uint32_t ReadTexel(const TRenderSurface& Surface, uint32_t X, uint32_t Y) {
  return RenderPixel::Fetch(Surface.Bits, Surface.Pitch, Surface.BitCount, X, Y);
}

static void SurfaceSlots(const TRenderSurface& S, TRenderChannel (&slots)[4]) {
  for (int c = 0; c < 4; ++c) slots[c] = S.Channel(c);
}

void WidenPixel(const TRenderSurface& Surface, uint32_t Pixel, TRenderChannels Channels,
                const TRenderColor& Default, TRenderColor& Color) {
  TRenderChannel slots[4];
  SurfaceSlots(Surface, slots);
  RenderPixel::Widen(Surface.Kind, slots, Surface.Palette, Pixel, Channels, Default, Color);
}

uint32_t NarrowPixel(const TRenderSurface& Surface, const TRenderColor& Color, TRenderChannels Channels) {
  TRenderChannel slots[4];
  SurfaceSlots(Surface, slots);
  return RenderPixel::Narrow(slots, Color, Channels);
}

// ---------------------------------------------------------------------------
// Unit start-up: processor detection and tables

bool DetectCpuHasMMX() {
#if defined(__i386__) || defined(__x86_64__)
  // __get_cpuid_max tests the ID flag before it uses the instruction.
  if (__get_cpuid_max(0, nullptr) < 1) return false;
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (edx >> 23) & 1;
#else
  return false;
#endif
}

bool CpuHasMMX = false;

uint8_t SaturateAddTable[512];
uint8_t SaturateSubTable[511];

void RenderMachineStartup() {
  static std::once_flag once;
  std::call_once(once, [] {
    CpuHasMMX = DetectCpuHasMMX();
    for (int i = 0; i < 512; ++i) SaturateAddTable[i] = static_cast<uint8_t>(i <= 255 ? i : 255);
    for (int d = -255; d <= 255; ++d) SaturateSubTable[d + 255] = static_cast<uint8_t>(d >= 0 ? d : 0);
  });
}

const TRenderColor RenderZeroColor{};

// ---------------------------------------------------------------------------
// The machine

// Room for the routine of any tree within the node and stage limits.
static constexpr size_t RenderCodeSize = 128 * 1024;

TDXRMachine::TDXRMachine()
    : Code(nullptr), Entry(nullptr), NodeCount(0), Nodes{}, UsesPacked(false), Temps{},
      Destination(nullptr), ColorStages{}, UsedColorStages{}, UsedColorStageCount(0),
      TextureStages{}, UsedTextureStages{}, UsedTextureStageCount(0), DestX(0), DestY(0),
      Program{} {
  // A machine needs the unit's tables; a program that did not start the
  // unit itself (a tool, a benchmark) gets them here.
  RenderMachineStartup();
#if defined(__i386__) || defined(__x86_64__)
  Code = static_cast<uint8_t*>(ExecMemoryAllocate(RenderCodeSize));
  if (Code) {
    CodeSize = RenderCodeSize;
    Scratch = new uint8_t[RenderCodeSize];
  }
#endif
#if defined(TESSAREN_FORCE_EVALUATOR)
  Backend = TRenderBackend::Evaluator;
#else
  // One binary can run every draw through the evaluator, to compare the two.
  const char* forced = std::getenv("TESSAREN_RENDER_EVALUATOR");
  if (forced && *forced && *forced != '0') Backend = TRenderBackend::Evaluator;
#endif
}

TDXRMachine::~TDXRMachine() {
  RenderReleaseX86(*this);
  if (Code) ExecMemoryFree(Code, CodeSize);
  delete[] Scratch;
}

void TDXRMachine::Reset() {
  Entry = nullptr;
  NodeCount = 0;
  PoolOverflow = false;
  Destination = nullptr;
  UsesPacked = false;
  UsedColorStageCount = 0;
  UsedTextureStageCount = 0;
  for (auto& s : ColorStages) s = TColorStage{};
  for (auto& s : TextureStages) s = TTextureStage{};
  DestX = DestY = 0;
}

TRenderNode* TDXRMachine::NewNode(TRenderNodeKind Kind) {
  if (NodeCount < 0 || NodeCount >= RenderMaxNodes) {
    PoolOverflow = true;
    return nullptr;
  }
  TRenderNode* n = &Nodes[NodeCount++];
  *n = TRenderNode{};
  n->Kind = Kind;
  return n;
}

TRenderNode* TDXRMachine::NewTextureNode(int32_t Stage) {
  TRenderNode* n = NewNode(nkTexture);
  if (n) n->Stage = Stage;
  return n;
}

TRenderNode* TDXRMachine::NewBlendNode(TRenderBlendMode Mode, TRenderNode* Left, TRenderNode* Right) {
  TRenderNode* n = NewNode(nkBlend);
  if (n) {
    n->Mode = Mode;
    n->Left = Left;
    n->Right = Right;
  }
  return n;
}

using TRenderRoutine = void (*)(int32_t);

void TDXRMachine::Run(int32_t Count) {
  if (Count <= 0 || Entry == nullptr) return;
  if (Entry == &Program) {
    RenderEvaluate(*this, Program, Count);
    return;
  }
  // The routine saves the registers its calling convention asks for and
  // empties the packed state before it returns.
  reinterpret_cast<TRenderRoutine>(Entry)(Count);
}
