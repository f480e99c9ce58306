// Render surfaces, pixel rules, unit tables and the machine's life cycle.
#include "render/DXRender.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "render/ExecMemory.h"
#include "render/RenderPixel.h"
#include "render/RenderBackend.h"
#include "render/RenderFastPaths.h"
#include "render/RenderLevels.h"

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
  // An empty mask gives 31, the same as a mask of bit 31 alone, so MakeChannel can shift by the
  // result without reaching 32.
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
    // s is the left shift that puts the top bit of an 8-bit value on the top bit of the mask,
    // whose bits must be adjacent for this to hold. A negative s means the channel is too narrow
    // and low bits are lost. 0xF800 has low 11 and 5 bits, so Shift is 8; 0x001F has low 0 and 5
    // bits, so s is -3 and Loss 3.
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

// Channels 0 and 1 have a field of their own; 2 and 3 lie in the bytes that begin at Palette and
// are copied out from there.
TRenderChannel TRenderSurface::Channel(int c) const {
  TRenderChannel ch;
  if (c <= 1)
    ch = Slot01[c & 1];
  else
    std::memcpy(&ch, reinterpret_cast<const uint8_t*>(this) + offsetof(TRenderSurface, Palette) + (c & 1) * sizeof ch,
                sizeof ch);
  return ch;
}

// Writing channel 2 or 3 overwrites Palette, so it suits RGB surfaces only; MakeIndexedSurface
// sets 0 and 1 alone.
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
  // Negating as unsigned also works for the smallest int32. Pitches of -2560 and 2560 both give
  // PitchBits 11.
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

// Surfaces match by kind and channel masks alone; size, pitch, bit count and palette play no part.
// A surface of neither kind matches nothing, not even itself.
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
  // The 16- and 32-bit cases use memcpy because the address need not be aligned. The 24-bit case
  // puts the value together low byte first, as a little-endian load would. Other bit counts read
  // as 0.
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
  // The leftmost pixel sits in the highest bits. At 2 bits, pixel 5 is the second of its byte (5 %
  // 4 = 1), so the shift is 8 - 2 x 2 = 4. BitCount must be 1, 2 or 4.
  const uint32_t bits = static_cast<uint32_t>(BitCount);
  const uint32_t perByte = 8 / bits;
  return 8 - bits * (X % perByte + 1);
}
}  // namespace

uint32_t ReadRowPixel(const uint8_t* Row, int32_t BitCount, uint32_t X) {
  switch (BitCount) {
    case 1: case 2: case 4: {
      // X is widened first so that a 64-bit build does not wrap the product at 32 bits. At 1 bit,
      // pixel 13 is in byte 1 with a shift of 2.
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
      // Neighbouring pixels share the byte, so only this pixel's bits may change, and excess bits
      // of Pixel are cut off. At 2 bits and a shift of 4 the mask is 0x30.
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

// Gathers the split channel storage into one array for the pixel rules. Entries 2 and 3 are real
// channels only for an RGB surface; for an indexed one they are the bytes at Palette.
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
// Unit start-up: processor detection, levels and tables

namespace {

struct TCpuid {
  unsigned A = 0, B = 0, C = 0, D = 0;
};

// Leaf `Leaf` (subleaf 0) of the processor identification, where the
// processor has the instruction and the leaf (__get_cpuid_max tests the ID
// flag before it uses the instruction); false otherwise.
bool Cpuid(unsigned Leaf, TCpuid& R) {
#if defined(__i386__) || defined(__x86_64__)
  if (__get_cpuid_max(0, nullptr) < Leaf) return false;
  __cpuid_count(Leaf, 0, R.A, R.B, R.C, R.D);
  return true;
#else
  (void)Leaf;
  (void)R;
  return false;
#endif
}

}  // namespace

bool DetectCpuHasMMX() {
  TCpuid r;
  return Cpuid(1, r) && ((r.D >> 23) & 1);
}

bool DetectCpuHasSSE2() {
  TCpuid r;
  return Cpuid(1, r) && ((r.D >> 26) & 1);
}

bool DetectCpuHasAVX2() {
  TCpuid r;
  // AVX and OSXSAVE, then the system's consent to save xmm and ymm state.
  if (!Cpuid(1, r) || ((r.C >> 28) & 1) == 0 || ((r.C >> 27) & 1) == 0) return false;
#if defined(__i386__) || defined(__x86_64__)
  uint32_t xcr0lo, xcr0hi;
  // xgetbv faults unless the system has turned on OSXSAVE, so it must stay behind the test above.
  asm volatile("xgetbv" : "=a"(xcr0lo), "=d"(xcr0hi) : "c"(0));
  (void)xcr0hi;
  if ((xcr0lo & 6) != 6) return false;
#endif
  return Cpuid(7, r) && ((r.B >> 5) & 1);
}

bool CpuHasMMX = false;
bool CpuHasSSE2 = false;
bool CpuHasAVX2 = false;

namespace {
// Keeps the raw finding, so that MMX can come back when a later RenderDisableLevels call no longer
// disables it.
bool DetectedMMX = false;
uint32_t DisabledLevels = 0;
}  // namespace

uint32_t RenderLevels() {
  uint32_t have = rlFast;
  if (CpuHasMMX) have |= rlMMX;
  if (CpuHasSSE2) have |= rlSSE2;
  if (CpuHasAVX2 && CpuHasSSE2) have |= rlAVX2;
  return have & ~DisabledLevels;
}

uint32_t RenderDisabledLevels() { return DisabledLevels; }

// Replaces the whole mask instead of adding to it, and returns the old one so that a caller can
// put it back. Bits outside rlAll are dropped.
uint32_t RenderDisableLevels(uint32_t Disabled) {
  const uint32_t before = DisabledLevels;
  DisabledLevels = Disabled & rlAll;
  CpuHasMMX = DetectedMMX && !(DisabledLevels & rlMMX);
  return before;
}

// Names are lower case and parted by a comma, space or semicolon. Unknown and empty words are
// passed over, so "sse2, avx2" gives both levels; null text gives 0.
uint32_t RenderParseLevels(const char* Text) {
  static const struct {
    const char* Name;
    uint32_t Level;
  } names[] = {{"mmx", rlMMX}, {"fast", rlFast}, {"sse2", rlSSE2}, {"avx2", rlAVX2}, {"all", rlAll}};
  uint32_t r = 0;
  if (!Text) return r;
  const char* p = Text;
  while (*p) {
    const char* e = p;
    while (*e && *e != ',' && *e != ' ' && *e != ';') ++e;
    // The lengths must agree as well, since strncmp over the word alone would take "sse" for
    // "sse2".
    for (const auto& n : names)
      if (std::strlen(n.Name) == static_cast<size_t>(e - p) && std::strncmp(p, n.Name, e - p) == 0) r |= n.Level;
    p = *e ? e + 1 : e;
  }
  return r;
}

std::string RenderLevelsText(uint32_t Levels) {
  std::string s;
  for (const auto& [level, name] : {std::pair{rlAVX2, "avx2"}, std::pair{rlSSE2, "sse2"},
                                    std::pair{rlFast, "fast"}, std::pair{rlMMX, "mmx"}})
    if (Levels & level) s += s.empty() ? name : std::string(" ") + name;
  return s.empty() ? "none" : s;
}

// Indexed by the sum of two bytes, at most 510: 200 + 100 reads entry 300, which is 255.
uint8_t SaturateAddTable[512];
// Indexed by a difference of two bytes plus 255, which keeps the index from going negative: 10 -
// 30 reads entry 235, which is 0.
uint8_t SaturateSubTable[511];

void RenderMachineStartup() {
  static std::once_flag once;
  std::call_once(once, [] {
    CpuHasMMX = DetectCpuHasMMX();
    DetectedMMX = CpuHasMMX;
    CpuHasSSE2 = DetectCpuHasSSE2();
    CpuHasAVX2 = DetectCpuHasAVX2();
    // DetectedMMX must be set by now, as this call works CpuHasMMX out from it. An unset variable
    // arrives as null and disables nothing.
    RenderDisableLevels(RenderParseLevels(std::getenv("TESSAREN_RENDER_DISABLE")));
    for (int i = 0; i < 512; ++i) SaturateAddTable[i] = static_cast<uint8_t>(i <= 255 ? i : 255);
    for (int d = -255; d <= 255; ++d) SaturateSubTable[d + 255] = static_cast<uint8_t>(d >= 0 ? d : 0);
  });
}

// ---------------------------------------------------------------------------
// The machine

TDXRMachine::TDXRMachine()
    : Record(std::make_unique<TRenderRunRecord>()), Code(nullptr), Entry(nullptr), NodeCount(0), Nodes{},
      UsesPacked(false), Temps(Record->Slots),
      Destination(nullptr), ColorStages{}, UsedColorStages{}, UsedColorStageCount(0),
      TextureStages{}, UsedTextureStages{}, UsedTextureStageCount(0), DestX(0), DestY(0),
      Program{} {
  // A machine needs the unit's tables; a program that did not start the
  // unit itself (a tool, a benchmark) gets them here.
  RenderMachineStartup();
  std::memset(static_cast<void*>(Record.get()), 0, sizeof *Record);
  for (int i = 0; i < 16; ++i) {
    Record->MaskRGB16[i] = i % 4 == 3 ? 0 : 0xFFFF;
    Record->One0[i] = i % 4 == 0 ? 1 : 0;
    Record->M_F800[i] = 0xF800;
    Record->M_07E0[i] = 0x07E0;
  }
  for (int i = 0; i < 8; ++i) Record->Iota[i] = i;
  std::memcpy(Record->SaturateAdd, SaturateAddTable, sizeof SaturateAddTable);
  std::memcpy(Record->SaturateSub, SaturateSubTable, sizeof SaturateSubTable);
  EvaluatorBackend = MakeRenderEvaluator();
  NativeBackend = MakeRenderX86();
  if (NativeBackend) Code = NativeBackend->CodeBlock();
#if defined(TESSAREN_FORCE_EVALUATOR)
  Backend = TRenderBackend::Evaluator;
#else
  // One binary can run every draw through the evaluator, to compare the two.
  const char* forced = std::getenv("TESSAREN_RENDER_EVALUATOR");
  if (forced && *forced && *forced != '0') Backend = TRenderBackend::Evaluator;
#endif
}

// Defined here, where the backend type is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
TDXRMachine::~TDXRMachine() = default;

bool TDXRMachine::EntryIsNative() const { return Entry != nullptr && Active != nullptr && Active->Native(); }
size_t TDXRMachine::CodeCapacity() const { return NativeBackend ? NativeBackend->CodeCapacity() : 0; }
size_t TDXRMachine::CodeUsed() const { return NativeBackend ? NativeBackend->CodeUsed() : 0; }
uint64_t TDXRMachine::RoutinesGenerated() const { return NativeBackend ? NativeBackend->Generated() : 0; }

const char* TDXRMachine::RoutineShape() const {
  const TRenderFastRow* row = RenderFastRowOf(Program);
  return EntryIsNative() && row ? row->Name : "general";
}

// Drops the routine, so Run does nothing until another Compile succeeds. The Backend choice and
// the run record, with its work slots, are left as they are.
void TDXRMachine::Reset() {
  Entry = nullptr;
  Active = nullptr;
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
  // PoolOverflow stays set until Reset, so running out of nodes is remembered even when the caller
  // ignores the null.
  if (NodeCount < 0 || NodeCount >= RenderMaxNodes) {
    PoolOverflow = true;
    return nullptr;
  }
  // Nodes live in the machine's own array. After Reset the same places are handed out again, so
  // node pointers must not be kept across it, and each place is cleared before reuse.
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

// The record gets the positions and colours of the moment (the work slots
// are its own); after the routine they go back to the machine.
TRenderRunRecord& TDXRMachine::BindRun(int32_t Count) {
  TRenderRunRecord& R = *Record;
  const TRenderProgram& P = Program;
  R.DestX = DestX;
  R.DestY = DestY;
  R.Count = Count;
  // Visits the set bits from the lowest up: 0b101 gives stages 0 and 2. The loop test also keeps
  // zero away from __builtin_ctz, whose result would be undefined.
  for (uint32_t bits = P.TextureStagesRead; bits; bits &= bits - 1) {
    const int s = __builtin_ctz(bits);
    R.Textures[s].U = TextureStages[s].U;
    R.Textures[s].V = TextureStages[s].V;
    // Without the bit, the steps already in the record stay as they are.
    if (P.LiveSteps & (1u << s)) {
      R.Textures[s].StepU = TextureStages[s].StepU;
      R.Textures[s].StepV = TextureStages[s].StepV;
    }
  }
  for (uint32_t bits = P.ColorStagesRead; bits; bits &= bits - 1) {
    const int s = __builtin_ctz(bits);
    R.Colors[s].Color = ColorStages[s].Color;
    R.Colors[s].Step = ColorStages[s].Step;
  }
  return R;
}

void TDXRMachine::UnbindRun() {
  const TRenderRunRecord& R = *Record;
  const TRenderProgram& P = Program;
  // Only the stages marked as stepped come back; the others keep their values in the machine.
  // DestX and DestY are not copied back, so a caller moves them itself between runs.
  for (uint32_t bits = P.TextureStagesStepped; bits; bits &= bits - 1) {
    const int s = __builtin_ctz(bits);
    TextureStages[s].U = R.Textures[s].U;
    TextureStages[s].V = R.Textures[s].V;
  }
  for (uint32_t bits = P.ColorStagesStepped; bits; bits &= bits - 1) {
    const int s = __builtin_ctz(bits);
    ColorStages[s].Color = R.Colors[s].Color;
  }
}

void TDXRMachine::Run(int32_t Count) {
  if (Count <= 0 || Entry == nullptr || Active == nullptr) return;
  // Entry is meant for the backend that made it, so the two are set and used together. After
  // UnbindRun, the next Run carries on where the stepped stages stopped.
  Active->Run(Entry, BindRun(Count));
  UnbindRun();
}

// Neither binds nor unbinds: the caller fills R and, to get stepped values back into the machine,
// calls UnbindRun itself, as TRowRuns does once for all rows of a draw.
void TDXRMachine::RunFrom(TRenderRunRecord& R) {
  if (R.Count <= 0 || Entry == nullptr || Active == nullptr) return;
  Active->Run(Entry, R);
}

// ---------------------------------------------------------------------------
// Signatures and run records

size_t TRenderSignature::Size() const {
  const int32_t n = OpCount < 0 ? 0 : OpCount > RenderMaxOps ? RenderMaxOps : OpCount;
  return offsetof(TRenderSignature, Ops) + static_cast<size_t>(n) * sizeof(TRenderOp);
}

bool TRenderSignature::operator==(const TRenderSignature& o) const {
  // Raw bytes are compared, padding included, so a signature must be cleared before it is filled,
  // or equal ones could differ. Ops past OpCount do not count.
  return Size() == o.Size() && std::memcmp(this, &o, Size()) == 0;
}

int RecordSlotIndex(uint16_t Offset) {
  const size_t base = offsetof(TRenderRunRecord, Slots);
  // Tested before the subtraction, which is unsigned and would wrap below base. An offset into the
  // middle of a slot gives -1 too, while base + 2 x sizeof(TRenderColor) gives 2.
  if (Offset < base || Offset >= base + sizeof(TRenderRunRecord::Slots)) return -1;
  if ((Offset - base) % sizeof(TRenderColor) != 0) return -1;
  return static_cast<int>((Offset - base) / sizeof(TRenderColor));
}
