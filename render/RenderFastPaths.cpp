// The table of fast paths. A new fast path is one row here and, where no
// emitter fits, one emitter in the x86 generator's fast loops.
#include "render/RenderFastPaths.h"

namespace {

// The red, green and blue slots of a format without alpha, as MakeChannel gives them.
constexpr TRenderFormatRule Rule888{32, {0xFF0000, 0xFF00, 0xFF}, {16, 8, 0}, {0, 0, 0}};
constexpr TRenderFormatRule Rule888x24{24, {0xFF0000, 0xFF00, 0xFF}, {16, 8, 0}, {0, 0, 0}};
constexpr TRenderFormatRule Rule565{16, {0xF800, 0x07E0, 0x001F}, {8, 3, 0}, {0, 0, 3}};

bool FormatIs(const TRenderFormat& f, const TRenderFormatRule* r) {
  if (!r) return true;
  if (f.Kind != skRGB || f.BitCount != r->Bits || f.Slots[3].Mask != 0) return false;
  for (int c = 0; c < 3; ++c)
    if (f.Slots[c].Mask != r->Mask[c] || f.Slots[c].Shift != r->Shift[c] || f.Slots[c].Loss != r->Loss[c])
      return false;
  return true;
}

bool ChannelsAre(TRenderChannels have, TRenderChannels want) { return want.Empty() || have == want; }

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

// Texture, destination, the row's blend of the two, write; each op in its
// own slot, with the row's channels throughout.
bool BlendsOverDestination(const TRenderSignature& S, const TRenderFastRow& row) {
  if (S.BodyCount != 4) return false;
  const TRenderOp& tex = S.Ops[0];
  const TRenderOp& dst = S.Ops[1];
  const TRenderOp& blend = S.Ops[2];
  const TRenderOp& write = S.Ops[3];
  if (tex.RawWrite || dst.Kind != opDestination || blend.Kind != opBlend || blend.Mode != row.Mode ||
      write.Kind != opWrite)
    return false;
  const TRenderChannels n = blend.Channels;
  if (!ChannelsAre(n, row.Channels) || !(tex.Channels == n) || !(dst.Channels == n) || !(write.Channels == n))
    return false;
  return blend.Src == tex.Dst && blend.Src2 == dst.Dst && blend.Dst != tex.Dst && blend.Dst != dst.Dst &&
         tex.Dst != dst.Dst && write.Src == blend.Dst && RecordSlotIndex(tex.Dst) >= 0;
}

}  // namespace

bool RenderFastRowMatches(const TRenderSignature& S, const TRenderFastRow& row) {
  if (!FetchesWithFixedSteps(S)) return false;
  const TRenderOp& tex = S.Ops[0];
  if ((row.Key == fkNone && tex.KeyTested) || (row.Key == fkTested && !tex.KeyTested)) return false;
  const bool shape = row.Mode == bmFirst ? S.BodyCount == 1 && tex.RawWrite && ChannelsAre(tex.Channels, row.Channels)
                                         : BlendsOverDestination(S, row);
  return shape && FormatIs(tex.Format, row.Texture) && FormatIs(S.DestFormat, row.Dest);
}

const TRenderFastRow RenderFastRows[] = {
    // name          mode           channels  key    texture      destination  emitter
    {"copy",        bmFirst,       chsNone,  fkAny, nullptr,     nullptr,     fpCopy},
    {"blend888",    bmAlphaBlend,  chsRGB,   fkAny, &Rule888,    &Rule888,    fpBlend888},
    {"blend888_24", bmAlphaBlend,  chsRGB,   fkAny, &Rule888x24, &Rule888x24, fpBlend888},
    {"blend565",    bmAlphaBlend,  chsRGB,   fkAny, &Rule565,    &Rule565,    fpBlend565},
};
const int RenderFastRowCount = static_cast<int>(sizeof RenderFastRows / sizeof RenderFastRows[0]);

uint8_t RenderFindFastRow(const TRenderSignature& S) {
  for (int i = 0; i < RenderFastRowCount; ++i)
    if (RenderFastRowMatches(S, RenderFastRows[i])) return static_cast<uint8_t>(i + 1);
  return 0;
}
