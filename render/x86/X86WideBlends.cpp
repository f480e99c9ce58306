// A part of the x86 generator, the wide loops' second source: the blend
// bodies of a group (8-8-8 and 5-6-5 alpha blends in vector lanes), which
// WideLoop encodes once per form through the emitter's sequence cache. They
// belong to TX86WideLoops (X86WideLoops.h): they read its loop constants.
#include "render/x86/X86WideLoops.h"

using namespace Xbyak::util;

// v2 := the 8-8-8 blend of texels v0 and pixels v1 (v1 kept, v0 used up).
void TX86WideLoops::WideBlend888() {
  WideBlendHalf888(2, false);
  WideBlendHalf888(0, true);
  E.V_packuswb(E.V(2), E.V(2), E.V(0));
}

// vd := (texel x weight + pixel x inverse weight) shr 8 in words, for the
// low or the high eight bytes of v0 and v1 (vd may be v0 for the high half,
// which comes second).
void TX86WideLoops::WideBlendHalf888(int d, bool high) {
  const auto widen = [&](const Xbyak::Xmm& to, const Xbyak::Xmm& from) {
    if (high)
      E.V_punpckhbw(to, from, C(5));
    else
      E.V_punpcklbw(to, from, C(5));
  };
  widen(E.V(d), E.V(0));
  E.V_pmullw(E.V(d), E.V(d), C(4));
  widen(E.V(6), E.V(1));
  E.V_pmullw(E.V(6), E.V(6), C(3));
  E.V_paddw(E.V(d), E.V(d), E.V(6));
  E.V_psrlw(E.V(d), E.V(d), 8);
}

// v2 := the 5-6-5 blend of texels v0 and pixels v1 (v1 kept, v0 used up):
// red (tr a + pr (255 - a)) and F800, green ((tg a + pg (255 - a)) shr 5)
// and 07E0, blue (tb a + pb (256 - a)) shr 11, each channel widened to its
// 8-bit value first.
void TX86WideLoops::WideBlend565() {
  E.V_psrlw(E.V(2), E.V(0), 11);
  E.V_psllw(E.V(2), E.V(2), 3);
  E.V_pmullw(E.V(2), E.V(2), C(4));
  E.V_psrlw(E.V(6), E.V(1), 11);
  E.V_psllw(E.V(6), E.V(6), 3);
  E.V_pmullw(E.V(6), E.V(6), C(3));
  E.V_paddw(E.V(2), E.V(2), E.V(6));
  E.V_pand(E.V(2), E.V(2), ptr[E.R(offsetof(TRenderRunRecord, M_F800))]);
  E.V_psllw(E.V(6), E.V(0), 5);
  E.V_psrlw(E.V(6), E.V(6), 10);
  E.V_psllw(E.V(6), E.V(6), 2);
  E.V_pmullw(E.V(6), E.V(6), C(4));
  E.V_psllw(E.V(0), E.V(1), 5);
  E.V_psrlw(E.V(0), E.V(0), 10);
  E.V_psllw(E.V(0), E.V(0), 2);
  E.V_pmullw(E.V(0), E.V(0), C(3));
  E.V_paddw(E.V(6), E.V(6), E.V(0));
  E.V_psrlw(E.V(6), E.V(6), 5);
  E.V_pand(E.V(6), E.V(6), ptr[E.R(offsetof(TRenderRunRecord, M_07E0))]);
  E.V_por(E.V(2), E.V(2), E.V(6));
#if defined(XBYAK64)
  E.V_psllw(E.V(6), E.V(8), 11);
#else
  E.VLoad(E.V(6), E.pSP + E.FrameRecordTexels);
  E.V_psllw(E.V(6), E.V(6), 11);
#endif
  E.V_psrlw(E.V(6), E.V(6), 8);
  E.V_pmullw(E.V(6), E.V(6), C(4));
  E.V_psllw(E.V(0), E.V(1), 11);
  E.V_psrlw(E.V(0), E.V(0), 8);
  E.V_pmullw(E.V(0), E.V(0), C(5));
  E.V_paddw(E.V(6), E.V(6), E.V(0));
  E.V_psrlw(E.V(6), E.V(6), 11);
  E.V_por(E.V(2), E.V(2), E.V(6));
}
