// A part of the x86 generator: pixel access. Destination address, texel
// rows, fetch of texels and destination pixels by depth, the one colour-key
// test, widening and narrowing by a frozen format. It emits through the
// emitter it holds; the loops and the routine hold it in turn.
#pragma once

#include "render/x86/X86Emitter.h"

class TX86Pixels {
 public:
  explicit TX86Pixels(TX86Emitter& e) : Pix(e.pA), E(e) {}
  TX86Pixels(const TX86Pixels&) = delete;
  TX86Pixels& operator=(const TX86Pixels&) = delete;
  using TForward = TX86Emitter::TForward;

  // The destination pixel that ReadDestination and WriteDestination address:
  // A, or in the indexed fast loop the end of the run plus the index.
  Xbyak::RegExp Pix;

  // r := the opacity of a blend over texture op tex: the alpha lane of the
  // op's work slot (0..255), where the lowering put the stage's default alpha.
  void LoadOpacity(const Xbyak::Reg32& r, const TRenderOp& tex) { E.movzx(r, E.Hi(tex.Dst, chAlpha)); }
  // Loads a signed 32-bit field of the record sign-extended to pointer width.
  void LoadSigned(const Xbyak::Reg& r, size_t field);
  // A := DestBits + DestY * DestPitch + DestX * B
  void EntryAddress();

  void ReadDestination(int32_t bits);   // eax := the pixel at Pix
  void WriteDestination(int32_t bits);  // the pixel at Pix := eax
  // pDI := the texel row for the V in v (a register or the stage's field);
  // uses ecx and the scratch register.
  void TexelRow(const TRenderOp& op, const Xbyak::Operand& v, const Xbyak::Reg32& scratch = Xbyak::util::edx);
  // eax := texel at column eax of the row at pDI.
  void Fetch(int32_t bits);
  // The texture op of the general body: fetch and key test; the returned
  // jump is taken for a transparent texel.
  TForward TextureFetch(const TRenderOp& op);

  // The colour-key test of eax, in the flags (equal: transparent). The texel
  // keeps the top-byte clearing the key asks for.
  void KeyTest(const TRenderOp& op);

  // ecx := ((eax and Mask) shr Shift) shl Loss
  void Extract(const TRenderChannel& ch);
  // Widens the pixel in eax into the lanes of dst named in channels; the
  // record's palette and default colour at the given offsets (default 0:
  // an all-zero default).
  void Widen(const TRenderFormat& f, TRenderChannels channels, size_t palette, size_t def, uint16_t dst);
  void WidenTexel(const TRenderOp& op) {
    Widen(op.Format, op.Channels, TX86Emitter::TexField(op.Stage, offsetof(TRenderRunTexture, Palette)),
          TX86Emitter::TexField(op.Stage, offsetof(TRenderRunTexture, Default)), op.Dst);
  }
  void WidenDestination(const TRenderOp& op) {
    Widen(op.Format, op.Channels, offsetof(TRenderRunRecord, DestPalette), 0, op.Dst);
  }
  // eax := src narrowed into format f for channels.
  void Narrow(uint16_t src, TRenderChannels channels, const TRenderFormat& f);
  // Eight bits at Shift and nothing to widen: (pixel shr Shift) and FF.
  static bool WholeByte(const TRenderChannel& ch) {
    return ch.Loss == 0 && ch.Shift >= 0 && ch.Shift <= 24 && ch.Mask == (0xFFu << ch.Shift);
  }

 private:
  TX86Emitter& E;
};
