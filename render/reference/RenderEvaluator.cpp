// The portable evaluator: runs a signature's routine pixel by pixel on a run
// record, with exactly the arithmetic of the generated code. It serves where no native code can be
// had and is the oracle of the tests.
#include <cstring>

#include "render/RenderBackend.h"
#include "render/RenderPixel.h"

namespace {

using RenderPixel::SetHighByte;

// The 8-bit value of a channel is the upper byte of its 16-bit lane, so the byte forms of the
// blends ignore the fraction below it.
inline uint32_t Hi(const TRenderColor& x, int c) { return x.W[c] >> 8u; }

// Both arguments are 16-bit lanes held in 32 bits, so the sum is at most 0x1FFFE and the test sees
// the true total before it is cut.
inline uint16_t SatAdd16(uint32_t a, uint32_t b) { return static_cast<uint16_t>(a + b > 0xFFFFu ? 0xFFFFu : a + b); }
// The comparison comes first because the unsigned difference of 3 and 5 would wrap to a huge
// number instead of stopping at 0.
inline uint16_t SatSub16(uint32_t a, uint32_t b) { return static_cast<uint16_t>(a > b ? a - b : 0u); }

// Modes 7, 10 and 11 work on the pairs red-green and blue-alpha: a pair whose
// two lanes are both asked for is computed as whole 16-bit lanes, a lone lane
// as its high byte only.
void BlendPairs(TRenderBlendMode mode, TRenderColor& d, const TRenderColor& o1, const TRenderColor& o2,
                TRenderChannels n) {
  const uint32_t a = Hi(o1, 3);
  // The two weights sum to 255, so a whole-lane result is at most 255 * 255 = 65025 and fits 16
  // bits.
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
        // A lone lane rounds differently from a pair. With t = 200, p = 100 and wa = 128 this
        // gives 100 + (12800 >> 8) = 150, while the paired form gives 25600 + 12700 = 38300, whose
        // high byte is 149. The difference is signed because p may be the larger.
        const int32_t diff = static_cast<int32_t>(t) - static_cast<int32_t>(p);
        SetHighByte(d.W[c], static_cast<uint32_t>(static_cast<int32_t>(p) + ((diff * static_cast<int32_t>(wa)) >> 8)));
      }
    }
  }
}

void Blend(const TRenderOp& op, TRenderRunRecord& R) {
  // Both operands are copied out before d is written, so op.Dst may name the same slot as either
  // of them.
  const TRenderColor o1 = RecordColor(R, op.Src);
  const TRenderColor o2 = RecordColor(R, op.Src2);
  TRenderColor& d = RecordColor(R, op.Dst);
  const TRenderChannels n = op.Channels;
  switch (op.Mode) {
    // This mode and the next two set all four lanes, whatever channels were asked for.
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
          if (n.Has(c)) SetHighByte(d.W[c], R.SaturateAdd[Hi(o1, c) + Hi(o2, c)]);
      }
      // Alpha is not a sum in this mode: it comes from the second operand, replacing the high byte
      // the packed form has just added up.
      if (op.Mode == bmAddColor && n.Has(chAlpha)) SetHighByte(d.W[3], Hi(o2, 3));
      break;
    case bmSubtract:
    case bmReverseSubtract: {
      const TRenderColor& x = op.Mode == bmSubtract ? o1 : o2;
      const TRenderColor& y = op.Mode == bmSubtract ? o2 : o1;
      if (op.Packed) {
        for (int c = 0; c < 4; ++c) d.W[c] = SatSub16(x.W[c], y.W[c]);
      } else {
        // The bias of 255 keeps the index within 0 to 510: 10 - 20 wraps in unsigned arithmetic,
        // and adding 255 brings it back to 245.
        for (int c = 0; c < 4; ++c)
          if (n.Has(c)) SetHighByte(d.W[c], R.SaturateSub[Hi(x, c) - Hi(y, c) + 255]);
      }
      break;
    }
    case bmMultiply:
      // The packed form halves both lanes, keeps the upper 16 bits of the product and shifts left
      // by 2 to undo the halvings. 0x8000 times 0x8000 becomes 0x4000 * 0x4000 >> 16 = 0x1000,
      // then 0x4000. The two lowest bits of the result are zero.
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
      // Alpha scales itself too when it is asked for: 128 contributes (128 * 128) >> 8 = 64 to the
      // sum or difference.
      const uint32_t a = Hi(o1, 3);
      for (int c = 0; c < 4; ++c) {
        if (!n.Has(c)) continue;
        const uint32_t scaled = (Hi(o1, c) * a) >> 8;
        SetHighByte(d.W[c], op.Mode == bmAddFirstByAlpha ? R.SaturateAdd[scaled + Hi(o2, c)]
                                                         : R.SaturateSub[Hi(o2, c) - scaled + 255]);
      }
      break;
    }
    case bmFirstColorSecondAlpha:
      // The copy moves alpha along with the color, so the second operand's alpha has to be set
      // after it.
      if ((n & chsRGB) == chsRGB && op.Dst != op.Src) d = o1;
      if (n.Has(chAlpha)) SetHighByte(d.W[3], Hi(o2, 3));
      break;
    case bmModulate:
      for (int c = 0; c < 3; ++c)
        if (n.Has(c)) SetHighByte(d.W[c], (Hi(o1, c) * Hi(o2, c)) >> 8);
      // When the result goes to another slot, alpha follows the first operand even if it was not
      // asked for; in place it is already there.
      if (n.Has(chAlpha) || op.Dst != op.Src) SetHighByte(d.W[3], Hi(o1, 3));
      break;
  }
}

inline uint8_t* Advance(uint8_t* p, intptr_t bytes) {
  // The sum is formed on unsigned integers, so a negative byte count moves backwards by wrapping
  // and no pointer arithmetic is involved.
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes));
}

// a * b in address arithmetic, wrapping as the processor forms it.
inline intptr_t AddressProduct(int32_t a, int32_t b) {
  // Each factor is sign-extended to pointer width before it becomes unsigned, so row 3 with a
  // pitch of -640 gives -1920 on 64-bit targets as well.
  return static_cast<intptr_t>(static_cast<uintptr_t>(static_cast<intptr_t>(a)) *
                               static_cast<uintptr_t>(static_cast<intptr_t>(b)));
}

inline int32_t AddWrap(int32_t a, int32_t b) {
  // Signed overflow is undefined in C++, so the addition is done unsigned.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

namespace {

// Runs the routine of signature P pixel by pixel on record R.
void RenderEvaluate(const TRenderSignature& P, TRenderRunRecord& R) {
  const intptr_t bytes = P.DestBytes;
  const int32_t Count = R.Count;
  uint8_t* A = Advance(R.DestBits, AddressProduct(R.DestY, R.DestPitch));
  A = Advance(A, AddressProduct(R.DestX, P.DestBytes));
  const int32_t destBits = P.DestFormat.BitCount;

  // A solid fill narrows its color once and writes it Count times. It returns before any op runs,
  // so the record's colors and coordinates are not stepped.
  if (P.SolidFill) {
    const uint32_t pixel = RenderPixel::Narrow(P.DestFormat.Slots, R.Colors[P.FillStage].Color, P.FillChannels);
    for (int32_t i = 0; i < Count; ++i, A = Advance(A, bytes)) WritePixel(A, destBits, pixel);
    return;
  }

  for (int32_t i = 0; i < Count; ++i, A = Advance(A, bytes)) {
    // Body ops run in order and hand values on through the record's work slots. A texel that
    // matches its key ends the body for this pixel, leaving out the ops after it.
    for (int k = 0; k < P.BodyCount; ++k) {
      const TRenderOp& op = P.Ops[k];
      bool transparent = false;
      switch (op.Kind) {
        case opTexture: {
          const TRenderRunTexture& t = R.Textures[op.Stage];
          // Coordinates are 16.16 fixed point: 0x00028000, or 2.5, selects texel 2. The unsigned
          // cast turns a negative coordinate into a large index, which the wrap mask folds back:
          // -1 gives 65535, and a mask of 63 makes that 63.
          uint32_t x = static_cast<uint32_t>(t.U) >> 16;
          uint32_t y = static_cast<uint32_t>(t.V) >> 16;
          uint32_t texel = 0;
          // Under other addressing modes nothing is fetched and the texel stays 0, though it still
          // passes through the key test and conversion below.
          if (op.Addressing == taWrap || op.Addressing == taDirect) {
            if (op.Addressing == taWrap) {
              x &= t.WrapMaskX;
              y &= t.WrapMaskY;
            }
            texel = RenderPixel::Fetch(t.Bits, t.Pitch, op.Format.BitCount, x, y);
          }
          // The top byte must be cleared before the comparison, or its bits could keep a texel
          // from matching the key.
          if (op.KeyClearsTop) texel &= 0x00FFFFFFu;
          if (op.KeyTested) transparent = (texel & op.KeyMask) == t.Key;
          if (transparent) break;
          // A raw write stores the texel as fetched, with no widening or narrowing, and bypasses
          // the work slots.
          if (op.RawWrite)
            WritePixel(A, destBits, texel);
          else
            RenderPixel::Widen(static_cast<uint8_t>(op.Format.Kind), op.Format.Slots, t.Palette, texel, op.Channels,
                               t.Default, RecordColor(R, op.Dst));
          break;
        }
        case opDestination:
          RenderPixel::Widen(static_cast<uint8_t>(op.Format.Kind), op.Format.Slots, R.DestPalette,
                             ReadPixel(A, destBits), op.Channels, TRenderColor{}, RecordColor(R, op.Dst));
          break;
        case opZero: RecordColor(R, op.Dst) = TRenderColor{}; break;
        case opCopy: {
          const TRenderColor c = RecordColor(R, op.Src);
          RecordColor(R, op.Dst) = c;
          break;
        }
        case opBlend: Blend(op, R); break;
        case opWrite:
          WritePixel(A, destBits, RenderPixel::Narrow(op.Format.Slots, RecordColor(R, op.Src), op.Channels));
          break;
        default: break;
      }
      if (transparent) break;
    }
    // The stepping ops follow the body and run for transparent pixels too; otherwise each skipped
    // pixel would shift the rest of the run. They change the record itself, so it ends up advanced
    // past the run.
    for (int k = P.BodyCount; k < P.OpCount; ++k) {
      const TRenderOp& op = P.Ops[k];
      if (op.Kind == opStepColor) {
        TRenderRunColorStage& s = R.Colors[op.Stage];
        if (op.Packed) {
          // Each lane wraps alone, so a step of 0xFF00 acts as -0x100: 0x8000 becomes 0x7F00 and
          // the carry is dropped.
          for (int c = 0; c < 4; ++c) s.Color.W[c] = static_cast<uint16_t>(s.Color.W[c] + s.Step.W[c]);
        } else {
          // Two 32-bit halves: a carry out of red reaches green, one out of blue reaches alpha.
          for (int c = 0; c < 4; c += 2) {
            // With the same numbers in red, the sum 0x17F00 also leaves red at 0x7F00, but its
            // carry adds 1 to green.
            const uint32_t sum = (s.Color.W[c] | (static_cast<uint32_t>(s.Color.W[c + 1]) << 16)) +
                                 (s.Step.W[c] | (static_cast<uint32_t>(s.Step.W[c + 1]) << 16));
            s.Color.W[c] = static_cast<uint16_t>(sum);
            s.Color.W[c + 1] = static_cast<uint16_t>(sum >> 16);
          }
        }
      } else if (op.Kind == opStepTexture) {
        TRenderRunTexture& t = R.Textures[op.Stage];
        t.U = AddWrap(t.U, t.StepU);
        t.V = AddWrap(t.V, t.StepV);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The evaluator as a backend: its routine is the lowered program itself.

class TEvaluatorBackend final : public TRenderRoutineBackend {
 public:
  TRenderCompileResult Compile(const TRenderSignature& S, void*& Entry) override {
    // Entry is the address of the signature itself, not a copy, so the caller must keep S alive
    // and unchanged for as long as it runs this entry. The const_cast only fits the pointer into
    // void*; Run reads it as const again.
    Entry = const_cast<TRenderSignature*>(&S);
    return TRenderCompileResult::Ok;
  }
  void Run(void* Entry, TRenderRunRecord& R) override {
    RenderEvaluate(*static_cast<const TRenderSignature*>(Entry), R);
  }
  bool Native() const override { return false; }
};

}  // namespace

std::unique_ptr<TRenderRoutineBackend> MakeRenderEvaluator() { return std::make_unique<TEvaluatorBackend>(); }
