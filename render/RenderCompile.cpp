// The compile passes: check, annotate and simplify the tree, mark the stages
// in use, lower the tree to the flat routine description, and hand that to
// the x86 generator (or keep it for the evaluator).
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "render/DXRender.h"
#include "render/RenderBackend.h"
#include "render/RenderDump.h"
#include "render/RenderFastPaths.h"
#include "render/RenderLevels.h"

namespace {

// The blend modes as the compile passes see them: the channels each asks of
// its operands (the colour sets are intersected with what the blend node must
// deliver, the "always" sets not), and whether it has a packed (whole-lane)
// form. A mode's arithmetic is in the two backends.
struct TBlendModeRow {
  TRenderChannels Color1, Always1, Color2, Always2;
  bool Packed;
};

constexpr TBlendModeRow BlendModes[RenderBlendModeCount] = {
    // operand 1         operand 2          packed
    {chsNone, chsNone, chsNone, chsNone, false},   // bmZero
    {chsRGBA, chsNone, chsNone, chsNone, true},    // bmFirst
    {chsNone, chsNone, chsRGBA, chsNone, true},    // bmSecond
    {chsRGBA, chsNone, chsRGBA, chsNone, true},    // bmAdd
    {chsRGBA, chsNone, chsRGBA, chsNone, true},    // bmSubtract
    {chsRGBA, chsNone, chsRGBA, chsNone, true},    // bmReverseSubtract
    {chsRGBA, chsNone, chsRGBA, chsNone, true},    // bmMultiply
    {chsRGB, chsAlpha, chsNone, chsNone, false},   // bmFirstByAlpha
    {chsRGB, chsAlpha, chsRGBA, chsNone, false},   // bmAddFirstByAlpha
    {chsRGB, chsAlpha, chsRGBA, chsNone, false},   // bmSubtractFirstByAlpha
    {chsRGB, chsAlpha, chsRGBA, chsNone, false},   // bmAlphaBlend
    {chsRGB, chsAlpha, chsRGBA, chsNone, false},   // bmInverseAlphaBlend
    {chsRGB, chsNone, chsNone, chsAlpha, true},    // bmFirstColorSecondAlpha
    {chsRGB, chsAlpha, chsRGB, chsAlpha, false},   // bmModulate
    {chsRGBA, chsNone, chsRGBA, chsNone, true},    // bmAddColor
};

// Copies the format by value, so the lowered routine can be compared and kept without the surface
// it came from.
TRenderFormat FreezeFormat(const TRenderSurface& s) {
  TRenderFormat f{};
  f.Kind = s.Kind;
  f.BitCount = s.BitCount;
  for (int c = 0; c < 4; ++c) f.Slots[c] = s.Channel(c);
  return f;
}

// The largest texel a fetch of this depth gives (0 for depths it does not read).
uint32_t LargestTexel(int32_t bits) {
  switch (bits) {
    case 1: case 2: case 4: case 8: case 16: case 24: return (1u << bits) - 1;
    // Shifting a 32-bit one by 32 is undefined in C++, so this depth cannot share the formula
    // above.
    case 32: return 0xFFFFFFFFu;
    default: return 0;
  }
}

uint32_t AbsPitch(int32_t pitch) {
  // Negating in unsigned makes the smallest int32 come out as 2^31 instead of overflowing.
  return pitch < 0 ? 0u - static_cast<uint32_t>(pitch) : static_cast<uint32_t>(pitch);
}

}  // namespace

namespace {

struct TRenderCompiler {
  TDXRMachine& M;
  TRenderProgram& P;
  TRenderRunRecord& R;
  int32_t SlotCount = 0;
  int32_t ConstantCount = 0;
  bool Failed = false;
  // The levels in force, fixed for this lowering.
  const uint32_t Levels = RenderLevels();
  const bool Packed = (Levels & rlMMX) != 0;
  bool Visited[RenderMaxNodes] = {};

  TRenderCompiler(TDXRMachine& m, TRenderProgram& p, TRenderRunRecord& r) : M(m), P(p), R(r) {}

  // Searches by address comparison, so a pointer from outside the pool is merely not found and
  // gives -1. The count is clamped to the pool's size before it bounds the loop.
  int NodeIndex(const TRenderNode* n) const {
    const int32_t count = M.NodeCount < 0 ? 0 : (M.NodeCount > RenderMaxNodes ? RenderMaxNodes : M.NodeCount);
    for (int i = 0; i < count; ++i)
      if (&M.Nodes[i] == n) return i;
    return -1;
  }

  // The tree must be made of this pool's nodes, each reached once, with valid
  // kinds, modes and stage numbers and both operands on every blend node.
  bool Check(const TRenderNode* n) {
    const int i = n ? NodeIndex(n) : -1;
    // Refusing a second visit ends the recursion on a cycle and rules out shared nodes, whose
    // single Channels field could not hold the requests of two parents.
    if (i < 0 || Visited[i]) return false;
    Visited[i] = true;
    switch (n->Kind) {
      case nkZero:
      case nkConstant:
      case nkDestination: return true;
      case nkColorStage: return n->Stage >= 0 && n->Stage < RenderMaxStages;
      // A texture node needs its stage's surface, also where it ends up as an
      // operand whose channels all come from the default colour.
      case nkTexture:
        return n->Stage >= 0 && n->Stage < RenderMaxStages && M.TextureStages[n->Stage].Surface != nullptr;
      case nkBlend:
        // The mode is tested here because Simplify uses it as an index into Requests without a
        // further test.
        return n->Mode < RenderBlendModeCount && Check(n->Left) && Check(n->Right);
    }
    return false;
  }

  void Simplify(TRenderNode*& link) {
    TRenderNode* n = link;
    if (n->Kind != nkBlend) return;
    const TRenderChannels C = n->Channels;
    const TBlendModeRow& r = BlendModes[n->Mode];
    n->Left->Channels = (C & r.Color1) | r.Always1;
    n->Right->Channels = (C & r.Color2) | r.Always2;
    Simplify(n->Left);
    Simplify(n->Right);
    switch (n->Mode) {
      case bmZero:
        n->Kind = nkZero;
        n->Left = n->Right = nullptr;
        break;
      case bmFirst:
        link = n->Left;
        link->Channels = C;
        break;
      case bmSecond:
        link = n->Right;
        link->Channels = C;
        break;
      case bmAdd:
        if (n->Right->Kind == nkZero) {
          link = n->Left;
          link->Channels = C;
        } else if (n->Left->Kind == nkZero) {
          link = n->Right;
          link->Channels = C;
        }
        break;
      case bmSubtract:
        if (n->Right->Kind == nkZero) {
          link = n->Left;
          link->Channels = C;
        }
        break;
      default:
        if ((r.Color1 | r.Always1).Empty()) n->Left = nullptr;
        if ((r.Color2 | r.Always2).Empty()) n->Right = nullptr;
        break;
    }
  }

  static TRenderChannels TextureChannels(const TTextureStage& s) {
    return s.Surface ? SurfaceChannels(*s.Surface) : chsNone;
  }

  void Mark(const TRenderNode* n) {
    switch (n->Kind) {
      case nkColorStage: {
        TColorStage& s = M.ColorStages[n->Stage];
        // Several nodes may name the same stage, so their requests are united.
        s.Channels = s.Channels | n->Channels;
        s.Used = !s.Channels.Empty();
        break;
      }
      case nkTexture: {
        TTextureStage& s = M.TextureStages[n->Stage];
        // Channels the texture lacks are left out: RGBA asked of a texture without alpha marks
        // RGB. A texture asked for nothing it holds stays unused and gets no step op.
        s.Channels = s.Channels | (n->Channels & TextureChannels(s));
        s.Used = !s.Channels.Empty();
        break;
      }
      case nkBlend:
        if (n->Left) Mark(n->Left);
        if (n->Right) Mark(n->Right);
        break;
      default: break;
    }
  }

  // Takes the next op with every byte zero. Binding reads Src2 on copy and write ops too, which do
  // not set it, so it must not hold leftovers.
  TRenderOp& NewOp(TRenderOpKind kind) {
    TRenderOp& op = P.Ops[P.OpCount++];
    std::memset(static_cast<void*>(&op), 0, sizeof op);
    op.Kind = kind;
    return op;
  }

  int NewSlot() {
    if (SlotCount >= RenderMaxTemps) {
      Failed = true;
      // The last slot is still a valid index, so writes to M.Temps stay inside the array until
      // Compile sees Failed. Slots are handed out once and not reused within a lowering.
      return RenderMaxTemps - 1;
    }
    return SlotCount++;
  }

  // The op stores just the returned offset; the colour itself lies in the record. Each use takes
  // its own entry, equal colours included.
  uint16_t Constant(const TRenderColor& c) {
    if (ConstantCount >= RenderMaxNodes) {
      Failed = true;
      return RecordZero;
    }
    R.Constants[ConstantCount] = c;
    return RecordConstant(ConstantCount++);
  }

  // The stage's values that stay from one run to the next.
  void BindTexture(int stage) {
    const TTextureStage& s = M.TextureStages[stage];
    const TRenderSurface& T = *s.Surface;
    TRenderRunTexture& t = R.Textures[stage];
    t.Bits = T.Bits;
    t.Palette = T.Palette;
    t.Pitch = T.Pitch;
    t.Key = s.ColorKey;
    t.WrapMaskX = static_cast<uint32_t>(T.WidthMask);
    t.WrapMaskY = static_cast<uint32_t>(T.HeightMask);
    t.Default = s.DefaultColor;
  }

  // A slot of -1 goes with raw: the texels then go straight to the destination and no opWrite
  // follows.
  void EmitTexture(const TRenderNode* n, int slot, bool raw) {
    const TTextureStage& s = M.TextureStages[n->Stage];
    if (!s.Surface) {
      Failed = true;
      return;
    }
    const TRenderSurface& T = *s.Surface;
    TRenderOp& op = NewOp(opTexture);
    op.Stage = static_cast<uint8_t>(n->Stage);
    op.Channels = n->Channels;
    op.Dst = slot < 0 ? 0 : RecordSlot(slot);
    op.RawWrite = raw;
    op.Addressing = s.Addressing;
    op.KeyEnabled = s.ColorKeyEnabled;
    const uint32_t alphaMask = T.Channel(T.Kind == skIndexed ? 1 : 3).Mask;
    // Without alpha the whole texel is compared, and at 32 bits the unused top byte is cleared
    // first. With alpha its bits are left out of the comparison: a 16-bit alpha mask of 0x8000
    // gives a KeyMask of 0xFFFF7FFF.
    if (alphaMask == 0) {
      op.KeyClearsTop = s.ColorKeyEnabled && T.BitCount == 32;
      op.KeyMask = 0xFFFFFFFFu;
    } else {
      op.KeyMask = ~alphaMask;
      if (T.BitCount == 32) op.KeyMask &= 0x00FFFFFFu;
    }
    // A key that no texel can equal is not tested.
    const bool fetches = s.Addressing == taWrap || s.Addressing == taDirect;
    // With that KeyMask a key of 0xFC1F has bit 15 set, which no masked texel can have, so the
    // test is dropped; 0x7C1F keeps it. A key of 0x10000 fails on size at 16 bits. Addressing
    // modes that do not fetch get a largest value of 0, which leaves just key 0.
    const uint32_t largest = fetches ? (op.KeyClearsTop ? 0x00FFFFFFu : LargestTexel(T.BitCount)) : 0;
    op.KeyTested = s.ColorKeyEnabled && (s.ColorKey & ~op.KeyMask) == 0 && s.ColorKey <= largest;
    // Gathered offsets are 32-bit and wide columns 16-bit: the texture is small enough for both.
    const int64_t span = int64_t{AbsPitch(T.Pitch)} * T.Height + int64_t{T.Width} * 4;
    // Worked in 64 bits so that the product cannot wrap. A pitch of 2560 with 480 rows and 640
    // columns spans 1228800 + 2560 = 1231360 bytes, well below 2^31; a width of 65536 still has
    // 65535 as its last column.
    op.TexSmall = T.Width > 0 && T.Height > 0 && T.Width <= 65536 && span < (int64_t{1} << 31);
    op.Format = FreezeFormat(T);
    BindTexture(n->Stage);
  }

  // Evaluates node n into slot.
  void Emit(TRenderNode* n, int slot) {
    switch (n->Kind) {
      case nkZero:
        // A node asked for no channels needs no op, here and for textures and the destination
        // below.
        if (!n->Channels.Empty()) NewOp(opZero).Dst = RecordSlot(slot);
        break;
      case nkColorStage:
      case nkConstant: {
        const uint16_t src = n->Kind == nkConstant ? Constant(n->Color) : RecordStageColor(n->Stage);
        TRenderOp& op = NewOp(opCopy);
        op.Dst = RecordSlot(slot);
        op.Src = src;
        break;
      }
      case nkTexture:
        if (!n->Channels.Empty()) EmitTexture(n, slot, false);
        break;
      case nkDestination:
        if (!n->Channels.Empty()) {
          TRenderOp& op = NewOp(opDestination);
          op.Dst = RecordSlot(slot);
          op.Channels = n->Channels;
          op.Format = P.DestFormat;
        }
        break;
      case nkBlend: EmitBlend(n, slot); break;
    }
  }

  uint16_t Operand(TRenderNode* n) {
    if (!n) return RecordZero;
    switch (n->Kind) {
      case nkZero: return RecordZero;
      case nkColorStage: return RecordStageColor(n->Stage);
      case nkConstant: return Constant(n->Color);
      case nkTexture: {
        // Channels the texture lacks come from its default colour, set once
        // here in the work slot (the alpha so set is the blend's opacity).
        const int slot = NewSlot();
        const TTextureStage& s = M.TextureStages[n->Stage];
        const TRenderChannels missing = n->Channels - TextureChannels(s);
        for (int c = 0; c < 4; ++c)
          if (missing.Has(c)) M.Temps[slot].W[c] = s.DefaultColor.W[c];
        n->Channels = n->Channels - missing;
        Emit(n, slot);
        return RecordSlot(slot);
      }
      default: {
        const int slot = NewSlot();
        Emit(n, slot);
        return RecordSlot(slot);
      }
    }
  }

  void EmitBlend(TRenderNode* n, int slot) {
    const uint16_t o1 = Operand(n->Left);
    const uint16_t o2 = Operand(n->Right);
    if (n->Channels.Empty()) return;
    const uint16_t d = RecordSlot(slot);
    if ((n->Mode == bmFirst && o1 == d) || (n->Mode == bmSecond && o2 == d)) return;
    TRenderOp& op = NewOp(opBlend);
    op.Mode = n->Mode;
    op.Channels = n->Channels;
    op.Dst = d;
    op.Src = o1;
    op.Src2 = o2;
    op.Packed = Packed && BlendModes[n->Mode].Packed;
  }

  void Lower(TRenderNode* root) {
    const TRenderSurface& D = *M.Destination;
    P.Levels = Levels;
    P.DestBytes = D.BitCount / 8;
    P.DestFormat = FreezeFormat(D);
    R.DestBits = D.Bits;
    R.DestPalette = D.Palette;
    R.DestPitch = D.Pitch;

    if (root->Kind == nkColorStage && !M.ColorStages[root->Stage].Stepping &&
        (D.BitCount == 16 || D.BitCount == 32)) {
      P.SolidFill = true;
      P.FillStage = static_cast<uint8_t>(root->Stage);
      P.FillChannels = root->Channels;
      P.BodyCount = P.OpCount;
      return;
    }

    const TTextureStage* rootStage = root->Kind == nkTexture ? &M.TextureStages[root->Stage] : nullptr;
    if (rootStage && rootStage->Surface && SameFormat(*rootStage->Surface, D)) {
      EmitTexture(root, -1, true);
    } else if (root->Kind == nkColorStage) {
      TRenderOp& op = NewOp(opWrite);
      op.Src = RecordStageColor(root->Stage);
      op.Channels = root->Channels;
      op.Format = P.DestFormat;
    } else {
      const int slot = NewSlot();
      Emit(root, slot);
      TRenderOp& op = NewOp(opWrite);
      op.Src = RecordSlot(slot);
      op.Channels = root->Channels;
      op.Format = P.DestFormat;
    }
    P.BodyCount = P.OpCount;

    for (int i = 0; i < M.UsedColorStageCount; ++i) {
      const int s = M.UsedColorStages[i];
      if (!M.ColorStages[s].Stepping) continue;
      TRenderOp& op = NewOp(opStepColor);
      op.Stage = static_cast<uint8_t>(s);
      op.Packed = Packed;
    }
    for (int i = 0; i < M.UsedTextureStageCount; ++i) {
      const int s = M.UsedTextureStages[i];
      const TTextureStage& st = M.TextureStages[s];
      if (st.StepsFixed && st.StepU == 0 && st.StepV == 0) continue;
      TRenderOp& op = NewOp(opStepTexture);
      op.Stage = static_cast<uint8_t>(s);
      op.StepsFixed = st.StepsFixed;
      op.StepU = st.StepsFixed ? StepClassOf(st.StepU) : scOther;
      op.StepV = st.StepsFixed ? StepClassOf(st.StepV) : scOther;
      op.Packed = Packed && !st.StepsFixed;
      if (st.StepsFixed) {
        R.Textures[s].StepU = st.StepU;
        R.Textures[s].StepV = st.StepV;
      }
    }
    if (Levels & rlFast) P.Row = RenderFindFastRow(P);
  }

  // Run's part: the stages and slots to move between machine and record.
  void Binding() {
    P.SlotCount = SlotCount;
    P.TextureStagesRead = P.TextureStagesStepped = P.ColorStagesRead = P.ColorStagesStepped = 0;
    P.LiveSteps = 0;
    auto colour = [&](uint16_t off) {
      const int base = RecordStageColor(0);
      // Turns a record offset back into a stage number; slots, constants and RecordZero fall
      // outside the block and set nothing. An offset two entries past the base sets bit 2, a mask
      // of 4.
      if (off >= base && off < base + RenderMaxStages * static_cast<int>(sizeof(TRenderRunColorStage)))
        P.ColorStagesRead |= static_cast<uint8_t>(1u << ((off - base) / sizeof(TRenderRunColorStage)));
    };
    // A solid fill has no ops for the loop to find its stage in.
    if (P.SolidFill) P.ColorStagesRead |= static_cast<uint8_t>(1u << P.FillStage);
    for (int i = 0; i < P.OpCount; ++i) {
      const TRenderOp& op = P.Ops[i];
      const uint8_t bit = static_cast<uint8_t>(1u << op.Stage);
      switch (op.Kind) {
        case opTexture: P.TextureStagesRead |= bit; break;
        case opStepTexture:
          P.TextureStagesRead |= bit;
          P.TextureStagesStepped |= bit;
          // Lower put no step values in the record for this stage, so it is flagged for loading
          // them at run time.
          if (!op.StepsFixed) P.LiveSteps |= bit;
          break;
        case opStepColor: P.ColorStagesRead |= bit; P.ColorStagesStepped |= bit; break;
        case opCopy: case opBlend: case opWrite:
          colour(op.Src);
          colour(op.Src2);
          break;
        default: break;
      }
    }
  }
};

}  // namespace

void TDXRMachine::Compile(TRenderNode* Root) {
  Entry = nullptr;
  Active = nullptr;
  if (PoolOverflow || Destination == nullptr) return;
  TRenderCompiler c(*this, Program, *Record);
  if (!c.Check(Root)) return;

  Root->Channels = SurfaceChannels(*Destination);
  c.Simplify(Root);
  c.Mark(Root);
  UsedColorStageCount = UsedTextureStageCount = 0;
  for (int s = 0; s < RenderMaxStages; ++s) {
    if (ColorStages[s].Used) UsedColorStages[UsedColorStageCount++] = s;
    if (TextureStages[s].Used) UsedTextureStages[UsedTextureStageCount++] = s;
  }

  // Only the header is cleared; every op is cleared as it is taken. The ops
  // are compared as bytes, so they hold no padding.
  static_assert(std::has_unique_object_representations_v<TRenderOp>);
  static_assert(std::has_unique_object_representations_v<TRenderSignature>);
  std::memset(static_cast<void*>(static_cast<TRenderSignature*>(&Program)), 0, offsetof(TRenderSignature, Ops));
  c.Lower(Root);
  if (c.Failed) return;
  c.Binding();
  for (int i = 0; i < Program.OpCount; ++i)
    if (Program.Ops[i].Packed) UsesPacked = true;

  void* entry = nullptr;
  if (Backend != TRenderBackend::Evaluator && NativeBackend) {
    const TRenderCompileResult r = NativeBackend->Compile(Program, entry);
    if (r == TRenderCompileResult::Ok) {
      Entry = entry;
      Active = NativeBackend.get();
    }
    if (r == TRenderCompileResult::TooBig) return;
  }
  if (!Active && Backend != TRenderBackend::Native &&
      EvaluatorBackend->Compile(Program, entry) == TRenderCompileResult::Ok) {
    Entry = entry;
    Active = EvaluatorBackend.get();
  }
  if (RenderRoutineWatch && Entry) RenderRoutineWatch(*this);
}

void (*RenderRoutineWatch)(const TDXRMachine& M) = nullptr;

