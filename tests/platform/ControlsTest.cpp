// The portable form models' scaling and widening: the arithmetic that lays
// out the configuration dialog on screens of other pixels per inch and with
// fonts wider than the design's.
#include <gtest/gtest.h>

#include <map>

#include "platform/Controls.h"

namespace {

// Each case multiplies V by M / D, and exact halves go away from zero on both sides: 11 * 144 / 96
// is 16.5 and gives 17, while -11 gives -17. A divisor of 0 returns V unchanged. 2000000000
// doubled would be 4000000000, past the int range, so the result stops at 2147483647.
TEST(ScaleValue, RoundsHalfAwayFromZero) {
  struct Case {
    int V, M, D, Want;
  } cases[] = {
      {11, 144, 96, 17},   {-11, 144, 96, -17}, {305, 144, 96, 458}, {121, 144, 96, 182}, {289, 144, 96, 434},
      {8, 120, 96, 10},    {305, 192, 96, 610}, {13, 96, 96, 13},    {0, 144, 96, 0},     {7, 96, 0, 7},
      {2000000000, 192, 96, 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(ScaleValue(c.V, c.M, c.D), c.Want) << c.V << "*" << c.M << "/" << c.D;
}

// Form is declared first and so destroyed last, after the four controls that have it as their
// parent. The tests look controls up by address, so a Dialog is used in place and not copied.
struct Dialog {
  TCustomForm Form{nullptr};
  TControl A{nullptr}, B{nullptr}, C{nullptr}, Voll{nullptr};
  Dialog() {
    Form.SetBounds(192, 108, 311, 150);
    Form.SetClientSize(305, 121);
    for (TControl* c : {&A, &B, &C, &Voll}) c->SetParent(&Form);
    A.SetBounds(8, 8, 289, 13);      // centred in the whole dialog
    B.SetBounds(56, 32, 241, 17);    // beside the icon
    C.SetBounds(272, 104, 33, 13);   // at the right edge
    Voll.SetBounds(0, 0, 305, 121);  // fills the client area
    Voll.SetAlign(alClient);
  }
  std::vector<int> Box(const TControl& c) const { return {c.Left(), c.Top(), c.Width(), c.Height()}; }
};

// The halves round up here too: the client width 305 becomes 457.5 and then 458, and A's height 13
// becomes 19.5 and then 20. The font height is negative and rounds away from zero, from -16.5 to
// -17.
TEST(ScaleBy, ScalesPlaceSizesAndFontAndLeavesTheDesignAt96) {
  Dialog d;
  d.Form.ScaleBy(96, 96);
  EXPECT_EQ(d.Box(d.Form), (std::vector<int>{192, 108, 311, 150}));
  EXPECT_EQ(d.Form.ClientWidth(), 305);
  EXPECT_EQ(d.Form.Font().Height, -11);
  d.Form.ScaleBy(144, 96);
  EXPECT_EQ(d.Form.Left(), 288);
  EXPECT_EQ(d.Form.Top(), 162);
  EXPECT_EQ(d.Form.ClientWidth(), 458);
  EXPECT_EQ(d.Form.ClientHeight(), 182);
  EXPECT_EQ(d.Form.Font().Height, -17);
  EXPECT_EQ(d.Box(d.A), (std::vector<int>{12, 12, 434, 20}));
  EXPECT_EQ(d.Box(d.C), (std::vector<int>{408, 156, 50, 20}));
  d.Form.ScaleBy(0, 96);  // nonsense leaves it alone
  EXPECT_EQ(d.Form.ClientWidth(), 458);
}

// The margin is 8. Wishes no wider than the control change nothing. B at 251 gains 5 on each side
// and ends at 302, so the client becomes 302 + 8 = 310 and C moves right by the same 5. C at 330
// would start at 305 - 330 = -25; it stops at 8 instead and the client grows to 338.
TEST(FitWidths, WidensAroundTheAnchorAndGrowsTheDialogOnlyWhereItMust) {
  using W = std::map<const TControl*, TWidthWish>;
  struct Case {
    const char* Name;
    std::function<W(Dialog&)> Wishes;
    int WantClient;
    std::vector<int> WantA, WantB, WantC;
  } cases[] = {
      {"every text fits: the design stays", [](Dialog& d) { return W{{&d.A, {280, taCenter}}, {&d.B, {241, taCenter}}}; },
       305, {8, 8, 289, 13}, {56, 32, 241, 17}, {272, 104, 33, 13}},
      {"a centred text wider than the dialog: the dialog grows, the text stays centred, the right edge moves",
       [](Dialog& d) { return W{{&d.A, {342, taCenter}}}; }, 358, {8, 8, 342, 13}, {56, 32, 241, 17}, {325, 104, 33, 13}},
      {"a centred box grows on both sides, the dialog by what its right margin lacks",
       [](Dialog& d) { return W{{&d.B, {251, taCenter}}}; }, 310, {8, 8, 289, 13}, {51, 32, 251, 17}, {277, 104, 33, 13}},
      {"a left-aligned box grows to the right, the dialog with it",
       [](Dialog& d) { return W{{&d.B, {260, taLeftJustify}}}; }, 324, {8, 8, 289, 13}, {56, 32, 260, 17},
       {291, 104, 33, 13}},
      {"a right-aligned box grows to the left", [](Dialog& d) { return W{{&d.C, {40, taRightJustify}}}; }, 305,
       {8, 8, 289, 13}, {56, 32, 241, 17}, {265, 104, 40, 13}},
      {"a right-aligned box wider than the dialog stops at the margin",
       [](Dialog& d) { return W{{&d.C, {330, taRightJustify}}}; }, 338, {8, 8, 289, 13}, {56, 32, 241, 17},
       {8, 104, 330, 13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // FitWidths changes the form, so each case gets a new one. It must exist before Wishes runs,
    // because the map's keys are the addresses of its controls.
    Dialog d;
    const W wishes = c.Wishes(d);
    FitWidths(d.Form, 8, [&](TControl& t) -> std::optional<TWidthWish> {
      auto it = wishes.find(&t);
      // Were this wish of 1000 taken, the client would grow far past the expected widths, so it
      // shows that the control's alignment rules it out.
      if (&t == &d.Voll) return TWidthWish{1000, taLeftJustify};  // aligned to the client: left alone
      return it == wishes.end() ? std::nullopt : std::optional<TWidthWish>(it->second);
    });
    EXPECT_EQ(d.Form.ClientWidth(), c.WantClient);
    EXPECT_EQ(d.Form.ClientHeight(), 121);
    EXPECT_EQ(d.Box(d.A), c.WantA);
    EXPECT_EQ(d.Box(d.B), c.WantB);
    EXPECT_EQ(d.Box(d.C), c.WantC);
    // The box keeps its old 305 even where the client has grown, as FitWidths itself does not
    // resize a client-aligned control.
    EXPECT_EQ(d.Box(d.Voll), (std::vector<int>{0, 0, 305, 121}));
  }
}

}  // namespace
