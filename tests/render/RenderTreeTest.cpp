// The render tree: channel annotation, simplification, stage marking, and the
// trees that Compile must refuse.
#include <climits>
#include <functional>
#include <memory>

#include "tests/render/RenderTestSupport.h"

using namespace rtest;

namespace {

// --- comparing routines --------------------------------------------------------

std::string OpsDiff(const TRenderOp& a, const TRenderOp& b) {
// Each use expands to an early return that carries the field's own name as text, so the first
// differing field names itself in the failure message. The comparison is written as a negated ==,
// so a field's type needs no operator!=.
#define RT_FIELD(f) \
  if (!(a.f == b.f)) return #f;
  RT_FIELD(Kind) RT_FIELD(Channels) RT_FIELD(Mode) RT_FIELD(Packed) RT_FIELD(RawWrite) RT_FIELD(Stage)
  RT_FIELD(Dst) RT_FIELD(Src) RT_FIELD(Src2) RT_FIELD(Addressing) RT_FIELD(KeyEnabled) RT_FIELD(KeyTested)
  RT_FIELD(KeyClearsTop) RT_FIELD(KeyMask) RT_FIELD(StepsFixed) RT_FIELD(StepU) RT_FIELD(StepV) RT_FIELD(TexSmall)
  RT_FIELD(Format.Kind) RT_FIELD(Format.BitCount)
#undef RT_FIELD
  if (std::memcmp(a.Format.Slots, b.Format.Slots, sizeof a.Format.Slots) != 0) return "Format.Slots";
  return "";
}

std::string TextureDiff(const TRenderRunTexture& a, const TRenderRunTexture& b) {
// Same scheme as in OpsDiff. Bits and Palette are compared as stored values, so two routines match
// only when they were compiled for the same texture memory, not for equal pixels elsewhere.
#define RT_FIELD(f) \
  if (!(a.f == b.f)) return #f;
  RT_FIELD(Bits) RT_FIELD(Palette) RT_FIELD(Pitch) RT_FIELD(StepU) RT_FIELD(StepV) RT_FIELD(Key)
  RT_FIELD(WrapMaskX) RT_FIELD(WrapMaskY)
#undef RT_FIELD
  if (std::memcmp(a.Default.W, b.Default.W, sizeof a.Default.W) != 0) return "Default";
  return "";
}

// Empty when both lowered routines (signature, the values a run keeps from
// Compile, and for native ones the code bytes) are the same.
struct TRoutine {
  // Program and Record are copies, so a snapshot stays valid after the same machine is reset and
  // compiled again. That lets a test compare two compiles of one machine.
  std::unique_ptr<TRenderProgram> Program = std::make_unique<TRenderProgram>();
  std::unique_ptr<TRenderRunRecord> Record = std::make_unique<TRenderRunRecord>();
  std::vector<uint8_t> Code;
  bool Native = false;

  // Take the snapshot right after a Compile that succeeded. For a native routine, Entry must be
  // non-null, because it is read as the address of the code.
  explicit TRoutine(const TDXRMachine& m) {
    *Program = m.Lowered();
    *Record = m.RunRecord();
    Native = m.EntryIsNative();
    // CodeUsed bytes are copied, starting at Entry. For the evaluator, Code stays empty, so the
    // byte comparison in RoutineDiff then has nothing to tell apart.
    if (Native) Code.assign(static_cast<const uint8_t*>(m.Entry), static_cast<const uint8_t*>(m.Entry) + m.CodeUsed());
  }
};

// Compares from coarse to fine and returns the first difference found. The counts come first,
// because the op loop indexes both programs with a.OpCount.
std::string RoutineDiff(const TRoutine& x, const TRoutine& y) {
  const TRenderProgram& a = *x.Program;
  const TRenderProgram& b = *y.Program;
  if (a.OpCount != b.OpCount) return "OpCount " + std::to_string(a.OpCount) + " vs " + std::to_string(b.OpCount);
  if (a.BodyCount != b.BodyCount) return "BodyCount";
  if (a.SolidFill != b.SolidFill || a.FillStage != b.FillStage || !(a.FillChannels == b.FillChannels)) return "fill";
  if (x.Record->DestBits != y.Record->DestBits || x.Record->DestPitch != y.Record->DestPitch ||
      a.DestBytes != b.DestBytes)
    return "destination";
  for (int i = 0; i < a.OpCount; ++i) {
    const std::string d = OpsDiff(a.Ops[i], b.Ops[i]);
    if (!d.empty()) return "op " + std::to_string(i) + ": " + d;
  }
  // The cast selects the comparison of the base signature. It runs after the op loop, so a
  // difference that OpsDiff can name is reported by field, and this line catches what is left.
  if (!(static_cast<const TRenderSignature&>(a) == b)) return "signature bytes";
  // Visits only the stages the routine reads, since records of other stages have no effect on it.
  // Clearing the lowest set bit each round turns a mask of binary 101 into stages 0 and 2.
  for (uint32_t bits = a.TextureStagesRead; bits; bits &= bits - 1) {
    const int s = __builtin_ctz(bits);
    const std::string d = TextureDiff(x.Record->Textures[s], y.Record->Textures[s]);
    if (!d.empty()) return "texture stage " + std::to_string(s) + ": " + d;
  }
  // Checked before the code bytes, so that a native and an evaluated routine are reported as
  // different backends rather than as different bytes.
  if (x.Native != y.Native) return "backend";
  if (x.Code != y.Code) return "native code bytes";
  return "";
}

int CountOps(const TRenderProgram& p, TRenderOpKind kind) {
  int n = 0;
  for (int i = 0; i < p.OpCount; ++i) n += p.Ops[i].Kind == kind;
  return n;
}

// Returns the first op of that kind in program order, or null if there is none. The pointer leads
// into the given program, so use it before the machine compiles again.
const TRenderOp* FindOp(const TRenderProgram& p, TRenderOpKind kind) {
  for (int i = 0; i < p.OpCount; ++i)
    if (p.Ops[i].Kind == kind) return &p.Ops[i];
  return nullptr;
}

// --- simplification -------------------------------------------------------------

class RenderSimplify : public BackendTest {
 protected:
  void SetUp() override {
    // The base must run first: it settles CpuHasMMX and creates M, which Prepare uses.
    BackendTest::SetUp();
    Dest.XRGB32(8, 2, 0x5A);
    Tex.RGB(8, 2, 24, 0xFF, 0xFF00, 0xFF0000, 0);  // BGR: not the destination's format
    for (int i = 0; i < 8; ++i) {
      uint8_t* p = Tex.Pixels.At(i, 0, 3);
      // Texel i holds the bytes 10i, 20i, 30i, so texel 7 is 70, 140, 210 and nothing overflows a
      // byte. Texel 0 is black, which equals the colour key set in Prepare.
      p[0] = static_cast<uint8_t>(10 * i);
      p[1] = static_cast<uint8_t>(20 * i);
      p[2] = static_cast<uint8_t>(30 * i);
    }
  }
  // Call this before building a tree, because Reset takes back the node pool. Opacity 128 becomes
  // 0x8000 in each lane of the default colour.
  void Prepare() {
    M->Reset();
    M->Destination = &Dest.S;
    DrawStage(M->TextureStages[0], &Tex.S, true, 0x000000, 128);
  }
  TBuffer Dest, Tex;
};

// Two builders whose trees must compile to the same routine. Each one is called on a freshly
// prepared machine and returns the root.
struct TSameRoutineCase {
  const char* What;
  std::function<TRenderNode*(TDXRMachine&)> Tree, Alone;
};

// Every case is compiled and run twice, first as the redirected tree and then as the operand
// alone. Routine, pixels and final texture coordinate must all agree, so a simplification that
// leaves a trace in any of them fails.
TEST_P(RenderSimplify, RedirectedBlendsCompileLikeTheOperandAlone) {
  const auto tex = [](TDXRMachine& m) { return m.NewTextureNode(0); };
  const auto blend10 = [](TDXRMachine& m) { return DrawTree(m, bmAlphaBlend); };
  const TSameRoutineCase cases[] = {
      {"bmFirst(texture, destination)", [](TDXRMachine& m) { return DrawTree(m, bmFirst); }, tex},
      {"bmFirst(alpha blend, zero)",
       [&](TDXRMachine& m) {
         // The first operand is built in its own statement because C++ leaves the evaluation order
         // of arguments open. This fixes the order in which the nodes are taken from the pool.
         TRenderNode* inner = blend10(m);
         return m.NewBlendNode(bmFirst, inner, m.NewNode(nkZero));
       },
       blend10},
      {"bmSecond(destination, texture)",
       [](TDXRMachine& m) {
         TRenderNode* d = m.NewNode(nkDestination);
         return m.NewBlendNode(bmSecond, d, m.NewTextureNode(0));
       },
       tex},
      {"bmAdd(texture, zero)",
       [](TDXRMachine& m) {
         TRenderNode* t = m.NewTextureNode(0);
         return m.NewBlendNode(bmAdd, t, m.NewNode(nkZero));
       },
       tex},
      {"bmAdd(zero, texture)",
       [](TDXRMachine& m) {
         TRenderNode* z = m.NewNode(nkZero);
         return m.NewBlendNode(bmAdd, z, m.NewTextureNode(0));
       },
       tex},
      {"bmSubtract(texture, zero)",
       [](TDXRMachine& m) {
         TRenderNode* t = m.NewTextureNode(0);
         return m.NewBlendNode(bmSubtract, t, m.NewNode(nkZero));
       },
       tex},
      {"bmAdd(bmZero(...), alpha blend)",
       [&](TDXRMachine& m) {
         // This needs two steps: the bmZero blend must become a zero itself before bmAdd can see a
         // zero operand and hand over to the alpha blend.
         TRenderNode* z = m.NewBlendNode(bmZero, m.NewNode(nkDestination), m.NewNode(nkDestination));
         return m.NewBlendNode(bmAdd, z, blend10(m));
       },
       blend10},
  };
  for (const TSameRoutineCase& c : cases) {
    SCOPED_TRACE(c.What);
    Prepare();
    M->Compile(c.Tree(*M));
    ExpectCompiled();
    // Taken before the run, and needed later because the second Compile replaces the machine's
    // routine.
    const TRoutine redirected(*M);
    // At the scale of StepU, 0x10000 is one texel, so the run starts at texel 1 instead of at the
    // beginning of the row.
    M->TextureStages[0].U = 0x10000;
    M->Run(6);
    const std::vector<uint8_t> drawn = Dest.Bytes();
    const int32_t u = M->TextureStages[0].U;

    // The alpha blend reads the destination, so both runs must start from the same pixels.
    // RoutineDiff also compares DestBits, so this refill has to leave that value as it was.
    Dest.XRGB32(8, 2, 0x5A);
    Prepare();
    M->Compile(c.Alone(*M));
    ExpectCompiled();
    EXPECT_EQ(RoutineDiff(redirected, TRoutine(*M)), "");
    M->TextureStages[0].U = 0x10000;
    M->Run(6);
    EXPECT_EQ(Dest.Bytes(), drawn);
    EXPECT_EQ(M->TextureStages[0].U, u);
    Dest.XRGB32(8, 2, 0x5A);
  }
}

TEST_P(RenderSimplify, ZeroRootWritesBlackAndUsesNoStage) {
  for (const int bits : {16, 32}) {
    SCOPED_TRACE(bits);
    // A fill of all ones makes each written zero visible, and an untouched pixel reads 0xFFFF or
    // 0xFFFFFFFF.
    if (bits == 16) Dest.RGB565(8, 2, 0xFF);
    else Dest.ARGB32(8, 2, 0xFF);
    Prepare();
    TRenderNode* root = DrawTree(*M, bmZero);
    M->Compile(root);
    ExpectCompiled();
    // Compile rewrites the caller's node in place, so the root can be inspected afterwards. Its
    // texture operand goes with the blend, which is why stage 0 counts as unused below.
    EXPECT_EQ(root->Kind, nkZero);
    EXPECT_EQ(root->Channels, SurfaceChannels(Dest.S));
    EXPECT_EQ(M->UsedTextureStageCount, 0);
    EXPECT_FALSE(M->TextureStages[0].Used);
    // Each lane starts with a nonzero low byte (34, 78, BC, F0), so clearing only the high bytes
    // would be noticed after the run.
    M->Temps[0] = Color(0x1234, 0x5678, 0x9ABC, 0xDEF0);
    // Five pixels from column 2 of row 1 cover columns 2 to 6. Columns 0, 1 and 7 and the whole of
    // row 0 must keep their fill.
    M->DestX = 2;
    M->DestY = 1;
    M->Run(5);
    for (int x = 0; x < 8; ++x) {
      const uint32_t expected = (x >= 2 && x < 7) ? 0u : (bits == 16 ? 0xFFFFu : 0xFFFFFFFFu);
      EXPECT_EQ(bits == 16 ? Dest.Get16(x, 1) : Dest.Get32(x, 1), expected) << "column " << x;
      EXPECT_EQ(bits == 16 ? Dest.Get16(x, 0) : Dest.Get32(x, 0), bits == 16 ? 0xFFFFu : 0xFFFFFFFFu);
    }
    EXPECT_EQ(ColorText(M->Temps[0]), ColorText(Gray(0))) << "low bytes of the zero slot";
    EXPECT_EQ(M->TextureStages[0].U, 0) << "an unused stage is not stepped";
  }
}

// Zero is neutral only as the second operand of a subtraction, so this tree may not be reduced to
// the constant. The result must clamp: 0 - 0x80FF would wrap to 0x7F01 and show up as 7F in the
// red byte.
TEST_P(RenderSimplify, SubtractFromZeroStaysABlendAndGivesZero) {
  Prepare();
  TRenderNode* zero = M->NewNode(nkZero);
  TRenderNode* root = M->NewBlendNode(bmSubtract, zero, Constant(*M, Color(0x80FF, 0x10FF, 0xFFFF, 0x7777)));
  M->Compile(root);
  ExpectCompiled();
  EXPECT_EQ(root->Kind, nkBlend);
  const TRenderOp* blend = FindOp(M->Lowered(), opBlend);
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(blend->Mode, bmSubtract);
  M->Run(3);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(Dest.Get32(x), 0u) << x;
  // Column 3 is the first one past the run of three pixels and must keep its fill.
  EXPECT_EQ(Dest.Get32(3), 0x5A5A5A5Au);
}

// The texture's colour is scaled by its own alpha and the destination plays no part. With alpha
// 80, FF4020 becomes 7F2010, since FF * 80 / 100 (hex) is 7F.8 and the fraction is cut off.
// Without texture alpha, the default 40 gives 3F1008.
TEST_P(RenderSimplify, FirstByAlphaAsksTheTextureForAlphaAndDropsOperand2) {
  struct {
    bool TextureAlpha;
    uint32_t Expected;  // texel 80FF4020, default alpha 40
  } cases[] = {{true, 0x007F2010u}, {false, 0x003F1008u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.TextureAlpha ? "texture with alpha" : "texture without alpha");
    TBuffer tex;
    if (c.TextureAlpha) tex.ARGB32(2, 1);
    else tex.XRGB32(2, 1);
    // The top byte 80 is set in both formats. In the XRGB case it must be ignored in favour of the
    // default alpha.
    tex.Set32(0, 0, 0x80FF4020u);
    tex.Set32(1, 0, 0x80FF4020u);
    M->Reset();
    M->Destination = &Dest.S;
    DrawStage(M->TextureStages[0], &tex.S, false, 0, 0x40);
    TRenderNode* texNode = M->NewTextureNode(0);
    TRenderNode* dst = M->NewNode(nkDestination);
    TRenderNode* root = M->NewBlendNode(bmFirstByAlpha, texNode, dst);
    M->Compile(root);
    ExpectCompiled();
    // Compile unlinks the operand the mode does not need, so the caller's tree is changed by
    // compiling it.
    EXPECT_EQ(root->Right, nullptr);
    EXPECT_TRUE(texNode->Channels.Has(chAlpha) || !c.TextureAlpha);
    // The stage is marked only with channels its surface really holds. For XRGB the alpha is still
    // needed, but it comes from the default colour and not from a texel.
    EXPECT_EQ(M->TextureStages[0].Channels, c.TextureAlpha ? chsRGBA : chsRGB);
    EXPECT_EQ(CountOps(M->Lowered(), opDestination), 0) << "the dropped operand was compiled";
    M->Run(2);
    EXPECT_EQ(Dest.Get32(0), c.Expected);
    EXPECT_EQ(Dest.Get32(1), c.Expected);
  }
}

// The expected stage channels are those the tree asks for, limited to those the texture has. The
// destination is XRGB, so bmFirst never needs alpha, while bmAlphaBlend needs operand 1's alpha
// even though none is written.
TEST_P(RenderSimplify, DrawTreeStageMarking) {
  struct {
    TRenderBlendMode Mode;
    bool TextureAlpha;
    TRenderChannels Stage;
  } cases[] = {{bmFirst, false, chsRGB}, {bmFirst, true, chsRGB}, {bmAlphaBlend, false, chsRGB},
               {bmAlphaBlend, true, chsRGBA}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.Mode) << (c.TextureAlpha ? " ARGB" : " XRGB"));
    TBuffer tex;
    if (c.TextureAlpha) tex.ARGB32(8, 1);
    else tex.XRGB32(8, 1);
    M->Reset();
    M->Destination = &Dest.S;
    DrawStage(M->TextureStages[0], &tex.S, true, 0, 77);
    TRenderNode* texNode = M->NewTextureNode(0);
    TRenderNode* dst = M->NewNode(nkDestination);
    M->Compile(M->NewBlendNode(c.Mode, texNode, dst));
    ExpectCompiled();
    EXPECT_TRUE(M->TextureStages[0].Used);
    EXPECT_EQ(M->TextureStages[0].Channels, c.Stage);
    // Asserted rather than expected, because the next line reads the first entry of the list.
    ASSERT_EQ(M->UsedTextureStageCount, 1);
    EXPECT_EQ(M->UsedTextureStages[0], 0);
    EXPECT_EQ(M->UsedColorStageCount, 0);
    const TRenderProgram& p = M->Lowered();
    const TRenderOp* fetch = FindOp(p, opTexture);
    ASSERT_NE(fetch, nullptr);
    if (c.Mode == bmFirst) {
      EXPECT_EQ(texNode->Channels, chsRGB);
      EXPECT_EQ(CountOps(p, opDestination), 0);
      // Only the XRGB texture has the destination's format, so only there can pixels be written as
      // they are. ARGB must go through the normal conversion.
      EXPECT_EQ(fetch->RawWrite, !c.TextureAlpha) << "same-format copy";
    } else {
      EXPECT_EQ(dst->Channels, chsRGB);
      const TRenderOp* read = FindOp(p, opDestination);
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(read->Channels, chsRGB);
      const TRenderOp* blend = FindOp(p, opBlend);
      ASSERT_NE(blend, nullptr);
      EXPECT_EQ(blend->Channels, chsRGB);
      // The blend takes operand 1 straight from the slot the texture fetch writes.
      EXPECT_EQ(blend->Src, fetch->Dst);
      if (!c.TextureAlpha) {
        // A negative index means the slot is not one of the machine's Temps, so it must be ruled
        // out before indexing.
        ASSERT_GE(RecordSlotIndex(fetch->Dst), 0);
        // Nothing has been run at this point, so Compile itself must have put the default alpha,
        // 77 << 8 = 0x4D00, into the slot.
        EXPECT_EQ(M->Temps[RecordSlotIndex(fetch->Dst)].W[3], 77 << 8) << "operand 1's alpha is the default alpha";
      }
    }
  }
}

// What each mode asks of its operands: the colour channels as far as the
// blend node must deliver them, the "always" channels in any case.
TEST(RenderAnnotation, OperandChannelsFollowTheModeTable) {
  // One row per mode, indexed by the mode's number. Keep the rows in the order of the enumeration
  // when a mode is added.
  struct {
    TRenderChannels Color1, Always1, Color2, Always2;
  } const table[RenderBlendModeCount] = {
      {chsNone, chsNone, chsNone, chsNone},  {chsRGBA, chsNone, chsNone, chsNone},
      {chsNone, chsNone, chsRGBA, chsNone},  {chsRGBA, chsNone, chsRGBA, chsNone},
      {chsRGBA, chsNone, chsRGBA, chsNone},  {chsRGBA, chsNone, chsRGBA, chsNone},
      {chsRGBA, chsNone, chsRGBA, chsNone},  {chsRGB, chsAlpha, chsNone, chsNone},
      {chsRGB, chsAlpha, chsRGBA, chsNone},  {chsRGB, chsAlpha, chsRGBA, chsNone},
      {chsRGB, chsAlpha, chsRGBA, chsNone},  {chsRGB, chsAlpha, chsRGBA, chsNone},
      {chsRGB, chsNone, chsNone, chsAlpha},  {chsRGB, chsAlpha, chsRGB, chsAlpha},
      {chsRGBA, chsNone, chsRGBA, chsNone},
  };
  // Destinations that deliver RGB, RGBA, alpha alone, red alone, green and alpha.
  const uint32_t masks[][4] = {{0xFF0000, 0xFF00, 0xFF, 0},
                               {0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
                               {0, 0, 0, 0xFF000000u},
                               {0xFF0000, 0, 0, 0},
                               {0, 0xFF00, 0, 0xFF000000u}};
  // The test reads only the channels that Compile leaves on the nodes and never runs a routine.
  auto m = NewMachine(TRenderBackend::Evaluator);
  for (const auto& mk : masks) {
    TBuffer dest;
    dest.RGB(2, 1, 32, mk[0], mk[1], mk[2], mk[3]);
    const TRenderChannels C = SurfaceChannels(dest.S);
    for (int mode = 0; mode < RenderBlendModeCount; ++mode) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " channels " << int(C.Bits));
      m->Reset();
      m->Destination = &dest.S;
      // Destination leaves keep the channels they are asked for.
      TRenderNode* a = m->NewNode(nkDestination);
      TRenderNode* b = m->NewNode(nkDestination);
      TRenderNode* root = m->NewBlendNode(static_cast<TRenderBlendMode>(mode), a, b);
      m->Compile(root);
      ASSERT_NE(m->Entry, nullptr);
      const auto& t = table[mode];
      // For mode 7 and a destination with red alone, operand 1 is asked for red plus alpha and
      // operand 2 for nothing. With alpha alone, C & chsRGB is empty and operand 1 is still asked
      // for alpha.
      const TRenderChannels want1 = (C & t.Color1) | t.Always1, want2 = (C & t.Color2) | t.Always2;
      // bmFirst and bmSecond hand the node's own channels to the operand they keep.
      EXPECT_EQ(a->Channels, mode == bmFirst ? C : want1);
      EXPECT_EQ(b->Channels, mode == bmSecond ? C : want2);
    }
  }
}

// The Auto entries appear as "Native" in the test names, yet ExpectCompiled accepts the evaluator
// for them where native routines are not available. On a processor without MMX, the entries named
// "_MMX" run without packed forms.
INSTANTIATE_TEST_SUITE_P(Backends, RenderSimplify, AllBackends, BackendParamName);

// --- refused trees --------------------------------------------------------------

struct TBadTree {
  // A string and not a literal pointer, because many of the names are put together at run time.
  std::string What;
  // Returns the root to compile and may also change the machine, for example by clearing its
  // destination. Call it after the machine has been prepared.
  std::function<TRenderNode*(TDXRMachine&)> Build;
};

// One builder keeps a reference to foreign, so that machine must outlive the returned list. The
// builders run later, when the test calls them, and capture the loop values by copy for that
// reason.
std::vector<TBadTree> BadTrees(TDXRMachine& foreign) {
  std::vector<TBadTree> v;
  v.push_back({"nil root", [](TDXRMachine&) { return nullptr; }});
  // Values on both sides of the valid stages, plus the int extremes, which would lead far outside
  // the stage arrays if used as an index unchecked.
  for (const int32_t stage : {-1, 8, INT_MIN, INT_MAX}) {
    const std::string s = std::to_string(stage);
    v.push_back({"texture root of stage " + s, [=](TDXRMachine& m) { return m.NewTextureNode(stage); }});
    v.push_back({"texture operand of stage " + s, [=](TDXRMachine& m) {
                   TRenderNode* t = m.NewTextureNode(stage);
                   return m.NewBlendNode(bmAlphaBlend, t, m.NewNode(nkDestination));
                 }});
    v.push_back({"colour stage " + s, [=](TDXRMachine& m) { return ColorStageNode(m, stage); }});
    // bmZero asks nothing of its operands and would drop them, but a bad stage must still refuse
    // the tree. The check therefore has to come before simplification.
    v.push_back({"colour stage " + s + " under bmZero", [=](TDXRMachine& m) {
                   TRenderNode* c = ColorStageNode(m, stage);
                   return m.NewBlendNode(bmZero, c, m.NewNode(nkZero));
                 }});
  }
  // A missing operand is refused in every mode, even where the mode ignores that operand, as
  // bmFirst does with operand 2.
  for (int mode = 0; mode < RenderBlendModeCount; ++mode) {
    const auto bm = static_cast<TRenderBlendMode>(mode);
    v.push_back({"mode " + std::to_string(mode) + " without operand 2",
                 [=](TDXRMachine& m) { return m.NewBlendNode(bm, m.NewTextureNode(0), nullptr); }});
    v.push_back({"mode " + std::to_string(mode) + " without operand 1",
                 [=](TDXRMachine& m) { return m.NewBlendNode(bm, nullptr, m.NewNode(nkDestination)); }});
  }
  // The mode table above has 15 rows, 0 to 14, so 15 is the first value past it.
  v.push_back({"blend mode 15", [](TDXRMachine& m) { return DrawTree(m, static_cast<TRenderBlendMode>(15)); }});
  v.push_back({"blend mode 255", [](TDXRMachine& m) { return DrawTree(m, static_cast<TRenderBlendMode>(255)); }});
  v.push_back({"node kind 6", [](TDXRMachine& m) { return m.NewNode(static_cast<TRenderNodeKind>(6)); }});
  v.push_back({"node kind 200 as operand", [](TDXRMachine& m) {
                 TRenderNode* odd = m.NewNode(static_cast<TRenderNodeKind>(200));
                 return m.NewBlendNode(bmAdd, odd, m.NewNode(nkDestination));
               }});
  v.push_back({"node outside any pool", [](TDXRMachine& m) {
                 // Static, because Compile reads the node after this builder has returned. Its
                 // kind is valid, so only its place outside the pool is wrong.
                 static TRenderNode outside{};
                 outside.Kind = nkDestination;
                 return m.NewBlendNode(bmAlphaBlend, m.NewTextureNode(0), &outside);
               }});
  v.push_back({"node of another machine", [&foreign](TDXRMachine& m) {
                 // Resetting first guarantees a free node in the other pool. The node is valid
                 // there, so only its owner is wrong.
                 foreign.Reset();
                 TRenderNode* theirs = foreign.NewNode(nkDestination);
                 return m.NewBlendNode(bmAlphaBlend, m.NewTextureNode(0), theirs);
               }});
  v.push_back({"pool node not handed out", [](TDXRMachine& m) {
                 TRenderNode* t = m.NewTextureNode(0);
                 // Only two nodes are handed out here, so entry 100 lies inside the pool array but
                 // beyond NodeCount. Checking the address range alone would let it through.
                 m.Nodes[100].Kind = nkDestination;
                 return m.NewBlendNode(bmAlphaBlend, t, &m.Nodes[100]);
               }});
  v.push_back({"node used twice", [](TDXRMachine& m) {
                 TRenderNode* t = m.NewTextureNode(0);
                 // Each node has a single Channels value and can be rewritten in place, so it
                 // cannot serve two parents.
                 return m.NewBlendNode(bmAdd, t, t);
               }});
  v.push_back({"shared subtree", [](TDXRMachine& m) {
                 TRenderNode* inner = DrawTree(m, bmAlphaBlend);
                 TRenderNode* left = m.NewBlendNode(bmMultiply, inner, m.NewNode(nkZero));
                 // The same rule one level deeper: inner is reached once through left and once
                 // directly from the root.
                 return m.NewBlendNode(bmAdd, left, inner);
               }});
  v.push_back({"cycle", [](TDXRMachine& m) {
                 TRenderNode* b = DrawTree(m, bmAlphaBlend);
                 // A plain recursive walk over this tree would never end, so Compile must notice
                 // the repeated node.
                 b->Right = b;
                 return b;
               }});
  v.push_back({"cycle through a dropped operand", [](TDXRMachine& m) {
                 TRenderNode* b = DrawTree(m, bmFirstByAlpha);
                 TRenderNode* root = m.NewBlendNode(bmAdd, b, m.NewNode(nkZero));
                 // Simplifying bmFirstByAlpha would cut operand 2 and with it the cycle. The tree
                 // must be refused all the same, so the links are checked before anything is
                 // dropped.
                 b->Right = root;
                 return root;
               }});
  v.push_back({"no destination", [](TDXRMachine& m) {
                 // The test has just set a destination, and taking it away is the only thing wrong
                 // with this tree.
                 m.Destination = nullptr;
                 return DrawTree(m, bmAlphaBlend);
               }});
  // The returned root is a complete tree by itself. It is refused because a node request failed
  // after the pool ran full, so the machine must remember that failure until Reset.
  v.push_back({"129th node", [](TDXRMachine& m) {
                 TRenderNode* root = DrawTree(m, bmAlphaBlend);
                 while (m.NodeCount < RenderMaxNodes) EXPECT_NE(m.NewNode(nkZero), nullptr);
                 EXPECT_EQ(m.NewNode(nkZero), nullptr);
                 EXPECT_EQ(m.NewTextureNode(0), nullptr);
                 EXPECT_EQ(m.NewBlendNode(bmAdd, root, root), nullptr);
                 return root;
               }});
  // bmFirst reduces to the bare texture while bmAlphaBlend stays a blend, so the missing surface
  // has to be found on both paths.
  for (const TRenderBlendMode mode : {bmFirst, bmAlphaBlend}) {
    v.push_back({"draw tree " + std::to_string(int(mode)) + " with a texture stage without surface",
                 [=](TDXRMachine& m) {
                   m.TextureStages[0].Surface = nullptr;
                   return DrawTree(m, mode);
                 }});
  }
  v.push_back({"texture without surface under bmAdd", [](TDXRMachine& m) {
                 // Stage 3 is a valid number and stage 0 keeps its surface, so only the missing
                 // surface can be the cause of the refusal.
                 m.TextureStages[3].Surface = nullptr;
                 TRenderNode* t = m.NewTextureNode(3);
                 return m.NewBlendNode(bmAdd, t, m.NewTextureNode(0));
               }});
  return v;
}

class RenderRefusedTree : public BackendTest {};

// Each bad tree is compiled over a machine that held a working routine. Entry must then be null,
// and Run must leave pixels, coordinates, colours and temporaries alone.
TEST_P(RenderRefusedTree, CompileRefusesAndRunDrawsNothing) {
  TBuffer dest, tex;
  dest.XRGB32(8, 2, 0x5A);
  tex.XRGB32(8, 2, 0xC3);
  auto foreign = NewMachine(TRenderBackend::Evaluator);
  for (const TBadTree& bad : BadTrees(*foreign)) {
    SCOPED_TRACE(bad.What);
    const auto prepare = [&] {
      M->Reset();
      M->Destination = &dest.S;
      for (int s = 0; s < RenderMaxStages; ++s) DrawStage(M->TextureStages[s], &tex.S, false, 0, 128);
      M->TextureStages[0].U = 0x20000;
    };
    // A valid routine first, so that a refused Compile must also drop it.
    prepare();
    M->Compile(DrawTree(*M, bmAlphaBlend));
    ExpectCompiled();
    // Prepared again, because the first tree used up nodes and the builder expects a full pool and
    // valid stages.
    prepare();
    TRenderNode* root = bad.Build(*M);
    M->Compile(root);
    EXPECT_EQ(M->Entry, nullptr);
    EXPECT_FALSE(M->EntryIsNative());
    // Taken after Compile, which may write Temps itself, so the comparison judges only what Run
    // does.
    const TMachineState before(*M, dest);
    // With no routine, Run must return without drawing, for a whole row as well as for a single
    // pixel.
    M->Run(8);
    M->Run(1);
    EXPECT_TRUE(TMachineState(*M, dest) == before) << "a refused tree drew";
  }
  // After Reset the pool and the machine serve again.
  M->Reset();
  M->Destination = &dest.S;
  DrawStage(M->TextureStages[0], &tex.S, false, 0, 255);
  M->Compile(DrawTree(*M, bmFirst));
  ExpectCompiled();
  M->Run(8);
  // Column 7 is the last of the run. The old fill was 5A, so C3 in all four bytes shows that the
  // copy reached the end of the row.
  EXPECT_EQ(dest.Get32(7), 0xC3C3C3C3u);
}

INSTANTIATE_TEST_SUITE_P(Backends, RenderRefusedTree, AllBackends, BackendParamName);

}  // namespace
