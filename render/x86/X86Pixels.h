// Layer 2 of the x86 generator: pixel access. Destination address, texel
// rows, fetch of texels and destination pixels by depth, the one colour-key
// test, widening and narrowing by a frozen format.
#pragma once

#include "render/x86/X86Emitter.h"

class TX86Pixels : public TX86Emitter {
 public:
  using TX86Emitter::TX86Emitter;

 protected:
  // Loads a signed 32-bit value sign-extended to pointer width.
  void LoadSigned(const Xbyak::Reg& r, const int32_t* p);
  // r := r * pitch, by shift for a power-of-two pitch.
  void ScaleByPitch(const Xbyak::Reg& r, int32_t pitch, bool byShift, int32_t pitchBits);
  // A := Destination.Bits + DestY * Pitch + DestX * B
  void EntryAddress();

  void ReadDestination(int32_t bits);   // eax := the pixel at Pix
  void WriteDestination(int32_t bits);  // the pixel at Pix := eax
  // pDI := the texel row for the V in v (a register or the stage's field).
  void TexelRow(const TRenderOp& op, const Xbyak::Operand& v);
  // eax := texel at column eax of the row at pDI.
  void Fetch(int32_t bits);
  // The texture op of the general body: fetch and key test; the returned
  // jump is taken for a transparent texel.
  TForward TextureFetch(const TRenderOp& op);

  // The colour-key test of eax, in the flags (equal: transparent). The texel
  // keeps the top-byte clearing the key asks for.
  void KeyTest(const TRenderOp& op);
  // Whether some texel value can be transparent under the key.
  static bool KeyCanHit(const TRenderOp& op);
  // Key 0 on a texel whose top byte the key clears: a loop may test the low
  // three bytes and leave the top byte in eax; the blends never look at it,
  // the copy clears it before the write.
  static bool TopKeptByTest(const TRenderOp& op) { return op.KeyEnabled && op.KeyClearsTop && op.Key == 0; }

  // ecx := ((eax and Mask) shr Shift) shl Loss
  void Extract(const TRenderChannel& ch);
  // Widens the pixel in eax into the lanes of dst named in channels.
  void Widen(const TRenderFormat& f, TRenderChannels channels, const TRenderColor& def, TRenderColor* dst);
  // eax := src narrowed into format f for channels.
  void Narrow(const TRenderColor* src, TRenderChannels channels, const TRenderFormat& f);
  // Eight bits at Shift and nothing to widen: (pixel shr Shift) and FF.
  static bool WholeByte(const TRenderChannel& ch) {
    return ch.Loss == 0 && ch.Shift >= 0 && ch.Shift <= 24 && ch.Mask == (0xFFu << ch.Shift);
  }
};
