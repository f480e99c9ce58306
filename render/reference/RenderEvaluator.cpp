// The portable evaluator: runs a lowered routine pixel by pixel with exactly
// the arithmetic of the generated code. It serves where no native code can be
// had and is the oracle of the tests.
#include <cstring>

#include "render/DXRender.h"
#include "render/RenderBackend.h"
#include "render/RenderPixel.h"

namespace {

using RenderPixel::SetHighByte;

inline uint32_t Hi(const TRenderColor& x, int c) { return x.W[c] >> 8u; }

inline uint16_t SatAdd16(uint32_t a, uint32_t b) { return static_cast<uint16_t>(a + b > 0xFFFFu ? 0xFFFFu : a + b); }
inline uint16_t SatSub16(uint32_t a, uint32_t b) { return static_cast<uint16_t>(a > b ? a - b : 0u); }

// Modes 7, 10 and 11 work on the pairs red-green and blue-alpha: a pair whose
// two lanes are both asked for is computed as whole 16-bit lanes, a lone lane
// as its high byte only.
void BlendPairs(TRenderBlendMode mode, TRenderColor& d, const TRenderColor& o1, const TRenderColor& o2,
                TRenderChannels n) {
  const uint32_t a = Hi(o1, 3);
  const uint32_t wa = mode == bmInverseAlphaBlend ? 255 - a : a;
  const uint32_t wia = 255 - wa;
  for (int first = 0; first < 4; first += 2) {
    const bool both = n.Has(first) && n.Has(first + 1);
    for (int c = first; c < first + 2; ++c) {
      if (!n.Has(c)) continue;
      const uint32_t t = Hi(o1, c), p = Hi(o2, c);
      if (mode == bmFirstByAlpha) {
        if (both) d.W[c] = static_cast<uint16_t>(t * a);
        else SetHighByte(d.W[c], (t * a) >> 8);
      } else if (both) {
        d.W[c] = static_cast<uint16_t>(t * wa + p * wia);
      } else {
        const int32_t diff = static_cast<int32_t>(t) - static_cast<int32_t>(p);
        SetHighByte(d.W[c], static_cast<uint32_t>(static_cast<int32_t>(p) + ((diff * static_cast<int32_t>(wa)) >> 8)));
      }
    }
  }
}

void Blend(const TRenderOp& op) {
  const TRenderColor o1 = *op.Src;
  const TRenderColor o2 = *op.Src2;
  TRenderColor& d = *op.Dst;
  const TRenderChannels n = op.Channels;
  switch (op.Mode) {
    case bmZero: d = TRenderColor{}; break;
    case bmFirst: d = o1; break;
    case bmSecond: d = o2; break;
    case bmAdd:
    case bmAddColor:
      if (op.Packed) {
        for (int c = 0; c < 4; ++c) d.W[c] = SatAdd16(o1.W[c], o2.W[c]);
      } else {
        const int last = op.Mode == bmAdd ? 4 : 3;
        for (int c = 0; c < last; ++c)
          if (n.Has(c)) SetHighByte(d.W[c], SaturateAddTable[Hi(o1, c) + Hi(o2, c)]);
      }
      if (op.Mode == bmAddColor && n.Has(chAlpha)) SetHighByte(d.W[3], Hi(o2, 3));
      break;
    case bmSubtract:
    case bmReverseSubtract: {
      const TRenderColor& x = op.Mode == bmSubtract ? o1 : o2;
      const TRenderColor& y = op.Mode == bmSubtract ? o2 : o1;
      if (op.Packed) {
        for (int c = 0; c < 4; ++c) d.W[c] = SatSub16(x.W[c], y.W[c]);
      } else {
        for (int c = 0; c < 4; ++c)
          if (n.Has(c)) SetHighByte(d.W[c], SaturateSubTable[Hi(x, c) - Hi(y, c) + 255]);
      }
      break;
    }
    case bmMultiply:
      if (op.Packed) {
        for (int c = 0; c < 4; ++c)
          d.W[c] = static_cast<uint16_t>((((o1.W[c] >> 1u) * (o2.W[c] >> 1u)) >> 16u) << 2u);
      } else {
        for (int c = 0; c < 4; ++c)
          if (n.Has(c)) SetHighByte(d.W[c], (Hi(o1, c) * Hi(o2, c)) >> 8);
      }
      break;
    case bmFirstByAlpha:
    case bmAlphaBlend:
    case bmInverseAlphaBlend: BlendPairs(op.Mode, d, o1, o2, n); break;
    case bmAddFirstByAlpha:
    case bmSubtractFirstByAlpha: {
      const uint32_t a = Hi(o1, 3);
      for (int c = 0; c < 4; ++c) {
        if (!n.Has(c)) continue;
        const uint32_t scaled = (Hi(o1, c) * a) >> 8;
        SetHighByte(d.W[c], op.Mode == bmAddFirstByAlpha ? SaturateAddTable[scaled + Hi(o2, c)]
                                                         : SaturateSubTable[Hi(o2, c) - scaled + 255]);
      }
      break;
    }
    case bmFirstColorSecondAlpha:
      if ((n & chsRGB) == chsRGB && op.Dst != op.Src) d = o1;
      if (n.Has(chAlpha)) SetHighByte(d.W[3], Hi(o2, 3));
      break;
    case bmModulate:
      for (int c = 0; c < 3; ++c)
        if (n.Has(c)) SetHighByte(d.W[c], (Hi(o1, c) * Hi(o2, c)) >> 8);
      if (n.Has(chAlpha) || op.Dst != op.Src) SetHighByte(d.W[3], Hi(o1, 3));
      break;
  }
}

inline uint8_t* Advance(uint8_t* p, intptr_t bytes) {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes));
}

// a * b in address arithmetic, wrapping as the processor forms it.
inline intptr_t AddressProduct(int32_t a, int32_t b) {
  return static_cast<intptr_t>(static_cast<uintptr_t>(static_cast<intptr_t>(a)) *
                               static_cast<uintptr_t>(static_cast<intptr_t>(b)));
}

inline int32_t AddWrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

namespace {

// Runs the lowered program pixel by pixel.
void RenderEvaluate(TDXRMachine& M, const TRenderProgram& P, int32_t Count) {
  const intptr_t bytes = P.DestBytes;
  uint8_t* A = Advance(P.DestBits, AddressProduct(M.DestY, P.DestPitch));
  A = Advance(A, AddressProduct(M.DestX, P.DestBytes));
  const int32_t destBits = P.DestFormat.BitCount;

  if (P.SolidFill) {
    const uint32_t pixel = RenderPixel::Narrow(P.DestFormat.Slots, M.ColorStages[P.FillStage].Color, P.FillChannels);
    for (int32_t i = 0; i < Count; ++i, A = Advance(A, bytes)) WritePixel(A, destBits, pixel);
    return;
  }

  for (int32_t i = 0; i < Count; ++i, A = Advance(A, bytes)) {
    for (int k = 0; k < P.BodyCount; ++k) {
      const TRenderOp& op = P.Ops[k];
      bool transparent = false;
      switch (op.Kind) {
        case opTexture: {
          const TTextureStage& s = M.TextureStages[op.Stage];
          uint32_t x = static_cast<uint32_t>(s.U) >> 16;
          uint32_t y = static_cast<uint32_t>(s.V) >> 16;
          uint32_t texel = 0;
          if (op.Addressing == taWrap || op.Addressing == taDirect) {
            if (op.Addressing == taWrap) {
              x &= op.WrapMaskX;
              y &= op.WrapMaskY;
            }
            texel = RenderPixel::Fetch(op.TexBits, op.TexPitch, op.Format.BitCount, x, y);
          }
          if (op.KeyEnabled) {
            if (op.KeyClearsTop) texel &= 0x00FFFFFFu;
            transparent = (texel & op.KeyMask) == op.Key;
          }
          if (transparent) break;
          if (op.RawWrite)
            WritePixel(A, destBits, texel);
          else
            RenderPixel::Widen(op.Format.Kind, op.Format.Slots, op.Format.Palette, texel, op.Channels, op.Default,
                               *op.Dst);
          break;
        }
        case opDestination:
          RenderPixel::Widen(op.Format.Kind, op.Format.Slots, op.Format.Palette, ReadPixel(A, destBits),
                             op.Channels, RenderZeroColor, *op.Dst);
          break;
        case opZero: *op.Dst = TRenderColor{}; break;
        case opCopy: {
          const TRenderColor c = *op.Src;
          *op.Dst = c;
          break;
        }
        case opBlend: Blend(op); break;
        case opWrite: WritePixel(A, destBits, RenderPixel::Narrow(op.Format.Slots, *op.Src, op.Channels)); break;
        default: break;
      }
      if (transparent) break;
    }
    for (int k = P.BodyCount; k < P.OpCount; ++k) {
      const TRenderOp& op = P.Ops[k];
      if (op.Kind == opStepColor) {
        TColorStage& s = M.ColorStages[op.Stage];
        if (op.Packed) {
          for (int c = 0; c < 4; ++c) s.Color.W[c] = static_cast<uint16_t>(s.Color.W[c] + s.Step.W[c]);
        } else {
          // Two 32-bit halves: a carry out of red reaches green, one out of blue reaches alpha.
          for (int c = 0; c < 4; c += 2) {
            const uint32_t sum = (s.Color.W[c] | (static_cast<uint32_t>(s.Color.W[c + 1]) << 16)) +
                                 (s.Step.W[c] | (static_cast<uint32_t>(s.Step.W[c + 1]) << 16));
            s.Color.W[c] = static_cast<uint16_t>(sum);
            s.Color.W[c + 1] = static_cast<uint16_t>(sum >> 16);
          }
        }
      } else if (op.Kind == opStepTexture) {
        TTextureStage& s = M.TextureStages[op.Stage];
        s.U = AddWrap(s.U, op.StepsFixed ? op.StepU : s.StepU);
        s.V = AddWrap(s.V, op.StepsFixed ? op.StepV : s.StepV);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The evaluator as a backend: its routine is the lowered program itself.

class TEvaluatorBackend final : public TRenderRoutineBackend {
 public:
  TRenderCompileResult Compile(TDXRMachine&, const TRenderProgram& P, void*& Entry) override {
    Entry = const_cast<TRenderProgram*>(&P);
    return TRenderCompileResult::Ok;
  }
  void Run(TDXRMachine& M, const TRenderProgram& P, void*, int32_t Count) override { RenderEvaluate(M, P, Count); }
  void Release() override {}
  bool Native() const override { return false; }
};

}  // namespace

std::unique_ptr<TRenderRoutineBackend> MakeRenderEvaluator() { return std::make_unique<TEvaluatorBackend>(); }
