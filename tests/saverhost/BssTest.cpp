// Rules of the screensaver host component, against the seam's test double.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "saverhost/Bss.h"
#include "tests/saverhost/HostDouble.h"
#include "platform/SysUtils.h"

namespace {

// Runs a TBss component through one program start at a time, with the platform and timer services
// replaced by test doubles. Start sets the command line, builds the form and ends loading, which
// makes the component choose and enter its mode. The tests then feed in keys, timer ticks, cover
// input or display notices by hand. They read the outcome from the counters in P, from the form's
// recorded changes and from Log, which the platform, the form and the handlers write to in common,
// so that it shows their order. Plain tables check the parsing, rectangle and naming functions
// without the fixture.
struct HostFixture : ::testing::Test {
  TestPlatform P;
  TestTimerDienst T;
  std::vector<std::string> Log;
  TestForm* Form = nullptr;
  TBss* Bss = nullptr;

  void SetUp() override {
    SetBssPlatform(&P);
    SetTimerService(&T);
    P.Protokoll = &Log;
  }
  void TearDown() override {
    // The form goes first: it owns the component, and destroying that takes down cover windows
    // through the platform. The two services must therefore still be set at this point. For a test
    // that made no form, the delete of nullptr does nothing.
    delete Form;
    SetTimerService(nullptr);
    SetBssPlatform(nullptr);
  }
  // Builds the form with Bss1 as its design data would, then ends loading
  // (which runs the dispatch) and raises the creation handler.
  void Start(const std::wstring& Args, TBssOptionen Opt = {11}) {
    // The command line must be in place before EndLoading, because the component reads it while it
    // is being loaded. Options and handlers are set before that point for the same reason;
    // anything assigned after Start, such as OnCloseQuery in later tests, can only affect what
    // happens after the dispatch.
    P.Kommando = L"C:\\Saver\\TessarenBss.scr " + Args;
    Form = new TestForm(nullptr, &Log);
    Bss = new TBss(Form);
    Bss->SetOptionen(Opt);
    Bss->OnExecute() = TNotifyEvent(this, &HostFixture::OnExec);
    Bss->OnVorschau() = TBssVorschauEvent(this, &HostFixture::OnVorschau);
    Form->OnCreate = TNotifyEvent(this, &HostFixture::OnCreate);
    TComponent::EndLoading(Form);
    Form->DoCreate();
    Log.push_back("message loop");
  }
  void OnExec(TObject* S) {
    EXPECT_EQ(S, Bss);
    Log.push_back("OnExecute");
  }
  // Keeps the handle given to the preview handler, so that a test can compare it with the number
  // on its command line.
  THandle VorschauH = 0;
  void OnVorschau(TObject* S, THandle H) {
    EXPECT_EQ(S, Bss);
    VorschauH = H;
    Log.push_back("OnVorschau");
  }
  void OnCreate(TObject*) { Log.push_back("FormCreate"); }
  int CloseQueryRufe = 0;
  bool Erlauben = true;
  // CanClose has to arrive as true, so a handler that leaves it alone agrees to the close.
  // Erlauben is the answer given back; setting it to false plays an application that refuses.
  void OnCloseQuery(TObject* S, bool& CanClose) {
    EXPECT_EQ(S, Bss);
    EXPECT_TRUE(CanClose);
    ++CloseQueryRufe;
    Log.push_back("OnCloseQuery");
    CanClose = Erlauben;
  }
  // The key handler takes its character by reference, so the parameter k serves as the variable it
  // may change. KeysAskToCloseAndPassTheKeyOn uses a variable of its own to check that the
  // character comes back unchanged.
  void Taste(wchar_t k = L'a') { Form->OnKeyPress(Form, k); }
  // Calls the timer's handler directly, so a poll happens exactly when a test wants it and no real
  // time has to pass.
  void Tick() { Bss->MausTimer()->Timer(); }
};

// ---- command line --------------------------------------------------------

TEST(ParamList, SplitsLikeThePlatform) {
  struct Case {
    std::wstring Line;
    std::vector<std::wstring> Want;
  } cases[] = {
      {L"", {}},
      {L"   \t ", {}},
      {L"a.scr", {L"a.scr"}},
      {L"a.scr /s", {L"a.scr", L"/s"}},
      {L"\"C:\\Pro gramme\\a.scr\" /p 1234", {L"C:\\Pro gramme\\a.scr", L"/p", L"1234"}},
      {L"a \"b c\"d \"\" e", {L"a", L"b cd", L"", L"e"}},
      {L"a \"unclosed quote", {L"a", L"unclosed quote"}},
      {L"a\t/c\r\n5", {L"a", L"/c", L"5"}},
      {L"a /ß ÄÖ", {L"a", L"/ß", L"ÄÖ"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParamList(c.Line), c.Want) << Utf16ToUtf8(c.Line);
}

// The text is read as a signed 32-bit integer, in decimal or, after $ or 0x, in hexadecimal: $4D2
// is 4*256 + 13*16 + 2 = 1234. Decimal 2147483648 is out of range and gives 0, while $FFFFFFFF
// fills the 32 bits and gives -1. Leading blanks and a sign are accepted. Trailing characters,
// inner blanks, full-width digits and empty text give 0, the same value as a real zero.
TEST(FensterHandle, ReadsThePlatformsIntegerNotation) {
  struct Case {
    std::wstring Text;
    std::int64_t Want;
  } cases[] = {
      {L"1234", 1234},          {L"$4D2", 1234},         {L"0x4d2", 1234},       {L"  77", 77},
      {L"+5", 5},               {L"-1", -1},             {L"2147483647", 2147483647},
      {L"2147483648", 0},       {L"-2147483648", INT32_MIN}, {L"$FFFFFFFF", -1}, {L"$100000000", 0},
      {L"abc", 0},              {L"12abc", 0},           {L"", 0},               {L"$", 0},
      {L"99999999999999999999", 0}, {L"１２", 0},         {L"1 2", 0},
  };
  // The expected number passes through a signed pointer-sized integer, so that -1 is sign-extended
  // before it becomes a handle.
  for (const auto& c : cases)
    EXPECT_EQ(BssFensterHandle(c.Text), static_cast<THandle>(static_cast<std::intptr_t>(c.Want))) << Utf16ToUtf8(c.Text);
}

// The second character of the first argument decides, whatever its case, and the first character
// is ignored: xp 1 is a preview just like /p 1. The p and a switches count only if a second
// argument exists, so /p alone runs the saver, while /p "" and /p abc are previews whose handle is
// judged later. No argument at all means settings; what matches no switch, an empty first argument
// included, runs the saver.
TEST(ModusDispatch, FollowsTheSwitchTable) {
  using M = TBssModus;
  struct Case {
    std::wstring Args;
    M Want;
  } cases[] = {
      {L"", M::Einstellungen},          {L"/c", M::Einstellungen},         {L"/C", M::Einstellungen},
      {L"-c", M::Einstellungen},        {L"/c:1234", M::Einstellungen},    {L"/c 99 x", M::Einstellungen},
      {L"/s", M::Execute},              {L"/S", M::Execute},               {L"-s", M::Execute},
      {L"s", M::Execute},               {L"/p", M::Execute},               {L"/a", M::Execute},
      {L"/x 5", M::Execute},            {L"/p 1234", M::Vorschau},         {L"/P 1234", M::Vorschau},
      {L"-p 1234", M::Vorschau},        {L"xp 1", M::Vorschau},            {L"/p abc", M::Vorschau},
      {L"/a 1234", M::PasswortAendern}, {L"/A 0", M::PasswortAendern},     {L"\"/s\"", M::Execute},
      {L"\"\" 5", M::Execute},          {L"/ä 1", M::Execute},             {L"/\u00e7", M::Execute},
      {L"\"/p 12\"", M::Execute},       {L"/p \"\"", M::Vorschau},         {L"/c\"", M::Einstellungen},
      {std::wstring(100000, L'x'), M::Execute},
      {L"/p " + std::wstring(5000, L'9'), M::Vorschau},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BssModusFuer(L"TessarenBss.scr " + c.Args), c.Want) << Utf16ToUtf8(c.Args.substr(0, 40));
  // A line without even a program name is treated like one without arguments.
  EXPECT_EQ(BssModusFuer(L""), M::Einstellungen);
}

// ---- construction, loading and dispatch ----------------------------------

TEST_F(HostFixture, ConstructionDefaults) {
  TBss b(nullptr);
  EXPECT_EQ(b.Optionen().Bits, 11);
  EXPECT_TRUE(b.WindowsPasswortNutzen());
  EXPECT_EQ(b.MausZaehler(), 5);
  EXPECT_TRUE(b.InfoString().empty());
  EXPECT_FALSE(b.OnEinstellungen().Assigned());
  EXPECT_EQ(b.MausTimer(), nullptr);
}

// A component that notes when it receives its end-of-loading notification.
struct Notiert : TComponent {
  Notiert(TComponent* O, std::vector<std::string>& L, std::string N) : TComponent(O), Log(L), Name(std::move(N)) {}
  void Loaded() override {
    TComponent::Loaded();
    Log.push_back("Loaded " + Name);
  }
  std::vector<std::string>& Log;
  std::string Name;
};

// The dispatch happens inside the component's own Loaded call. DXDraw1, created earlier, has
// finished loading when OnExecute runs, but DXTimer1, created later, has not. An OnExecute handler
// can therefore rely only on components that stand before this one in the form.
TEST_F(HostFixture, DispatchRunsInLoadingOrderBeforeCreateAndLoop) {
  P.Kommando = L"x.scr /s";
  Form = new TestForm(nullptr, &Log);
  new Notiert(Form, Log, "DXDraw1");
  Bss = new TBss(Form);
  Bss->OnExecute() = TNotifyEvent(this, &HostFixture::OnExec);
  new Notiert(Form, Log, "DXTimer1");
  Form->OnCreate = TNotifyEvent(this, &HostFixture::OnCreate);
  // Drops whatever the construction logged, so that the comparison begins with the first Loaded
  // call.
  Log.clear();
  TComponent::EndLoading(Form);
  Form->DoCreate();
  // The window properties are set before OnExecute, so the handler already finds the form in its
  // saver shape. The cursor is hidden only after the handler has returned.
  const std::vector<std::string> want = {"Loaded DXDraw1", "FormStyle=3",   "WindowState=2", "BorderStyle=0", "KeyPreview=1",
                                         "OnExecute",      "ShowCursor(0)", "Loaded DXTimer1", "FormCreate"};
  EXPECT_EQ(Log, want);
  EXPECT_EQ(Bss->Modus(), TBssModus::Execute);
}

// The command line asks for a saver run, yet in the designer the mode stays Keiner, and neither
// the form nor the cursor is touched. Otherwise opening the form at design time would maximize it
// and hide the pointer.
TEST_F(HostFixture, DesignStateMakesNoModeDecision) {
  P.Kommando = L"x.scr /s";
  Form = new TestForm(nullptr, &Log);
  Form->SetDesigning(true);
  Bss = new TBss(Form);
  TComponent::EndLoading(Form);
  EXPECT_EQ(Bss->Modus(), TBssModus::Keiner);
  EXPECT_TRUE(Form->Aenderungen.empty());
  EXPECT_EQ(P.CursorZaehler, 0);
}

// ---- saver run ------------------------------------------------------------

TEST_F(HostFixture, ExecuteSetsUpTheSaverWindowAndHidesTheCursor) {
  // Set before Start, because the set-up reads the pointer once as the reference for later polls;
  // MausPosition has to return exactly this point.
  P.Cursor = {300, 400};
  Start(L"/s");
  EXPECT_EQ(Form->FormStyle(), fsStayOnTop);
  EXPECT_EQ(Form->WindowState(), wsMaximized);
  EXPECT_EQ(Form->BorderStyle(), bsNone);
  EXPECT_TRUE(Form->Pinned());
  EXPECT_TRUE(Form->KeyPreview());
  EXPECT_TRUE(Form->OnKeyPress == TKeyPressEvent(Bss, &TBss::TasteGedrueckt));
  // The default options watch the mouse by polling only; the move hook needs its own option.
  EXPECT_FALSE(Form->OnMouseMove.Assigned());
  ASSERT_NE(Bss->MausTimer(), nullptr);
  EXPECT_EQ(Bss->MausTimer()->Owner(), Bss);
  EXPECT_EQ(Bss->MausTimer()->Interval(), 500u);
  EXPECT_TRUE(Bss->MausTimer()->Running());
  EXPECT_EQ(Bss->MausPosition(), (TPoint{300, 400}));
  // The platform's cursor display is a counter, and the pointer is hidden while it is below zero.
  // One hide takes it from 0 to -1, and the close has to undo exactly that one step.
  EXPECT_EQ(P.CursorZaehler, -1);
  EXPECT_EQ(P.Beenden, 0);
  // The password setting is not read at start but only when a close is asked for, so a change made
  // during the run takes effect.
  EXPECT_EQ(P.RegLesungen, 0);
}

// Without an owner there is no form to set up, so the window properties, key hook and poll timer
// are skipped, but the handler still fires and the cursor is still hidden. Loading is begun and
// ended by hand here, and the test deletes the component itself because no form owns it.
TEST_F(HostFixture, ExecuteWithoutOwnerStillFiresAndHidesCursor) {
  P.Kommando = L"x.scr /s";
  auto* b = new TBss(nullptr);
  Bss = b;
  b->OnExecute() = TNotifyEvent(this, &HostFixture::OnExec);
  TComponent::BeginLoading(b);
  TComponent::EndLoading(b);
  EXPECT_EQ(Log, (std::vector<std::string>{"OnExecute", "ShowCursor(0)"}));
  EXPECT_EQ(b->MausTimer(), nullptr);
  delete b;
}

// An owner that is present but is not a form raises EInvalidCast, unlike a missing owner, which is
// accepted. Window 5 is registered so that the preview run finds its host and gets as far as the
// cast, instead of ending early for want of a window.
TEST_F(HostFixture, OwnerOfAnotherKindIsAnInvalidCast) {
  P.Fenster[5] = {0, 0, 10, 10};
  for (const wchar_t* args : {L"x.scr /s", L"x.scr /p 5"}) {
    P.Kommando = args;
    TComponent owner(nullptr);
    TComponent::BeginLoading(&owner);
    new TBss(&owner);
    EXPECT_THROW(TComponent::EndLoading(&owner), EInvalidCast);
  }
}

// No password is set in the double's default state, so a single key ends the run at once. The
// character is handed on unchanged, so the form still receives the key that closed it.
TEST_F(HostFixture, KeysAskToCloseAndPassTheKeyOn) {
  Start(L"/s");
  Log.clear();
  wchar_t k = L'q';
  Form->OnKeyPress(Form, k);
  EXPECT_EQ(k, L'q');
  EXPECT_EQ(P.Beenden, 1);
  EXPECT_EQ(P.CursorZaehler, 0);
  // A key starts the close; the poll stays as it was.
  EXPECT_TRUE(Bss->MausTimer()->Enabled());
}

// The handler answers false in both outcomes. After a refusal that keeps the window open; after an
// accepted password the host has already requested the end itself, and a true would start a second
// close beside it. The second call also shows that a refusal leaves the query ready to run again.
TEST_F(HostFixture, SystemCloseCommandGoesThroughTheCloseQuery) {
  Start(L"/s");
  ASSERT_TRUE(Form->OnCloseQuery.Assigned());
  P.Reg = {TBssRegistryValue::Integer, 1, L""};
  P.Antwort = 0;
  bool canClose = true;
  Form->OnCloseQuery(Form, canClose);
  EXPECT_FALSE(canClose);
  EXPECT_EQ(P.VerifyRufe, 1);
  EXPECT_EQ(P.Beenden, 0);
  P.Antwort = 1;
  canClose = true;
  Form->OnCloseQuery(Form, canClose);
  EXPECT_FALSE(canClose);  // the close query sends the close itself
  EXPECT_EQ(P.Beenden, 1);
  EXPECT_EQ(P.CursorZaehler, 0);
}

TEST_F(HostFixture, EveryCloseRequestRunsOneCloseQueryAndEndsWithoutAMessage) {
  // Each source of a close request, with the password refused and then
  // accepted: one close query (one dialog) each time, one end request at the
  // accepted one, and nothing sent to a window on the way.
  P.MonitorListe = {{{0, 0, 1024, 768}, true}, {{1024, 0, 2048, 768}, false}};
  struct Source {
    const char* Name;
    std::function<void()> Request;
  };
  // The lambdas capture by reference and look up Form and P.Empfaenger only when called. That
  // matters because each pass of the loop builds a new form and a new receiver after this list has
  // been made.
  const std::vector<Source> sources = {
      {"key", [&] {
         wchar_t k = L'x';
         Form->OnKeyPress(Form, k);
       }},
      {"system close", [&] {
         bool canClose = true;
         Form->OnCloseQuery(Form, canClose);
         EXPECT_FALSE(canClose);  // the host ends the run itself
       }},
      {"cover key", [&] { P.Empfaenger->CoverKey(L'x'); }},
      {"cover close", [&] { P.Empfaenger->CoverClose(); }},
  };
  for (const Source& src : sources) {
    SCOPED_TRACE(src.Name);
    Start(L"/s");
    ASSERT_NE(P.Empfaenger, nullptr);
    P.Reg = {TBssRegistryValue::Integer, 1, L""};
    P.Antwort = 0;
    // A close request while the dialog waits (a WM_CLOSE from another
    // process, say) is refused without a second dialog.
    P.WaehrendVerify = [&] {
      bool canClose = true;
      Form->OnCloseQuery(Form, canClose);
      EXPECT_FALSE(canClose);
    };
    src.Request();
    EXPECT_EQ(P.VerifyRufe, 1);
    EXPECT_EQ(P.Beenden, 0);
    EXPECT_EQ(P.CursorZaehler, -1);
    EXPECT_TRUE(Form->Pinned());
    P.WaehrendVerify = nullptr;
    P.Antwort = 1;
    Log.clear();
    src.Request();
    EXPECT_EQ(P.VerifyRufe, 2);
    EXPECT_EQ(P.Beenden, 1);
    EXPECT_EQ(P.CursorZaehler, 0);
    EXPECT_FALSE(Form->Pinned());
    EXPECT_TRUE(P.Abdeckungen.empty());
    // The cursor and the covers are put back before the end is requested, so nothing is left to
    // restore once the message loop stops. There is one cover entry because only one of the two
    // monitors is not the primary.
    EXPECT_EQ(Log, (std::vector<std::string>{"Verify", "ShowCursor(1)", "cover-", "Terminate"}));
    delete Form;
    Form = nullptr;
    // P is assigned in place, so the pointer given to SetBssPlatform stays valid, but the log
    // pointer and the monitor list are lost and must be set again. The form has to be deleted
    // first, since its component still uses P while it goes.
    P = TestPlatform{};
    P.Protokoll = &Log;
    P.MonitorListe = {{{0, 0, 1024, 768}, true}, {{1024, 0, 2048, 768}, false}};
  }
}

// A failed read is skipped and leaves the reference alone. If the set-up read failed, the first
// successful one becomes the reference. In the third case tick 0 reads 3, 4 and stores it, tick 1
// sees the same point, and tick 2 sees 3, 5 and closes, hence the expected 2.
TEST_F(HostFixture, PollComparesOnlyPositionsThatWereRead) {
  // Each tick reads a position or fails (nullopt); the first entry is the
  // read made at set-up.
  using Lesung = std::optional<TPoint>;
  struct Case {
    const char* Name;
    std::vector<Lesung> Lesungen;
    int SchliessenBeiTick;  // -1: none
  } cases[] = {
      {"failed reads between equal ones", {TPoint{10, 20}, std::nullopt, std::nullopt, TPoint{10, 20}}, -1},
      {"a failed read is no move to 0, 0", {TPoint{10, 20}, std::nullopt}, -1},
      {"set-up read failed: the first read is the reference", {std::nullopt, TPoint{3, 4}, TPoint{3, 4}, TPoint{3, 5}}, 2},
      {"a move seen after failed reads", {TPoint{10, 20}, std::nullopt, TPoint{11, 20}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A failed read leaves P.Cursor at its old value and only marks it unreadable, so just the
    // read's success flag can tell the component about it.
    auto lesen = [this](const Lesung& l) {
      P.CursorLesbar = l.has_value();
      if (l) P.Cursor = *l;
    };
    lesen(c.Lesungen[0]);
    Start(L"/s");
    int closedAt = -1;
    for (std::size_t i = 1; i < c.Lesungen.size(); ++i) {
      lesen(c.Lesungen[i]);
      Tick();
      // Index 0 was used up by the set-up read, so entry i belongs to tick i - 1. Only the first
      // close is recorded.
      if (closedAt < 0 && P.Beenden != 0) closedAt = static_cast<int>(i) - 1;
    }
    EXPECT_EQ(closedAt, c.SchliessenBeiTick);
    delete Form;
    Form = nullptr;
    P = TestPlatform{};
    P.Protokoll = &Log;
  }
}

// The reference is 10, 20. One pixel on either axis, in either direction, is enough, and there is
// no tolerance: 10, 20 followed by 10, 19 passes tick 0 and closes at tick 1. Negative coordinates
// are ordinary positions, as on a monitor left of the primary.
TEST_F(HostFixture, PollClosesOnAnyChangeOfPosition) {
  struct Case {
    std::vector<TPoint> ZwischenTicks;  // positions seen at successive ticks
    int SchliessenBeiTick;              // -1: none
  } cases[] = {
      {{{10, 20}, {10, 20}}, -1},
      {{{11, 20}}, 0},
      {{{10, 21}}, 0},
      {{{10, 20}, {10, 19}}, 1},
      {{{-5, 20}}, 0},
  };
  for (const auto& c : cases) {
    Start(L"/s");
    int closedAt = -1;
    for (std::size_t i = 0; i < c.ZwischenTicks.size(); ++i) {
      P.Cursor = c.ZwischenTicks[i];
      Tick();
      if (closedAt < 0 && P.Beenden != 0) closedAt = static_cast<int>(i);
    }
    EXPECT_EQ(closedAt, c.SchliessenBeiTick);
    if (closedAt >= 0) {
      // A close started by the poll stops the timer, whereas one started by a key leaves it
      // enabled.
      EXPECT_FALSE(Bss->MausTimer()->Enabled());
    }
    delete Form;
    Form = nullptr;
    P.Beenden = 0;
    P.CursorZaehler = 0;
    // P is not replaced in this loop, so the pointer must go back to the reference before the next
    // Start reads it.
    P.Cursor = {10, 20};
  }
}

// The poll compares the positions at its ticks and knows nothing of the path between them: 50, 50
// is never read, and the tick finds the stored 10, 20.
TEST_F(HostFixture, MovedAwayAndBackBetweenTicksDoesNotClose) {
  Start(L"/s");
  P.Cursor = {50, 50};
  P.Cursor = {10, 20};
  Tick();
  EXPECT_EQ(P.Beenden, 0);
}

// The hook counts move messages and does not compare positions. Five calls take the counter from 5
// to 0 without a query, and the sixth asks. The counter then stays at 0, so the next call asks
// again although it reports the same 9, 9.
TEST_F(HostFixture, MouseHookIgnoresTheFirstFiveMoves) {
  Start(L"/s", TBssOptionen{11}.With(BssoAutoEinhakenMausEvents));
  ASSERT_TRUE(Form->OnMouseMove.Assigned());
  P.Reg = {TBssRegistryValue::Integer, 1, L""};
  P.Antwort = 0;
  for (int i = 0; i < 5; ++i) Form->OnMouseMove(Form, 0, i, i);
  EXPECT_EQ(P.VerifyRufe, 0);
  Form->OnMouseMove(Form, 0, 9, 9);
  EXPECT_EQ(P.VerifyRufe, 1);
  Form->OnMouseMove(Form, 0, 9, 9);  // after a refusal every move asks
  EXPECT_EQ(P.VerifyRufe, 2);
  EXPECT_EQ(Bss->MausZaehler(), 0);
}

// With no option set, the form, the key handler and the timer are left alone, but the cursor is
// hidden all the same: that step belongs to the saver run and depends on no option.
TEST_F(HostFixture, OptionsClearedSkipTheirSetUp) {
  Start(L"/s", TBssOptionen{0});
  EXPECT_TRUE(Form->Aenderungen.empty());
  EXPECT_FALSE(Form->OnKeyPress.Assigned());
  EXPECT_EQ(Bss->MausTimer(), nullptr);
  EXPECT_EQ(P.CursorZaehler, -1);
}

// ---- close query ----------------------------------------------------------

TEST_F(HostFixture, CloseQueryPaths) {
  using R = TBssRegistryValue;
  struct Case {
    const char* Name;
    R Reg;
    bool Cpl, Entry;
    int Antwort;
    bool WantVerify, WantClosed;
  } cases[] = {
      {"key missing", {R::NoKey, 0, L""}, true, true, 0, false, true},
      {"value missing", {R::Missing, 0, L""}, true, true, 0, false, true},
      {"value 0", {R::Integer, 0, L""}, true, true, 0, false, true},
      {"value 1 accepted", {R::Integer, 1, L""}, true, true, 1, true, true},
      {"value 1 refused", {R::Integer, 1, L""}, true, true, 0, true, false},
      {"value -1 refused", {R::Integer, 0xFFFFFFFF, L""}, true, true, 0, true, false},
      {"provider missing", {R::Integer, 1, L""}, false, true, 0, false, true},
      {"entry missing", {R::Integer, 1, L""}, true, false, 0, false, true},
      {"string 1", {R::String, 0, L"1"}, true, true, 0, true, false},
      {"string 0", {R::String, 0, L"0"}, true, true, 0, false, true},
      {"string garbage fails closed", {R::String, 0, L"ja"}, true, true, 0, true, false},
      {"string empty fails closed", {R::String, 0, L""}, true, true, 0, true, false},
      {"binary fails closed", {R::Other, 0, L""}, true, true, 0, true, false},
      {"answer 2 counts as accepted", {R::Integer, 1, L""}, true, true, 2, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Start(L"/s");
    // Changed after Start, which is early enough because the setting and the provider are looked
    // up only at the close.
    P.Reg = c.Reg;
    if (!c.Cpl) P.Bibliotheken.erase(L"C:\\windows\\system32\\password.cpl");
    if (!c.Entry) P.Einspruenge.erase("VerifyScreenSavePwd");
    P.Antwort = c.Antwort;
    Taste();
    EXPECT_EQ(P.VerifyRufe, c.WantVerify ? 1 : 0);
    if (c.WantVerify) {
      EXPECT_EQ(P.VerifyFenster, Form->FensterHandle);
    }
    EXPECT_EQ(P.Beenden, c.WantClosed ? 1 : 0);
    EXPECT_EQ(P.CursorZaehler, c.WantClosed ? 0 : -1);
    // Whatever the path, a library that was loaded has been released again, and it was loaded only
    // by its full path in the system directory.
    EXPECT_EQ(P.Offen, 0);
    for (const auto& g : P.Geladen) EXPECT_EQ(g, L"C:\\windows\\system32\\password.cpl");
    delete Form;
    Form = nullptr;
    P = TestPlatform{};
    P.Protokoll = &Log;
  }
}

// The application's handler is asked before anything else. Its refusal ends the query there, so
// the user never sees a password dialog for a close that could not happen anyway.
TEST_F(HostFixture, HandlerRefusalStopsBeforeTheRegistry) {
  Start(L"/s");
  Bss->OnCloseQuery() = TCloseQueryEvent(this, &HostFixture::OnCloseQuery);
  Erlauben = false;
  P.Reg = {TBssRegistryValue::Integer, 1, L""};
  Taste();
  EXPECT_EQ(CloseQueryRufe, 1);
  EXPECT_EQ(P.RegLesungen, 0);
  EXPECT_EQ(P.VerifyRufe, 0);
  EXPECT_EQ(P.Beenden, 0);
  EXPECT_EQ(P.CursorZaehler, -1);
}

// A refusal leaves the run as it was: cursor hidden, poll running, window pinned. The next key
// starts a complete new query, so the handler is asked a second time as well, and an earlier yes
// from it is not remembered.
TEST_F(HostFixture, RefusedPasswordKeepsTheSaverAndALaterKeyAsksAgain) {
  Start(L"/s");
  Bss->OnCloseQuery() = TCloseQueryEvent(this, &HostFixture::OnCloseQuery);
  P.Reg = {TBssRegistryValue::Integer, 1, L""};
  P.Antwort = 0;
  Log.clear();
  Taste();
  EXPECT_EQ(Log, (std::vector<std::string>{"OnCloseQuery", "Verify"}));
  EXPECT_EQ(P.CursorZaehler, -1);
  EXPECT_TRUE(Bss->MausTimer()->Enabled());
  EXPECT_TRUE(Form->Pinned());  // the saver window stays as it is
  P.Antwort = 1;
  Log.clear();
  Taste();
  EXPECT_EQ(Log, (std::vector<std::string>{"OnCloseQuery", "Verify", "ShowCursor(1)", "Terminate"}));
  EXPECT_EQ(P.CursorZaehler, 0);
  EXPECT_FALSE(Form->Pinned());  // let go for its end
}

// The poll stores the new position before it starts the query. Here 11, 20 is stored, the dialog
// is refused, and the pointer has meanwhile gone to 99, 99. The next tick compares that with 11,
// 20 and asks again; a position read after the dialog would have hidden this move.
TEST_F(HostFixture, RefusedPollKeepsThePositionReadBeforeTheDialog) {
  Start(L"/s");
  P.Reg = {TBssRegistryValue::Integer, 1, L""};
  P.Antwort = 0;
  P.Cursor = {11, 20};
  P.WaehrendVerify = [this] { P.Cursor = {99, 99}; };  // the user moves while typing
  Tick();
  EXPECT_EQ(P.VerifyRufe, 1);
  EXPECT_EQ(Bss->MausPosition(), (TPoint{11, 20}));
  EXPECT_TRUE(Bss->MausTimer()->Enabled());
  P.WaehrendVerify = nullptr;
  Tick();  // the cursor now stands elsewhere: ask again
  EXPECT_EQ(P.VerifyRufe, 2);
}

// Keys and ticks that arrive inside the dialog are dropped, not queued: after the answer there has
// been one handler call, one dialog and one end request. A second close would also raise the
// cursor counter to 1 instead of 0.
TEST_F(HostFixture, OneCloseQueryAtATime) {
  Start(L"/s");
  Bss->OnCloseQuery() = TCloseQueryEvent(this, &HostFixture::OnCloseQuery);
  P.Reg = {TBssRegistryValue::Integer, 1, L""};
  P.Antwort = 1;
  // While the dialog waits, its nested loop delivers keys and poll ticks.
  P.WaehrendVerify = [this] {
    Taste();
    P.Cursor = {500, 500};
    Tick();
    Taste();
  };
  Taste();
  EXPECT_EQ(P.VerifyRufe, 1);
  EXPECT_EQ(CloseQueryRufe, 1);
  EXPECT_EQ(P.Beenden, 1);
  EXPECT_EQ(P.CursorZaehler, 0);
}

// The mark that a query is running has to be cleared on the way out of an exception too. If it
// stayed set, each later key would be taken for a nested request and the saver could no longer be
// closed. The exception itself reaches the caller of the key handler.
TEST_F(HostFixture, ErrorInTheHandlerLeavesNoCloseQueryRunning) {
  Start(L"/s");
  struct Wirft {
    void H(TObject*, bool&) { throw Exception(L"kaputt"); }
  } w;
  Bss->OnCloseQuery() = TCloseQueryEvent(&w, &Wirft::H);
  EXPECT_THROW(Taste(), Exception);
  Bss->OnCloseQuery() = TCloseQueryEvent();
  Taste();
  EXPECT_EQ(P.Beenden, 1);
}

// ---- system directory and providers --------------------------------------

TEST_F(HostFixture, SystemVerzeichnisEndsInOneBackslash) {
  struct Case {
    std::wstring Roh, Want;
  } cases[] = {{L"C:\\windows\\system32", L"C:\\windows\\system32\\"}, {L"C:\\", L"C:\\"}, {L"", L"\\"}};
  for (const auto& c : cases) {
    P.SysDir = c.Roh;
    EXPECT_EQ(SystemVerzeichnis(), c.Want);
  }
}

// With the directory unknown, no library is even tried, since a name built on the lone backslash
// would point at the root of the current drive. The close then proceeds as with a missing
// provider.
TEST_F(HostFixture, UnknownSystemDirectoryLoadsNoProvider) {
  P.SysDir = L"";
  Start(L"/s");
  P.Reg = {TBssRegistryValue::Integer, 1, L""};
  Taste();
  EXPECT_TRUE(P.Geladen.empty());
  EXPECT_EQ(P.Beenden, 1);
}

// The run ends whether or not the provider could be called, and the form and cursor stay
// untouched. The second argument follows the same number rules as a preview handle: abc gives 0
// and is passed on, and $10 gives 16.
TEST_F(HostFixture, PasswortAendernCallsTheProviderAndEnds) {
  struct Case {
    std::wstring Args;
    bool Mpr, Entry;
    std::size_t WantCalls;
    THandle WantH;
  } cases[] = {
      {L"/a 1234", true, true, 1, 1234},
      {L"/a abc", true, true, 1, 0},
      {L"-A $10", true, true, 1, 16},
      {L"/a 1234", false, true, 0, 0},
      {L"/a 1234", true, false, 0, 0},
  };
  for (const auto& c : cases) {
    // The library and entry are removed before Start, because this mode does its whole work while
    // the form is being loaded.
    if (!c.Mpr) P.Bibliotheken.erase(L"C:\\windows\\system32\\mpr.dll");
    if (!c.Entry) P.Einspruenge.erase("PwdChangePasswordA");
    Start(c.Args);
    EXPECT_EQ(Bss->Modus(), TBssModus::PasswortAendern);
    ASSERT_EQ(P.AendernRufe.size(), c.WantCalls);
    if (c.WantCalls) {
      EXPECT_EQ(P.AendernRufe[0].first, "SCRSAVE");
      EXPECT_EQ(P.AendernRufe[0].second, c.WantH);
    }
    EXPECT_EQ(P.Beenden, 1);
    EXPECT_EQ(P.Offen, 0);
    EXPECT_EQ(P.CursorZaehler, 0);
    EXPECT_TRUE(Form->Aenderungen.empty());
    delete Form;
    Form = nullptr;
    P = TestPlatform{};
    P.Protokoll = &Log;
  }
}

// ---- preview and configuration -------------------------------------------

TEST_F(HostFixture, VorschauFitsTheFormIntoTheHost) {
  P.Fenster[1234] = {300, 200, 452, 312};
  Start(L"/p 1234");
  EXPECT_EQ(Form->Aenderungen, (std::vector<std::string>{"Bounds=0,0,152,112", "BorderStyle=0", "ParentWindow=1234", "Cursor=-1",
                                                          "Visible=0"}));
  EXPECT_EQ(VorschauH, 1234u);
  EXPECT_EQ(P.CursorZaehler, 0);
  EXPECT_EQ(Bss->MausTimer(), nullptr);
  EXPECT_EQ(P.Beenden, 0);
  auto it = std::find(Log.begin(), Log.end(), "OnVorschau");
  EXPECT_LT(it, std::find(Log.begin(), Log.end(), "FormCreate"));
}

// Text that is no number, an overflowing number, 0, -1 and a handle without a window behind it all
// end the same way. The immediate end is used, not the normal request, and neither the preview
// handler nor the watch timer is reached. The result does not depend on the form option.
TEST_F(HostFixture, VorschauWithoutAHostWindowEndsAtOnce) {
  for (TBssOptionen opt : {TBssOptionen{11}, TBssOptionen{11}.Without(BssoAutoEinstellungFormEigenschaften)}) {
    for (const wchar_t* args : {L"/p abc", L"/p 777", L"/p 0", L"/p -1", L"/p 99999999999999999999"}) {
      SCOPED_TRACE(args);
      Start(args, opt);
      EXPECT_TRUE(Form->Aenderungen.empty());
      EXPECT_EQ(std::count(Log.begin(), Log.end(), "OnVorschau"), 0);
      EXPECT_EQ(P.SofortBeenden, 1);
      EXPECT_EQ(Bss->VorschauTimer(), nullptr);
      delete Form;
      Form = nullptr;
      P.SofortBeenden = 0;
    }
  }
}

TEST_F(HostFixture, VorschauInTheDesktopEndsAtOnceLikeNoHost) {
  // A window that exists, but is the desktop: a preview there would cover
  // the screen with nothing to end it, holding the single-instance lock.
  P.Fenster[4321] = {0, 0, 1024, 768};
  // The window is registered as existing too, so the check for existence alone would let it pass.
  P.Desktop = 4321;
  Start(L"/p 4321");
  EXPECT_TRUE(Form->Aenderungen.empty());
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "OnVorschau"), 0);
  EXPECT_EQ(P.SofortBeenden, 1);
  EXPECT_EQ(Bss->VorschauTimer(), nullptr);
}

// A timer of its own, also at 500 ms, checks that the host window still exists. Once it is gone,
// the timer is stopped and the normal end request is used, in contrast to a preview that never had
// a host.
TEST_F(HostFixture, RunningVorschauEndsWhenItsHostIsGone) {
  P.Fenster[1234] = {300, 200, 452, 312};
  Start(L"/p 1234");
  ASSERT_NE(Bss->VorschauTimer(), nullptr);
  EXPECT_TRUE(Bss->VorschauTimer()->Enabled());
  EXPECT_EQ(Bss->VorschauTimer()->Interval(), 500u);
  Bss->VorschauTimer()->Timer();
  EXPECT_EQ(P.Beenden, 0);
  P.Fenster.clear();  // the host went without a word to the form
  Bss->VorschauTimer()->Timer();
  EXPECT_EQ(P.Beenden, 1);
  EXPECT_FALSE(Bss->VorschauTimer()->Enabled());
  EXPECT_EQ(P.SofortBeenden, 0);
  EXPECT_EQ(P.CursorZaehler, 0);
}

// The option governs only the fitting into the host. The preview handler still receives the
// handle, so an application can do the placing itself.
TEST_F(HostFixture, VorschauWithoutFormOptionLeavesTheFormAlone) {
  P.Fenster[55] = {0, 0, 10, 10};
  Start(L"/p 55", TBssOptionen{11}.Without(BssoAutoEinstellungFormEigenschaften));
  EXPECT_TRUE(Form->Aenderungen.empty());
  EXPECT_EQ(VorschauH, 55u);
}

// A handler takes precedence over the info text, which is then not shown, and the program ends
// after it returns. With text alone, the message is shown and the program ends. With neither,
// nothing happens and the program keeps running, so that the form itself can serve as the settings
// dialog.
TEST_F(HostFixture, EinstellungenCases) {
  struct Handler {
    int Rufe = 0;
    void H(TObject*) { ++Rufe; }
  };
  struct Case {
    bool MitHandler;
    std::wstring Info;
    int WantRufe;
    std::size_t WantMeldungen;
    int WantBeenden;
  } cases[] = {
      {false, L"", 0, 0, 0},
      {false, L"Keine Einstellungen nötig.", 0, 1, 1},
      {true, L"Keine Einstellungen nötig.", 1, 0, 1},
  };
  for (const auto& c : cases) {
    Handler h;
    P.Kommando = L"x.scr /c";
    Form = new TestForm(nullptr);
    Bss = new TBss(Form);
    Bss->SetInfoString(c.Info);
    if (c.MitHandler) Bss->OnEinstellungen() = TNotifyEvent(&h, &Handler::H);
    TComponent::EndLoading(Form);
    EXPECT_EQ(h.Rufe, c.WantRufe);
    EXPECT_EQ(P.Meldungen.size(), c.WantMeldungen);
    if (c.WantMeldungen) {
      EXPECT_EQ(P.Meldungen[0], c.Info);
    }
    EXPECT_EQ(P.Beenden, c.WantBeenden);
    EXPECT_TRUE(Form->Aenderungen.empty());
    EXPECT_EQ(P.CursorZaehler, 0);
    delete Form;
    Form = nullptr;
    P = TestPlatform{};
  }
}

// ---- cover windows of the other monitors -----------------------------------

TEST(AbdeckungsRechtecke, EveryMonitorButThePrimary) {
  using M = TBssMonitor;
  const TRect fhd{0, 0, 1920, 1080};
  struct Case {
    const char* Name;
    std::vector<M> Monitors;
    std::vector<TRect> Want;
  } cases[] = {
      {"no monitors read", {}, {}},
      {"a single monitor", {{fhd, true}}, {}},
      {"two side by side", {{fhd, true}, {{1920, 0, 3840, 1080}, false}}, {{1920, 0, 3840, 1080}}},
      {"three side by side, in the system's order",
       {{{1920, 0, 3200, 1024}, false}, {fhd, true}, {{-1024, 0, 0, 768}, false}},
       {{1920, 0, 3200, 1024}, {-1024, 0, 0, 768}}},
      {"left of the primary", {{fhd, true}, {{-1280, 56, 0, 1080}, false}}, {{-1280, 56, 0, 1080}}},
      {"above the primary, smaller", {{fhd, true}, {{320, -768, 1344, 0}, false}}, {{320, -768, 1344, 0}}},
      {"no primary marked: the one at 0, 0", {{{-800, 0, 0, 600}, false}, {fhd, false}}, {{-800, 0, 0, 600}}},
      {"none marked nor at 0, 0: the first", {{{10, 10, 20, 20}, false}, {{20, 10, 30, 20}, false}}, {{20, 10, 30, 20}}},
      {"mirrored onto the primary", {{fhd, true}, {fhd, false}}, {}},
      {"the same monitor twice", {{fhd, true}, {{1920, 0, 3840, 1080}, false}, {{1920, 0, 3840, 1080}, false}},
       {{1920, 0, 3840, 1080}}},
      {"empty rectangles", {{fhd, true}, {{1920, 0, 1920, 1080}, false}, {{5000, 10, 4000, 20}, false}}, {}},
      {"overlapping the primary (a screen at the origin)", {{{0, 0, 1024, 768}, true}, {{0, 0, 800, 600}, false}},
       {{0, 0, 800, 600}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(BssAbdeckungsRechtecke(c.Monitors), c.Want);
  }
}

// Adds a second monitor before the run starts, because the covers are made during the dispatch
// inside Start.
struct AbdeckungFixture : HostFixture {
  static constexpr TRect Zweiter{1024, 0, 2304, 1024};
  static constexpr TRect Links{-800, 168, 0, 768};
  void SetUp() override {
    HostFixture::SetUp();
    P.MonitorListe = {{{0, 0, 1024, 768}, true}, {Zweiter, false}};
  }
  // Checks together the things a close must change together: the end request, the covers, the
  // registered receiver and the cursor. A mixed state, such as covers gone while the run goes on,
  // fails in either direction.
  void Ende(bool WantClosed) {
    EXPECT_EQ(P.Beenden, WantClosed ? 1 : 0);
    EXPECT_EQ(P.Abdeckungen.empty(), WantClosed);
    EXPECT_EQ(P.Empfaenger == nullptr, WantClosed);
    EXPECT_EQ(P.CursorZaehler, WantClosed ? 0 : -1);
  }
};

TEST_F(AbdeckungFixture, SaverRunCoversTheOtherMonitorsUntilItCloses) {
  Start(L"/s");
  EXPECT_EQ(P.AbdeckungsRechtecke(), (std::vector<TRect>{Zweiter}));
  EXPECT_EQ(P.AbdeckungUnter.begin()->second, 0u);  // the saver window has no handle yet
  EXPECT_NE(P.Empfaenger, nullptr);
  // Made with the saver window's set-up, before the form is created and shown.
  EXPECT_LT(std::find(Log.begin(), Log.end(), "cover+"), std::find(Log.begin(), Log.end(), "FormCreate"));
  Log.clear();
  Taste();
  EXPECT_EQ(Log, (std::vector<std::string>{"ShowCursor(1)", "cover-", "Terminate"}));
  Ende(true);
}

// Input over a cover obeys the options of the main window: keys count only with the keyboard hook,
// and moves only if the mouse is polled or hooked. A move is measured against the last known
// position, so repeated messages for the same point are ignored. The five free moves of the form's
// hook do not apply here; one pixel is enough. A close request needs no option.
TEST_F(AbdeckungFixture, InputOverACoverAsksThroughTheCloseQuery) {
  struct Case {
    const char* Name;
    TBssOptionen Opt;
    std::function<void(TBssCoverSink&, TPoint Cursor)> Eingabe;
    bool WantClosed;
  } cases[] = {
      {"a character key", {11}, [](auto& E, TPoint) { E.CoverKey(L'x'); }, true},
      {"a key without the keyboard hook", TBssOptionen{11}.Without(BssoAutoEinhakenKeyboardEvents),
       [](auto& E, TPoint) { E.CoverKey(L'x'); }, false},
      {"a one-pixel move", {11}, [](auto& E, TPoint C) { E.CoverPointer({C.X + 1, C.Y}); }, true},
      {"pointer messages without a move", {11},
       [](auto& E, TPoint C) {
         E.CoverPointer(C);
         E.CoverPointer(C);
       },
       false},
      {"a move with only the mouse hook", TBssOptionen{}.With(BssoAutoEinstellungFormEigenschaften).With(BssoAutoEinhakenMausEvents),
       [](auto& E, TPoint C) { E.CoverPointer({C.X, C.Y - 1}); }, true},
      {"a move without any mouse watch", TBssOptionen{}.With(BssoAutoEinstellungFormEigenschaften),
       [](auto& E, TPoint C) { E.CoverPointer({C.X, C.Y - 1}); }, false},
      {"a close request", {11}, [](auto& E, TPoint) { E.CoverClose(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Start(L"/s", c.Opt);
    Bss->OnCloseQuery() = TCloseQueryEvent(this, &HostFixture::OnCloseQuery);
    ASSERT_NE(P.Empfaenger, nullptr);
    // P.Cursor still holds the point read at set-up, so the offsets in the table are distances
    // from the component's own reference.
    c.Eingabe(*P.Empfaenger, P.Cursor);
    EXPECT_EQ(CloseQueryRufe, c.WantClosed ? 1 : 0);
    Ende(c.WantClosed);
    delete Form;  // the run's end takes the covers also without a close
    Form = nullptr;
    EXPECT_TRUE(P.Abdeckungen.empty());
    EXPECT_EQ(P.Empfaenger, nullptr);
    CloseQueryRufe = 0;
    P = TestPlatform{};
    P.Protokoll = &Log;
    P.MonitorListe = {{{0, 0, 1024, 768}, true}, {Zweiter, false}};
  }
}

TEST_F(AbdeckungFixture, RefusedPasswordKeepsTheCoversAndOneCloseQueryRuns) {
  Start(L"/s");
  P.Reg = {TBssRegistryValue::Integer, 1, L""};
  P.Antwort = 0;
  // Input over the cover while the dialog waits starts no second query.
  P.WaehrendVerify = [this] {
    P.Empfaenger->CoverKey(L'a');
    // The position is taken over although no second query starts. That is why the same 700, 700
    // after the dialog is no move and leaves VerifyRufe at 1.
    P.Empfaenger->CoverPointer({700, 700});
  };
  P.Empfaenger->CoverKey(L'a');
  EXPECT_EQ(P.VerifyRufe, 1);
  EXPECT_EQ(P.VerifyFenster, Form->FensterHandle);  // the dialog belongs to the saver window
  Ende(false);
  // The pointer now rests where it was last seen; a later key asks again.
  P.WaehrendVerify = nullptr;
  P.Empfaenger->CoverPointer({700, 700});
  EXPECT_EQ(P.VerifyRufe, 1);
  P.Antwort = 1;
  P.Empfaenger->CoverKey(L'a');
  EXPECT_EQ(P.VerifyRufe, 2);
  Ende(true);
}

// A notice compares the new monitor list with the existing covers and changes only the difference,
// so a cover whose rectangle is unchanged keeps its window and does not flicker. The receiver
// stays registered even with no cover left, because later notices must still arrive.
TEST_F(AbdeckungFixture, CoversFollowTheDisplayChanges) {
  Start(L"/s");
  const THandle zweiter = P.Abdeckungen.begin()->first;
  P.MonitorListe.push_back({Links, false});  // a monitor comes
  P.Empfaenger->DisplayChanged();
  EXPECT_EQ(P.AbdeckungsRechtecke(), (std::vector<TRect>{Zweiter, Links}));
  EXPECT_EQ(P.Abdeckungen.begin()->first, zweiter);  // the unchanged one stays
  EXPECT_EQ(P.AbdeckungUnter.rbegin()->second, Form->FensterHandle);  // below the saver window
  P.MonitorListe.erase(P.MonitorListe.begin() + 1);  // the second goes
  P.Empfaenger->DisplayChanged();
  EXPECT_EQ(P.AbdeckungsRechtecke(), (std::vector<TRect>{Links}));
  P.MonitorListe.resize(1);  // back to one: no cover, the run goes on
  P.Empfaenger->DisplayChanged();
  EXPECT_TRUE(P.Abdeckungen.empty());
  EXPECT_NE(P.Empfaenger, nullptr);
  // A cover that cannot be made is left out, and made at the next notice.
  P.MonitorListe.push_back({Zweiter, false});
  P.AbdeckungScheitert = true;
  P.Empfaenger->DisplayChanged();
  EXPECT_TRUE(P.Abdeckungen.empty());
  P.AbdeckungScheitert = false;
  P.Empfaenger->DisplayChanged();
  EXPECT_EQ(P.AbdeckungsRechtecke(), (std::vector<TRect>{Zweiter}));
  // After the close a late notice makes nothing.
  TBssCoverSink* e = P.Empfaenger;
  Taste();
  Ende(true);
  e->DisplayChanged();
  EXPECT_TRUE(P.Abdeckungen.empty());
}

// Covers need both a saver run and the option that shapes the form; the last case has the first
// without the second. Window 1234 exists so that the preview case really runs instead of ending
// for want of a host.
TEST_F(AbdeckungFixture, OtherModesMakeNoCovers) {
  P.Fenster[1234] = {300, 200, 452, 312};
  struct Case {
    const wchar_t* Args;
    TBssOptionen Opt;
  } cases[] = {
      {L"", {11}},
      {L"/c", {11}},
      {L"/p 1234", {11}},
      {L"/a 1234", {11}},
      {L"/s", TBssOptionen{11}.Without(BssoAutoEinstellungFormEigenschaften)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    Start(c.Args, c.Opt);
    EXPECT_TRUE(P.Abdeckungen.empty());
    EXPECT_EQ(P.Empfaenger, nullptr);
    delete Form;
    Form = nullptr;
  }
}

// ---- single-instance lock -------------------------------------------------

TEST(InstanzMutexName, ValidPerPathAndDistinct) {
  const std::wstring a = BssInstanzMutexName(L"C:\\Windows\\System32\\TessarenBss.scr");
  EXPECT_EQ(a.find(L'\\'), std::wstring::npos);
  EXPECT_EQ(a, BssInstanzMutexName(L"c:\\windows\\system32\\tessarenbss.SCR"));
  EXPECT_NE(a, BssInstanzMutexName(L"C:\\Windows\\TessarenBss.scr"));
  EXPECT_NE(a, BssInstanzMutexName(L"C:\\Windows\\System32\\TessarenBss2.scr"));
  // The two paths differ only in a part far longer than the permitted name. Their names must stay
  // within 250 characters and still differ, so cutting the path short alone would not do if it
  // dropped the part that differs.
  const std::wstring lang1 = BssInstanzMutexName(L"C:\\" + std::wstring(400, L'a') + L"\\x.scr");
  const std::wstring lang2 = BssInstanzMutexName(L"C:\\" + std::wstring(400, L'b') + L"\\x.scr");
  EXPECT_LE(lang1.size(), 250u);
  EXPECT_EQ(lang1.find(L'\\'), std::wstring::npos);
  EXPECT_NE(lang1, lang2);
  EXPECT_FALSE(BssInstanzMutexName(L"").empty());
}

}  // namespace
