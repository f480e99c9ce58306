// The compile passes: check, annotate and simplify the tree, mark the stages
// in use, lower the tree to the flat routine description, and hand that to
// the x86 generator (or keep it for the evaluator).
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/DXRender.h"
#include "render/RenderBackend.h"

namespace {

// Channels each blend mode asks of its operands: the colour sets are
// intersected with what the blend node must deliver, the "always" sets not.
struct TOperandRequest {
  TRenderChannels Color1, Always1, Color2, Always2;
};

constexpr TOperandRequest Requests[RenderBlendModeCount] = {
    {chsNone, chsNone, chsNone, chsNone},    // bmZero
    {chsRGBA, chsNone, chsNone, chsNone},    // bmFirst
    {chsNone, chsNone, chsRGBA, chsNone},    // bmSecond
    {chsRGBA, chsNone, chsRGBA, chsNone},    // bmAdd
    {chsRGBA, chsNone, chsRGBA, chsNone},    // bmSubtract
    {chsRGBA, chsNone, chsRGBA, chsNone},    // bmReverseSubtract
    {chsRGBA, chsNone, chsRGBA, chsNone},    // bmMultiply
    {chsRGB, chsAlpha, chsNone, chsNone},    // bmFirstByAlpha
    {chsRGB, chsAlpha, chsRGBA, chsNone},    // bmAddFirstByAlpha
    {chsRGB, chsAlpha, chsRGBA, chsNone},    // bmSubtractFirstByAlpha
    {chsRGB, chsAlpha, chsRGBA, chsNone},    // bmAlphaBlend
    {chsRGB, chsAlpha, chsRGBA, chsNone},    // bmInverseAlphaBlend
    {chsRGB, chsNone, chsNone, chsAlpha},    // bmFirstColorSecondAlpha
    {chsRGB, chsAlpha, chsRGB, chsAlpha},    // bmModulate
    {chsRGBA, chsNone, chsRGBA, chsNone},    // bmAddColor
};

// Modes with a packed (whole-lane) form.
constexpr bool HasPackedForm(TRenderBlendMode m) {
  return m == bmFirst || m == bmSecond || m == bmAdd || m == bmSubtract || m == bmReverseSubtract ||
         m == bmMultiply || m == bmFirstColorSecondAlpha || m == bmAddColor;
}

TRenderFormat FreezeFormat(const TRenderSurface& s) {
  TRenderFormat f{};
  f.Kind = s.Kind;
  f.BitCount = s.BitCount;
  for (int c = 0; c < 4; ++c) f.Slots[c] = s.Channel(c);
  f.Palette = s.Palette;
  return f;
}

bool PitchIsPowerOfTwo(int32_t pitch, int32_t pitchBits) {
  const uint32_t absPitch = pitch < 0 ? 0u - static_cast<uint32_t>(pitch) : static_cast<uint32_t>(pitch);
  return pitchBits >= 0 && pitchBits < 32 && absPitch == (1u << pitchBits);
}

}  // namespace

namespace {

struct TRenderCompiler {
  TDXRMachine& M;
  TRenderProgram& P;
  int32_t SlotCount = 0;
  bool Failed = false;
  bool Visited[RenderMaxNodes] = {};

  TRenderCompiler(TDXRMachine& m, TRenderProgram& p) : M(m), P(p) {}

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
        return n->Mode < RenderBlendModeCount && Check(n->Left) && Check(n->Right);
    }
    return false;
  }

  void Simplify(TRenderNode*& link) {
    TRenderNode* n = link;
    if (n->Kind != nkBlend) return;
    const TRenderChannels C = n->Channels;
    const TOperandRequest& r = Requests[n->Mode];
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
        s.Channels = s.Channels | n->Channels;
        s.Used = !s.Channels.Empty();
        break;
      }
      case nkTexture: {
        TTextureStage& s = M.TextureStages[n->Stage];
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

  TRenderOp& NewOp(TRenderOpKind kind) {
    TRenderOp& op = P.Ops[P.OpCount++];
    std::memset(static_cast<void*>(&op), 0, sizeof op);
    op.Kind = kind;
    return op;
  }

  TRenderColor* NewSlot() {
    if (SlotCount >= RenderMaxTemps) {
      Failed = true;
      return &M.Temps[RenderMaxTemps - 1];
    }
    return &M.Temps[SlotCount++];
  }

  void EmitTexture(const TRenderNode* n, TRenderColor* slot, bool raw) {
    const TTextureStage& s = M.TextureStages[n->Stage];
    if (!s.Surface) {
      Failed = true;
      return;
    }
    const TRenderSurface& T = *s.Surface;
    TRenderOp& op = NewOp(opTexture);
    op.Stage = n->Stage;
    op.Channels = n->Channels;
    op.Dst = slot;
    op.RawWrite = raw;
    op.TexBits = T.Bits;
    op.TexPitch = T.Pitch;
    op.TexPitchBits = T.PitchBits;
    op.TexPitchShift = PitchIsPowerOfTwo(T.Pitch, T.PitchBits);
    op.TexWidth = T.Width;
    op.TexHeight = T.Height;
    op.Addressing = s.Addressing;
    op.WrapMaskX = static_cast<uint32_t>(T.WidthMask);
    op.WrapMaskY = static_cast<uint32_t>(T.HeightMask);
    op.KeyEnabled = s.ColorKeyEnabled;
    op.Key = s.ColorKey;
    const uint32_t alphaMask = T.Channel(T.Kind == skIndexed ? 1 : 3).Mask;
    if (alphaMask == 0) {
      op.KeyClearsTop = T.BitCount == 32;
      op.KeyMask = 0xFFFFFFFFu;
    } else {
      op.KeyMask = ~alphaMask;
      if (T.BitCount == 32) op.KeyMask &= 0x00FFFFFFu;
    }
    op.Default = s.DefaultColor;
    op.Format = FreezeFormat(T);
  }

  // Evaluates node n into slot.
  void Emit(TRenderNode* n, TRenderColor* slot) {
    switch (n->Kind) {
      case nkZero:
        if (!n->Channels.Empty()) NewOp(opZero).Dst = slot;
        break;
      case nkColorStage:
      case nkConstant: {
        TRenderOp& op = NewOp(opCopy);
        op.Dst = slot;
        op.Src = n->Kind == nkConstant ? &n->Color : &M.ColorStages[n->Stage].Color;
        break;
      }
      case nkTexture:
        if (!n->Channels.Empty()) EmitTexture(n, slot, false);
        break;
      case nkDestination:
        if (!n->Channels.Empty()) {
          TRenderOp& op = NewOp(opDestination);
          op.Dst = slot;
          op.Channels = n->Channels;
          op.Format = P.DestFormat;
        }
        break;
      case nkBlend: EmitBlend(n, slot); break;
    }
  }

  const TRenderColor* Operand(TRenderNode* n) {
    if (!n) return &RenderZeroColor;
    switch (n->Kind) {
      case nkZero: return &RenderZeroColor;
      case nkColorStage: return &M.ColorStages[n->Stage].Color;
      case nkConstant: return &n->Color;
      case nkTexture: {
        // Channels the texture lacks come from its default colour, set once here.
        TRenderColor* slot = NewSlot();
        const TTextureStage& s = M.TextureStages[n->Stage];
        const TRenderChannels missing = n->Channels - TextureChannels(s);
        for (int c = 0; c < 4; ++c)
          if (missing.Has(c)) slot->W[c] = s.DefaultColor.W[c];
        n->Channels = n->Channels - missing;
        Emit(n, slot);
        return slot;
      }
      default: {
        TRenderColor* slot = NewSlot();
        Emit(n, slot);
        return slot;
      }
    }
  }

  void EmitBlend(TRenderNode* n, TRenderColor* slot) {
    const TRenderColor* o1 = Operand(n->Left);
    const TRenderColor* o2 = Operand(n->Right);
    if (n->Channels.Empty()) return;
    if ((n->Mode == bmFirst && o1 == slot) || (n->Mode == bmSecond && o2 == slot)) return;
    TRenderOp& op = NewOp(opBlend);
    op.Mode = n->Mode;
    op.Channels = n->Channels;
    op.Dst = slot;
    op.Src = o1;
    op.Src2 = o2;
    op.Packed = CpuHasMMX && HasPackedForm(n->Mode);
  }

  void Lower(TRenderNode* root) {
    const TRenderSurface& D = *M.Destination;
    P.DestBits = D.Bits;
    P.DestPitch = D.Pitch;
    P.DestPitchBits = D.PitchBits;
    P.DestPitchShift = PitchIsPowerOfTwo(D.Pitch, D.PitchBits);
    P.DestBytes = D.BitCount / 8;
    P.DestFormat = FreezeFormat(D);

    if (root->Kind == nkColorStage && !M.ColorStages[root->Stage].Stepping &&
        (D.BitCount == 16 || D.BitCount == 32)) {
      P.SolidFill = true;
      P.FillStage = root->Stage;
      P.FillChannels = root->Channels;
      P.BodyCount = P.OpCount;
      return;
    }

    const TTextureStage* rootStage = root->Kind == nkTexture ? &M.TextureStages[root->Stage] : nullptr;
    if (rootStage && rootStage->Surface && SameFormat(*rootStage->Surface, D)) {
      EmitTexture(root, nullptr, true);
    } else if (root->Kind == nkColorStage) {
      TRenderOp& op = NewOp(opWrite);
      op.Src = &M.ColorStages[root->Stage].Color;
      op.Channels = root->Channels;
      op.Format = P.DestFormat;
    } else {
      TRenderColor* slot = NewSlot();
      Emit(root, slot);
      TRenderOp& op = NewOp(opWrite);
      op.Src = slot;
      op.Channels = root->Channels;
      op.Format = P.DestFormat;
    }
    P.BodyCount = P.OpCount;

    for (int i = 0; i < M.UsedColorStageCount; ++i) {
      const int s = M.UsedColorStages[i];
      if (!M.ColorStages[s].Stepping) continue;
      TRenderOp& op = NewOp(opStepColor);
      op.Stage = s;
      op.Packed = CpuHasMMX;
    }
    for (int i = 0; i < M.UsedTextureStageCount; ++i) {
      const int s = M.UsedTextureStages[i];
      const TTextureStage& st = M.TextureStages[s];
      if (st.StepsFixed && st.StepU == 0 && st.StepV == 0) continue;
      TRenderOp& op = NewOp(opStepTexture);
      op.Stage = s;
      op.StepsFixed = st.StepsFixed;
      op.StepU = st.StepU;
      op.StepV = st.StepV;
      op.Packed = CpuHasMMX && !st.StepsFixed;
    }
  }
};

}  // namespace

void TDXRMachine::Compile(TRenderNode* Root) {
  Entry = nullptr;
  Active = nullptr;
  if (PoolOverflow || Destination == nullptr) return;
  TRenderCompiler c(*this, Program);
  if (!c.Check(Root)) return;

  Root->Channels = SurfaceChannels(*Destination);
  c.Simplify(Root);
  c.Mark(Root);
  UsedColorStageCount = UsedTextureStageCount = 0;
  for (int s = 0; s < RenderMaxStages; ++s) {
    if (ColorStages[s].Used) UsedColorStages[UsedColorStageCount++] = s;
    if (TextureStages[s].Used) UsedTextureStages[UsedTextureStageCount++] = s;
  }

  // Only the header is cleared; every op is cleared as it is taken.
  std::memset(static_cast<void*>(&Program), 0, offsetof(TRenderProgram, Ops));
  c.Lower(Root);
  if (c.Failed) return;
  for (int i = 0; i < Program.OpCount; ++i)
    if (Program.Ops[i].Packed) UsesPacked = true;

  void* entry = nullptr;
  if (Backend != TRenderBackend::Evaluator && NativeBackend) {
    const TRenderCompileResult r = NativeBackend->Compile(*this, Program, entry);
    if (r == TRenderCompileResult::Ok) {
      Entry = entry;
      Active = NativeBackend.get();
    }
    if (r == TRenderCompileResult::TooBig) return;
  }
  if (!Active && Backend != TRenderBackend::Native && EvaluatorBackend->Compile(*this, Program, entry) == TRenderCompileResult::Ok) {
    Entry = entry;
    Active = EvaluatorBackend.get();
  }
  static const bool dump = [] {
    const char* d = std::getenv("TESSAREN_RENDER_DUMP");
    return d && *d && *d != '0';
  }();
  if (dump && Entry) std::fprintf(stderr, "%s\n", RenderDescribeRoutine(*this).c_str());
}
