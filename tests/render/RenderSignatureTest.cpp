// A routine's shape apart from its values: the signature holds everything the
// code depends on and nothing else (draws that differ only in values share a
// routine, draws that differ in anything the code depends on never do), and
// a routine reads nothing but its run record (each field moved shows in the
// result exactly as the evaluator has it; the fields a run does not write
// stay as they were).
#include <functional>
#include <memory>

#include "tests/render/RenderTestSupport.h"
#include "tests/support/RenderLevelLadder.h"

using namespace rtest;

namespace {

// The pixel layouts that MakeBuffer can build. fmXRGB32 and fmARGB32 differ in the alpha mask
// alone, so a case that swaps one for the other leaves depth and pitch as they were.
enum TFormat { fmXRGB32, fmARGB32, fmRGB565, fmRGB24, fmIndexed8 };

// extraPitch is in bytes and is added to the tight row length, which makes the pitch differ from
// width times pixel size. A 32 pixel wide fmXRGB32 buffer with 20 extra bytes gets a pitch of 32 *
// 4 + 20 = 148.
void MakeBuffer(TBuffer& b, TFormat f, int32_t w, int32_t h, int32_t extraPitch) {
  switch (f) {
    case fmXRGB32: b.RGB(w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0, w * 4 + extraPitch); break;
    case fmARGB32: b.RGB(w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, w * 4 + extraPitch); break;
    case fmRGB565: b.RGB(w, h, 16, 0xF800, 0x07E0, 0x001F, 0, w * 2 + extraPitch); break;
    case fmRGB24: b.RGB(w, h, 24, 0xFF0000, 0xFF00, 0xFF, 0, w * 3 + extraPitch); break;
    case fmIndexed8: b.Indexed(w, h, 8, 0xFF, 0, w + extraPitch); break;
  }
}

// Texel or pixel (x, y) of buffer `seed`: distinct values, so that any
// wrong address shows.
uint32_t Value(int seed, int32_t x, int32_t y) {
  // The factors give each (x, y) of these small surfaces its own sum. The three shift and xor
  // steps can be undone, so different sums stay different as 32-bit values. Formats narrower than
  // 32 bits keep just the low bytes, where a value can repeat.
  uint32_t v = static_cast<uint32_t>(seed * 7919 + x * 131 + y * 977 + 17);
  v ^= v << 13;
  v ^= v >> 17;
  v ^= v << 5;
  return v;
}

void Fill(TBuffer& b, int seed) {
  const int32_t bytes = (b.S.BitCount + 7) / 8;
  for (int32_t y = 0; y < b.S.Height; ++y)
    for (int32_t x = 0; x < b.S.Width; ++x) {
      const uint32_t v = Value(seed, x, y);
      uint8_t* p = b.Pixels.At(x, y, bytes);
      // Bytes go out lowest first, whatever the byte order of the host. A 24-bit pixel takes the
      // low three bytes of v, and the top byte is dropped.
      for (int32_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
  // An RGB surface keeps channel slots in the palette's place.
  if (b.S.Kind != skIndexed) return;
  // The palette is drawn from seed + 1, so textures filled with seeds 20 and 21 get different
  // palettes. The palette move further down needs that difference to show in the pixels.
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) b.S.Palette[i][c] = static_cast<uint8_t>(Value(seed + 1, i, c));
}

// The surfaces of one draw: two destinations and two textures of one format
// each, the second of each at another address with another pitch.
struct TSurfaces {
  TBuffer Dest[2], Tex[2];
  TSurfaces(TFormat dest, TFormat tex) {
    // Destination 0 is tightly packed and destination 1 is larger with 20 spare bytes per row. In
    // a 32-bit format the pitches are 96 and 148, so a routine that had the first pitch built in
    // would write to wrong rows of the second.
    MakeBuffer(Dest[0], dest, 24, 4, 0);
    MakeBuffer(Dest[1], dest, 32, 6, 20);
    MakeBuffer(Tex[0], tex, 32, 8, 0);
    MakeBuffer(Tex[1], tex, 32, 8, 12);
    Refill();
  }
  // The seeds are fixed, so two TSurfaces of the same formats hold the same contents after
  // construction and after each refill. The comparisons of a native draw with an evaluator draw
  // rest on this.
  void Refill() {
    for (int i = 0; i < 2; ++i) {
      Fill(Dest[i], 10 + i);
      Fill(Tex[i], 20 + i);
    }
  }
  // Joins both destinations, not just the one drawn to, so a write that lands in the wrong buffer
  // also shows in a comparison.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> all = Dest[0].Bytes();
    const std::vector<uint8_t> more = Dest[1].Bytes();
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }
};

// One draw as the lowering sees it.
struct TDraw {
  TFormat DestFormat = fmXRGB32, TexFormat = fmXRGB32;
  TRenderBlendMode Mode = bmAlphaBlend;
  bool Keyed = true;
  uint32_t Key = 0;
  int32_t Alpha = 128;
  // Steps are 16.16 fixed point: 0x10000 moves one whole texel per pixel, and StepV = 0 keeps the
  // run on one texture row.
  int32_t StepU = 0x10000, StepV = 0;
  uint8_t Addressing = taDirect;
  int DestIndex = 0, TexIndex = 0;  // which of the two surfaces
  bool ColorStage = false;          // the tree adds a stepping colour stage to the texture
};

// Sets up the destination and texture stage 0 before compiling, because the lowering works from
// them. The machine is left pointing at the surfaces in s, so s must outlive the runs. The
// starting position is not set here; Place does that afterwards.
void Compile(TDXRMachine& m, TSurfaces& s, const TDraw& d) {
  m.Reset();
  m.Destination = &s.Dest[d.DestIndex].S;
  TTextureStage& st = m.TextureStages[0];
  DrawStage(st, &s.Tex[d.TexIndex].S, d.Keyed, d.Key, d.Alpha);
  st.StepU = d.StepU;
  st.StepV = d.StepV;
  st.Addressing = d.Addressing;
  if (d.ColorStage) {
    TColorStage& c = m.ColorStages[0];
    c.Color = Color(0x1000, 0x2000, 0x3000, 0x4000);
    c.Step = Color(0x0101, 0x0202, 0x0303, 0x0404);
    c.Stepping = true;
    // Here the tree is the sum of colour stage 0 and texture 0, and d.Mode plays no part. The
    // opacity move leaves such shapes out for that reason.
    m.Compile(m.NewBlendNode(bmAdd, ColorStageNode(m, 0), m.NewTextureNode(0)));
  } else {
    m.Compile(DrawTree(m, d.Mode));
  }
}

// Starts at pixel (1, 1) and at texel position U = 1.5, V = 1.25 in 16.16 fixed point. Nothing
// starts at zero, so a routine that ignored a starting value would draw something else. Call it
// after Compile, which resets the machine.
void Place(TDXRMachine& m) {
  m.DestX = 1;
  m.DestY = 1;
  m.TextureStages[0].U = 0x18000;
  m.TextureStages[0].V = 0x14000;
}

// --- the signature ----------------------------------------------------------------

struct TSignatureCase {
  // Base is compiled first, then a copy altered by Change, on the same machine. Shares is the
  // expected outcome, but it is not consulted when NextLevel is set: the test then works out the
  // outcome from the levels in force.
  const char* Name;
  TDraw Base;
  std::function<void(TDraw&)> Change;
  bool Shares;  // only values change
  bool NextLevel = false;  // the second draw is lowered one ladder step down
};

// Steps of 0.75 texel in U and 0.3125 in V, neither zero nor a whole texel. The run record test
// also compares StepU with this value to find the shapes whose steps may be changed.
const TDraw Spin = [] {
  TDraw d;
  d.StepU = 0xC000;
  d.StepV = 0x5000;
  return d;
}();

// The impossible key is 0x10000 against 16-bit texels, which reach 0xFFFF at most, so the key test
// can never succeed and the signature is expected to change. The last entry changes nothing in the
// draw, since its difference lies in the ladder step alone.
const TSignatureCase SignatureCases[] = {
    // Values only.
    {"another destination of the format", {}, [](TDraw& d) { d.DestIndex = 1; }, true},
    {"another texture of the format", {}, [](TDraw& d) { d.TexIndex = 1; }, true},
    {"another key", {}, [](TDraw& d) { d.Key = 0x00102030; }, true},
    {"another opacity", {}, [](TDraw& d) { d.Alpha = 17; }, true},
    {"other steps of the same class", Spin, [](TDraw& d) { d.StepU = 0xB000, d.StepV = 0x3000; }, true},
    {"another destination, 5-6-5",
     [] { TDraw d; d.DestFormat = d.TexFormat = fmRGB565; return d; }(), [](TDraw& d) { d.DestIndex = 1; }, true},
    {"another texture and key, copy",
     [] { TDraw d; d.Mode = bmFirst; return d; }(), [](TDraw& d) { d.TexIndex = 1, d.Key = 0x123456; }, true},
    // What the code depends on.
    {"blend mode", {}, [](TDraw& d) { d.Mode = bmFirst; }, false},
    {"destination format", {}, [](TDraw& d) { d.DestFormat = fmRGB24; }, false},
    {"texture format", {}, [](TDraw& d) { d.TexFormat = fmARGB32; }, false},
    {"key tested or not", {}, [](TDraw& d) { d.Keyed = false; }, false},
    {"a key no texel can have", [] { TDraw d; d.DestFormat = d.TexFormat = fmRGB565; return d; }(),
     [](TDraw& d) { d.Key = 0x10000; }, false},
    {"step of one texel or two", {}, [](TDraw& d) { d.StepU = 0x20000; }, false},
    {"step of one texel or other", {}, [](TDraw& d) { d.StepU = 0x18000; }, false},
    {"a step in V", {}, [](TDraw& d) { d.StepV = 0x100; }, false},
    {"addressing", {}, [](TDraw& d) { d.Addressing = taWrap; }, false},
    {"levels in force", {}, [](TDraw&) {}, false, true},
};

TEST(RenderSignature, ValuesShareARoutineAndShapesNeverDo) {
  TSurfaces s(fmXRGB32, fmXRGB32);
  // Stops one short of the last ladder step because a NextLevel case reads entry step + 1.
  for (int step = 0; step + 1 < RenderLevelSteps; ++step) {
    for (const TSignatureCase& c : SignatureCases) {
      TDraw variant = c.Base;
      c.Change(variant);
      TSurfaces sn(variant.DestFormat, variant.TexFormat), se(variant.DestFormat, variant.TexFormat);
      TSurfaces sb(c.Base.DestFormat, c.Base.TexFormat);
      auto m = NewMachine(TRenderBackend::Auto);
      std::unique_ptr<TRenderSignature> first = std::make_unique<TRenderSignature>();
      void* firstEntry = nullptr;
      uint32_t firstLevels = 0, secondLevels = 0;
      uint64_t generated = 0;
      {
        // The block ends this scope before the second one is opened. The signature, entry, levels
        // and routine count are copied out inside it, because the second Compile on the same
        // machine replaces what the machine holds.
        TRenderLevelScope levels(RenderLevelLadder[step]);
        SCOPED_TRACE(c.Name + std::string(", ") + RenderLevelText(RenderLevelLadder[step]));
        Compile(*m, sb, c.Base);
        ASSERT_NE(m->Entry, nullptr);
        *first = m->Lowered();
        firstEntry = m->Entry;
        firstLevels = RenderLevels();
        generated = m->RoutinesGenerated();
      }
      TRenderLevelScope levels(RenderLevelLadder[step + (c.NextLevel ? 1 : 0)]);
      SCOPED_TRACE(c.Name + std::string(", then ") + RenderLevelText(RenderLevelLadder[step + (c.NextLevel ? 1 : 0)]));
      secondLevels = RenderLevels();
      // A level this processor lacks changes nothing.
      const bool shares = c.NextLevel ? firstLevels == secondLevels : c.Shares;
      Compile(*m, sn, variant);
      ASSERT_NE(m->Entry, nullptr);
      // The cast narrows the lowered program to its signature part, so the comparison leaves out
      // the values that the rest of the program carries.
      const bool same = static_cast<const TRenderSignature&>(m->Lowered()) == *first;
      size_t firstDiff = 0;
      {
        // Finds the first differing byte for the failure message. The verdict itself comes from
        // the comparison above.
        const uint8_t* a = reinterpret_cast<const uint8_t*>(first.get());
        const uint8_t* b = reinterpret_cast<const uint8_t*>(static_cast<const TRenderSignature*>(&m->Lowered()));
        while (firstDiff < first->Size() && a[firstDiff] == b[firstDiff]) ++firstDiff;
      }
      EXPECT_EQ(same, shares) << "the signatures " << (same ? "agree" : "differ at byte " + std::to_string(firstDiff));
      if (m->EntryIsNative()) {
        // When the shape is shared, the second Compile must find the earlier routine: the count
        // stays and the entry address is the same. Otherwise exactly one more routine is
        // generated. This is checked only when the entry is native code.
        EXPECT_EQ(m->RoutinesGenerated(), generated + (shares ? 0 : 1)) << "routines generated";
        EXPECT_EQ(m->Entry == firstEntry, shares) << "the routine is " << (shares ? "not " : "") << "shared";
      }
      // Shared or not, the routine draws what the evaluator draws.
      auto e = NewMachine(TRenderBackend::Evaluator);
      Compile(*e, se, variant);
      // Two runs of 10 pixels, on rows 1 and 2. U and V are not set again in between, so the
      // second run starts where the first left them, and a wrongly stepped position spoils the
      // second row as well.
      for (TDXRMachine* x : {m.get(), e.get()}) {
        Place(*x);
        x->Run(10);
        x->DestY = 2;
        x->Run(10);
      }
      EXPECT_EQ(sn.Bytes(), se.Bytes()) << "the variant's pixels";
      EXPECT_EQ(m->TextureStages[0].U, e->TextureStages[0].U);
      EXPECT_EQ(m->TextureStages[0].V, e->TextureStages[0].V);
    }
  }
}

// --- the run record ---------------------------------------------------------------

struct TShape {
  // The formats given here choose the surfaces. Those inside Draw are not read by the run record
  // test, which is why Spin can serve both an 8-8-8 and a 5-6-5 shape.
  const char* Name;
  TFormat DestFormat, TexFormat;
  TDraw Draw;
};

const TShape Shapes[] = {
    {"fade 8-8-8", fmXRGB32, fmXRGB32, [] { TDraw d; d.Alpha = 100; return d; }()},
    {"fade 5-6-5 by two texels", fmRGB565, fmRGB565, [] { TDraw d; d.StepU = 0x20000; return d; }()},
    {"spin 8-8-8", fmXRGB32, fmXRGB32, Spin},
    {"spin 5-6-5", fmRGB565, fmRGB565, Spin},
    {"copy", fmXRGB32, fmXRGB32, [] { TDraw d; d.Mode = bmFirst; return d; }()},
    {"indexed into 24 bits", fmRGB24, fmIndexed8, {}},
    {"colour stage", fmXRGB32, fmXRGB32, [] { TDraw d; d.ColorStage = true; d.Keyed = false; return d; }()},
};

// A texel value of the run of 12 pixels from Place(), as the key compares it.
uint32_t KeyInRun(const TSurfaces& s, int tex, const TDraw& d) {
  const TRenderSurface& t = s.Tex[tex].S;
  // The texel under the sixth pixel of the run, which lies inside its 12 pixels. With a step of
  // one texel, x is (0x18000 + 0x50000) >> 16 = 6 and y is 1; with the Spin steps x is 0x54000 >>
  // 16 = 5 and y is 0x2D000 >> 16 = 2.
  const uint32_t x = (0x18000u + 5u * static_cast<uint32_t>(d.StepU)) >> 16;
  const uint32_t y = (0x14000u + 5u * static_cast<uint32_t>(d.StepV)) >> 16;
  uint32_t v = ReadTexel(t, x, y);
  // Fill puts varied bits in the top byte of a 32-bit texel, and the key comparison leaves that
  // byte out, so it must not get into the key.
  if (t.BitCount == 32) v &= 0x00FFFFFF;
  return v;
}

// Apply runs twice for a move, once on the native record with its surfaces and once on the
// evaluator's with its own. It must therefore take addresses from the TSurfaces it is handed, or
// the two sides would touch each other's buffers.
struct TMove {
  const char* Name;
  std::function<bool(const TShape&)> Applies;
  std::function<void(TRenderRunRecord&, TSurfaces&, const TShape&, const TRenderProgram&)> Apply;
};

bool Always(const TShape&) { return true; }

const TMove Moves[] = {
    {"destination bits", Always,
     [](TRenderRunRecord& r, TSurfaces& s, const TShape&, const TRenderProgram&) { r.DestBits = s.Dest[1].S.Bits; }},
    {"destination pitch and position", Always,
     [](TRenderRunRecord& r, TSurfaces& s, const TShape&, const TRenderProgram&) {
       r.DestBits = s.Dest[1].S.Bits;
       r.DestPitch = s.Dest[1].S.Pitch;
       // Twelve pixels from column 7 end at column 18, and row 4 is within the 6 rows, so the
       // moved run stays inside the 32 by 6 destination.
       r.DestX = 7;
       r.DestY = 4;
     }},
    {"bottom-up destination", Always,
     [](TRenderRunRecord& r, TSurfaces& s, const TShape&, const TRenderProgram&) {
       // Bits points at the last row and the pitch is negative, so rows count upwards in memory:
       // DestY = 2 lands on row 5 - 2 = 3.
       r.DestBits = s.Dest[1].Pixels.Row(5);
       r.DestPitch = -s.Dest[1].S.Pitch;
       r.DestY = 2;
     }},
    {"count", Always, [](TRenderRunRecord& r, TSurfaces&, const TShape&, const TRenderProgram&) { r.Count = 5; }},
    {"texture bits", Always,
     [](TRenderRunRecord& r, TSurfaces& s, const TShape&, const TRenderProgram&) {
       r.Textures[0].Bits = s.Tex[1].S.Bits;
     }},
    {"texture pitch", Always,
     [](TRenderRunRecord& r, TSurfaces& s, const TShape&, const TRenderProgram&) {
       r.Textures[0].Bits = s.Tex[1].S.Bits;
       r.Textures[0].Pitch = s.Tex[1].S.Pitch;
     }},
    {"texture position", Always,
     [](TRenderRunRecord& r, TSurfaces&, const TShape&, const TRenderProgram&) {
       // The start becomes U = 4.5, V = 3.25. Even at two texels per pixel the twelfth pixel reads
       // column 26, and with the Spin steps it reads row 6, so the run stays inside the 32 by 8
       // texture.
       r.Textures[0].U += 0x30000;
       r.Textures[0].V += 0x20000;
     }},
    {"steps", [](const TShape& sh) { return sh.Draw.StepU == Spin.StepU; },
     [](TRenderRunRecord& r, TSurfaces&, const TShape&, const TRenderProgram&) {
       // The new steps are again fractions in both directions, so the compiled routine still fits
       // them. A shape that steps by whole texels has a different signature, hence the condition
       // on StepU.
       r.Textures[0].StepU = 0xB000;
       r.Textures[0].StepV = 0x6000;
     }},
    {"key", [](const TShape& sh) { return sh.Draw.Keyed; },
     [](TRenderRunRecord& r, TSurfaces& s, const TShape& sh, const TRenderProgram&) {
       // The key is taken from a texel the run reads, so at least one pixel changes from not
       // matching to matching.
       r.Textures[0].Key = KeyInRun(s, 0, sh.Draw);
     }},
    {"opacity", [](const TShape& sh) { return sh.Draw.Mode == bmAlphaBlend && !sh.Draw.ColorStage; },
     [](TRenderRunRecord& r, TSurfaces&, const TShape&, const TRenderProgram& p) {
       // The texture operand's alpha lane, where every form reads it.
       for (int i = 0; i < p.BodyCount; ++i)
         if (p.Ops[i].Kind == opTexture) RecordColor(r, p.Ops[i].Dst).W[chAlpha] = 40 << 8;
     }},
    {"palette", [](const TShape& sh) { return sh.TexFormat == fmIndexed8; },
     [](TRenderRunRecord& r, TSurfaces& s, const TShape&, const TRenderProgram&) {
       // Just the palette pointer moves. The indices read stay the same and their colours change.
       r.Textures[0].Palette = s.Tex[1].S.Palette;
     }},
    {"colour stage", [](const TShape& sh) { return sh.Draw.ColorStage; },
     [](TRenderRunRecord& r, TSurfaces&, const TShape&, const TRenderProgram&) {
       r.Colors[0].Color = Color(0x7F00, 0x0180, 0xFFFF, 0x2020);
       r.Colors[0].Step = Color(0xFF00, 0x0100, 0x8001, 0x0010);
     }},
};

// The record's bytes that a run may write: the stepped positions, the
// stepping colours and the work slots.
bool RunMayWrite(const TRenderProgram& p, size_t at) {
  // A half-open range: the byte at from belongs to it and the byte at from + size does not, so a
  // size of 0 allows nothing.
  auto inside = [at](size_t from, size_t size) { return at >= from && at < from + size; };
  for (int s = 0; s < RenderMaxStages; ++s) {
    const size_t t = offsetof(TRenderRunRecord, Textures) + s * sizeof(TRenderRunTexture);
    // Bit s says whether the program steps texture stage s. The 8 bytes from U are meant to cover
    // V too, which relies on V lying right after U in the record.
    if ((p.TextureStagesStepped >> s) & 1)
      if (inside(t + offsetof(TRenderRunTexture, U), 8)) return true;
    const size_t c = offsetof(TRenderRunRecord, Colors) + s * sizeof(TRenderRunColorStage);
    if ((p.ColorStagesStepped >> s) & 1)
      if (inside(c + offsetof(TRenderRunColorStage, Color), sizeof(TRenderColor))) return true;
  }
  return inside(offsetof(TRenderRunRecord, Slots), static_cast<size_t>(p.SlotCount) * sizeof(TRenderColor));
}

TEST(RenderRunRecord, EveryFieldMovedShowsAndTheOthersAreKept) {
  for (int step = 0; step < RenderLevelSteps; ++step) {
    TRenderLevelScope levels(RenderLevelLadder[step]);
    for (const TShape& sh : Shapes) {
      SCOPED_TRACE(std::string(sh.Name) + ", " + RenderLevelText(RenderLevelLadder[step]));
      TSurfaces sn(sh.DestFormat, sh.TexFormat), se(sh.DestFormat, sh.TexFormat);
      auto m = NewMachine(TRenderBackend::Auto);
      auto e = NewMachine(TRenderBackend::Evaluator);
      Compile(*m, sn, sh.Draw);
      Compile(*e, se, sh.Draw);
      ASSERT_NE(m->Entry, nullptr);
      ASSERT_NE(e->Entry, nullptr);
      Place(*m);
      Place(*e);
      // The run as Run would make it, unmoved.
      auto base = std::make_unique<TRenderRunRecord>(m->BindRun(12));
      auto baseE = std::make_unique<TRenderRunRecord>(e->BindRun(12));
      std::vector<uint8_t> unmoved;
      {
        // Runs on a copy, because a run may write stepped values back and base must stay fresh for
        // the moves. The refill then undoes the drawing, so the moves start from the same pixels
        // as the evaluator's surfaces.
        auto r = std::make_unique<TRenderRunRecord>(*base);
        m->RunFrom(*r);
        unmoved = sn.Bytes();
        sn.Refill();
      }
      for (const TMove& mv : Moves) {
        if (!mv.Applies(sh)) continue;
        SCOPED_TRACE(mv.Name);
        // Records of their own, away from the machines.
        auto rn = std::make_unique<TRenderRunRecord>(*base);
        auto re = std::make_unique<TRenderRunRecord>(*baseE);
        mv.Apply(*rn, sn, sh, m->Lowered());
        mv.Apply(*re, se, sh, e->Lowered());
        // Taken after the move and before the run, so the byte comparison below sees just what the
        // run wrote.
        const auto before = std::make_unique<TRenderRunRecord>(*rn);
        // The machine's own record is garbage while the routine runs.
        TRenderRunRecord& own = m->BindRun(12);
        const auto saved = std::make_unique<TRenderRunRecord>(own);
        // A routine that read the machine's own record instead of the one passed in would now work
        // from 0xA5 bytes and fail the comparisons. The saved copy goes back right after the run,
        // since the machine is used again for the next move.
        std::memset(static_cast<void*>(&own), 0xA5, sizeof own);
        m->RunFrom(*rn);
        own = *saved;
        e->RunFrom(*re);
        EXPECT_EQ(sn.Bytes(), se.Bytes()) << "pixels against the evaluator";
        // Guards against a move without effect: if the pixels came out as before, agreement with
        // the evaluator would prove nothing about the field.
        EXPECT_NE(sn.Bytes(), unmoved) << "the move shows";
        EXPECT_EQ(rn->Textures[0].U, re->Textures[0].U);
        EXPECT_EQ(rn->Textures[0].V, re->Textures[0].V);
        EXPECT_EQ(std::memcmp(rn->Colors, re->Colors, sizeof rn->Colors), 0) << "colour stages";
        EXPECT_EQ(std::memcmp(rn->Slots, re->Slots, sizeof(TRenderColor) * m->Lowered().SlotCount), 0)
            << "work slots";
        const uint8_t* a = reinterpret_cast<const uint8_t*>(before.get());
        const uint8_t* b = reinterpret_cast<const uint8_t*>(rn.get());
        // Compares the whole record byte by byte and accepts a change only where RunMayWrite
        // allows it. It stops at the first stray byte to keep the report short.
        for (size_t i = 0; i < sizeof(TRenderRunRecord); ++i)
          if (a[i] != b[i] && !RunMayWrite(m->Lowered(), i)) {
            ADD_FAILURE() << "the run wrote record byte " << i;
            break;
          }
        sn.Refill();
        se.Refill();
      }
    }
  }
}

}  // namespace
