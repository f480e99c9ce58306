// The table of fast paths: each row is data over the signature (the shape of
// its ops and the formats it takes); the lowering stores the first row that
// matches in the signature, and the x86 generator emits the row's pixel kind.
// A new fast path is one row here and one emitter for its pixel kind.
#include "render/RenderBackend.h"

struct TRenderFormatRule {
  int32_t Bits;
  uint32_t Mask[3];
  int32_t Shift[3], Loss[3];
};

namespace {

// The red, green and blue slots of a format without alpha, as MakeChannel gives them.
constexpr TRenderFormatRule Rule888{32, {0xFF0000, 0xFF00, 0xFF}, {16, 8, 0}, {0, 0, 0}};
constexpr TRenderFormatRule Rule888x24{24, {0xFF0000, 0xFF00, 0xFF}, {16, 8, 0}, {0, 0, 0}};
constexpr TRenderFormatRule Rule565{16, {0xF800, 0x07E0, 0x001F}, {8, 3, 0}, {0, 0, 3}};

bool FormatIs(const TRenderFormat& f, const TRenderFormatRule& r) {
  if (f.Kind != skRGB || f.BitCount != r.Bits || f.Slots[3].Mask != 0) return false;
  for (int c = 0; c < 3; ++c)
    if (f.Slots[c].Mask != r.Mask[c] || f.Slots[c].Shift != r.Shift[c] || f.Slots[c].Loss != r.Loss[c]) return false;
  return true;
}

// One texture stage fetches first, with fixed steps, and only it steps.
bool FetchesWithFixedSteps(const TRenderSignature& S) {
  if (S.SolidFill || S.DestBytes <= 0 || S.BodyCount < 1) return false;
  const TRenderOp& tex = S.Ops[0];
  if (tex.Kind != opTexture || (tex.Addressing != taWrap && tex.Addressing != taDirect)) return false;
  for (int k = S.BodyCount; k < S.OpCount; ++k) {
    const TRenderOp& op = S.Ops[k];
    if (op.Kind != opStepTexture || op.Stage != tex.Stage || !op.StepsFixed) return false;
  }
  return true;
}

// Texture, destination, bmAlphaBlend of red, green and blue, write; each op
// in its own slot, texture and destination in the rule's format.
bool IsAlphaBlend(const TRenderSignature& S, const TRenderFormatRule& rule) {
  if (S.BodyCount != 4) return false;
  const TRenderOp& tex = S.Ops[0];
  const TRenderOp& dst = S.Ops[1];
  const TRenderOp& blend = S.Ops[2];
  const TRenderOp& write = S.Ops[3];
  if (tex.RawWrite || !(tex.Channels == chsRGB) || dst.Kind != opDestination || !(dst.Channels == chsRGB) ||
      blend.Kind != opBlend || blend.Mode != bmAlphaBlend || !(blend.Channels == chsRGB) ||
      write.Kind != opWrite || !(write.Channels == chsRGB))
    return false;
  if (blend.Src != tex.Dst || blend.Src2 != dst.Dst || blend.Dst == tex.Dst || blend.Dst == dst.Dst ||
      tex.Dst == dst.Dst || write.Src != blend.Dst || RecordSlotIndex(tex.Dst) < 0)
    return false;
  return FormatIs(tex.Format, rule) && FormatIs(S.DestFormat, rule);
}

}  // namespace

const TRenderFastRow RenderFastRows[] = {
    {"copy", fpCopy, true, nullptr},
    {"blend888", fpBlend888, false, &Rule888},
    {"blend888_24", fpBlend888, false, &Rule888x24},
    {"blend565", fpBlend565, false, &Rule565},
};
const int RenderFastRowCount = static_cast<int>(sizeof RenderFastRows / sizeof RenderFastRows[0]);

uint8_t RenderFindFastRow(const TRenderSignature& S) {
  if (!FetchesWithFixedSteps(S)) return 0;
  for (int i = 0; i < RenderFastRowCount; ++i) {
    const TRenderFastRow& row = RenderFastRows[i];
    const bool match = row.Copy ? S.BodyCount == 1 && S.Ops[0].RawWrite : IsAlphaBlend(S, *row.Format);
    if (match) return static_cast<uint8_t>(i + 1);
  }
  return 0;
}
