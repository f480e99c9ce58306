// The fast paths: rows of plain data over the signature, found by one
// matcher; the first row that matches wins. The x86 generator emits the
// row's emitter; the evaluator runs the general form of every row.
#pragma once

#include <cstdint>

#include "render/RenderRoutine.h"

// The x86 generator's loop of a row.
enum TRenderFastPixel : uint8_t { fpCopy, fpBlend888, fpBlend565 };

// Which colour-key tests a row takes.
enum TRenderFastKey : uint8_t {
  fkAny,     // tested or not
  fkNone,    // no texel is ever transparent
  fkTested,  // the texture's key is tested
};

// The red, green and blue slots of a format without alpha.
struct TRenderFormatRule {
  int32_t Bits;
  uint32_t Mask[3];
  int32_t Shift[3], Loss[3];
};

// Every row fetches one texture first with fixed steps, and steps only it.
// Mode bmFirst is the raw copy of a texture in the destination's format (the
// channels and formats are then those of the destination); any other mode is
// the blend of the texture (operand 1) over the destination pixel (operand 2)
// for Channels, each in a work slot of its own, then written.
struct TRenderFastRow {
  const char* Name;
  TRenderBlendMode Mode;
  TRenderChannels Channels;            // the blend's (chsNone: any)
  TRenderFastKey Key;
  const TRenderFormatRule* Texture;    // nil: any
  const TRenderFormatRule* Dest;       // nil: any
  TRenderFastPixel Emitter;
};
extern const TRenderFastRow RenderFastRows[];
extern const int RenderFastRowCount;
// Whether S has Row's shape (by its ops alone, whatever the levels).
bool RenderFastRowMatches(const TRenderSignature& S, const TRenderFastRow& Row);
// The first row S matches, or 0: row number + 1.
uint8_t RenderFindFastRow(const TRenderSignature& S);
inline const TRenderFastRow* RenderFastRowOf(const TRenderSignature& S) {
  return S.Row ? &RenderFastRows[S.Row - 1] : nullptr;
}
