// The Wayland face's rules without a compositor: the command line, the input
// rule of every event, and the rate's box.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <functional>

#include <string>
#include <vector>

#include "display/wayland/FpsOverlay.h"
#include "display/wayland/WaylandInput.h"
#include "display/wayland/WaylandOptions.h"
#include "surfaces/DirtyRegions.h"

namespace {

using TResult = TOptionTable::TResult;

// Args is taken by value because the program's name goes in front of it as argv[0]; callers list
// just the options, and an empty list still gives a valid argv.
TResult Parse(std::vector<std::string> Args, TWaylandOptions& O, std::string& Error) {
  Args.insert(Args.begin(), "tessaren-wayland");
  std::vector<const char*> argv;
  // The pointers borrow the strings' own storage, so they are collected after the insert, which
  // may move the strings, and stay valid until Parse returns.
  for (const std::string& a : Args) argv.push_back(a.c_str());
  THostProgram program;
  program.Name = "tessaren-wayland";
  program.FrameIntervalUs = 30000;
  return WaylandOptionTable(program, O).Parse(static_cast<int>(argv.size()), argv.data(), Error);
}

TEST(WaylandOptions, ReadsEveryOptionWithOneOrTwoDashes) {
  TWaylandOptions o;
  std::string error;
  // The seed is 2^64 - 1, the largest a uint64_t holds; the refusal test tries one more.
  ASSERT_EQ(Parse({"--window", "-fps", "--seed", "18446744073709551615", "-delay", "0", "--depth", "16",
                   "--stop-after", "7"},
                  o, error),
            TResult::Run)
      << error;
  EXPECT_TRUE(o.Window);
  EXPECT_TRUE(o.Fps);
  EXPECT_EQ(o.Seed, 18446744073709551615ull);
  // An explicit 0 must arrive as a value of its own, distinct from the unset optional that a
  // missing --delay leaves.
  EXPECT_EQ(o.DelayUs, 0);
  EXPECT_EQ(o.Depth, 16);
  EXPECT_EQ(o.StopAfter, 7);

  TWaylandOptions d;
  ASSERT_EQ(Parse({}, d, error), TResult::Run);
  EXPECT_FALSE(d.Window);
  EXPECT_FALSE(d.Seed.has_value());
  EXPECT_FALSE(d.DelayUs.has_value()) << "the animation's own interval";
  EXPECT_EQ(d.Depth, 32);
  EXPECT_EQ(d.StopAfter, 0);

  // Help wins although an unknown option follows it. The same list without --help would be an
  // error.
  EXPECT_EQ(Parse({"--seed", "1", "--help", "--frobnicate"}, d, error), TResult::Help);
  EXPECT_EQ(Parse({"-h"}, d, error), TResult::Help);
  EXPECT_EQ(Parse({"-version"}, d, error), TResult::Version);
}

TEST(WaylandOptions, HelpShowsTwoDashesAndTheAnimationsInterval) {
  TWaylandOptions o;
  THostProgram program;
  program.Name = "tessaren-wayland";
  // This differs from the 30000 that Parse uses, so the default shown in the usage has to come
  // from the program passed in.
  program.FrameIntervalUs = 12345;
  const std::string usage = WaylandOptionTable(program, o).Usage();
  EXPECT_EQ(usage.find("usage: tessaren-wayland [--window]"), 0u) << usage;
  // The leading blanks tie the match to an option's own row, not the bracketed summary, and the
  // trailing blank keeps a longer name from matching.
  for (const char* row : {"  --window ", "  --fps ", "  --seed S ", "  --depth 32|16 ", "  --stop-after N ",
                          "  --version ", "  --help "})
    EXPECT_NE(usage.find(row), std::string::npos) << row;
  EXPECT_NE(usage.find("(default 12345)"), std::string::npos) << usage;
}

TEST(WaylandOptions, RefusesBadValuesWithAMessage) {
  // Message is the beginning of the expected error, so some rows give just its first words. The
  // numeric rows sit on the edges: 10000001 is one above the largest delay.
  const struct {
    std::vector<std::string> Args;
    const char* Message;
  } cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"window"}, "unknown option 'window'"},
      {{"--seed"}, "--seed needs a value"},
      {{"--seed", "-1"}, "bad seed '-1'"},
      {{"--seed", "18446744073709551616"}, "bad seed"},
      {{"--delay", "10000001"}, "bad delay '10000001': 0 to 10000000 microseconds"},
      {{"--delay", " 5"}, "bad delay"},
      {{"--depth", "24"}, "bad depth '24': 32 or 16"},
      {{"--stop-after", "0"}, "bad frame count '0'"},
      {{"--stop-after", "3x"}, "bad frame count '3x'"},
  };
  for (const auto& c : cases) {
    // Options and error are new for each row, so a message left by an earlier row cannot satisfy a
    // later one.
    TWaylandOptions o;
    std::string error;
    EXPECT_EQ(Parse(c.Args, o, error), TResult::Error) << c.Message;
    EXPECT_EQ(error.find(c.Message), 0u) << error;
  }
}

TEST(WaylandInput, MovesCountBeyondTheSlackFromWhereThePointerWasSeenFirst) {
  TPointerWatch w;
  EXPECT_FALSE(w.Moved(100, 100)) << "the first motion is where the pointer is";
  EXPECT_FALSE(w.Moved(103, 97)) << "within the slack either way";
  // The origin is still (100, 100), not the last position: 3.5 is beyond the slack of 3, whereas
  // from (103, 97) x would have changed by just 0.5.
  EXPECT_TRUE(w.Moved(103.5, 100));
  EXPECT_TRUE(w.Moved(100, 96));

  // An enter sets the origin; a leave forgets it.
  w.Enter(10, 10);
  // Measured from the new origin this is 2 each way; from the old one it would be 88 and count as
  // a move.
  EXPECT_FALSE(w.Moved(12, 12));
  EXPECT_TRUE(w.Moved(14, 10));
  w.Leave();
  // With the origin forgotten, this far jump becomes the new origin, and the next two calls are
  // measured from (500, 500).
  EXPECT_FALSE(w.Moved(500, 500));
  EXPECT_FALSE(w.Moved(498, 502));
  EXPECT_TRUE(w.Moved(500, 510));
}

TEST(WaylandInput, WindowEndsOnQAndEscapeOnly) {
  for (uint32_t sym : {XKB_KEY_q, XKB_KEY_Q, XKB_KEY_Escape}) EXPECT_TRUE(KeyEndsWindow(sym)) << sym;
  for (uint32_t sym : {XKB_KEY_a, XKB_KEY_space, XKB_KEY_Return, XKB_KEY_Shift_L, XKB_KEY_NoSymbol})
    EXPECT_FALSE(KeyEndsWindow(sym)) << sym;
}

// Every event of a seat in both modes: what ends the run, and where the
// cursor is hidden.
TEST(WaylandInput, TheRuleOfEveryEventInBothModes) {
  using TEvent = std::function<bool(TInputRule&)>;
  // Event feeds one or more calls to a rule and returns the answer of the last; the two flags are
  // the answers expected in saver and in window mode.
  const struct {
    const char* Name;
    TEvent Event;
    bool EndsSaver, EndsWindow;
  } cases[] = {
      {"a key press", [](TInputRule& R) { return R.Key(true, XKB_KEY_a, KEY_A); }, true, false},
      {"a key release", [](TInputRule& R) { return R.Key(false, XKB_KEY_q, KEY_Q); }, false, false},
      {"q by its symbol", [](TInputRule& R) { return R.Key(true, XKB_KEY_q, KEY_A); }, true, true},
      {"Escape by its symbol", [](TInputRule& R) { return R.Key(true, XKB_KEY_Escape, KEY_1); }, true, true},
      {"the q key's code mapped elsewhere", [](TInputRule& R) { return R.Key(true, XKB_KEY_a, KEY_Q); }, true,
       false},
      {"q by its code, no keymap", [](TInputRule& R) { return R.Key(true, std::nullopt, KEY_Q); }, true, true},
      {"Escape by its code, no keymap", [](TInputRule& R) { return R.Key(true, std::nullopt, KEY_ESC); }, true,
       true},
      {"another code, no keymap", [](TInputRule& R) { return R.Key(true, std::nullopt, KEY_A); }, true, false},
      {"a button press", [](TInputRule& R) { return R.Button(true); }, true, false},
      {"a button release", [](TInputRule& R) { return R.Button(false); }, false, false},
      {"a scroll", [](TInputRule& R) { return R.Scroll(); }, true, false},
      {"a touch", [](TInputRule& R) { return R.TouchDown(); }, true, false},
      {"the first motion", [](TInputRule& R) { return R.PointerMotion(50, 50); }, false, false},
      {"a move after an enter",
       [](TInputRule& R) {
         R.PointerEnter(true, 10, 10);
         return R.PointerMotion(20, 10);
       },
       true, false},
      {"a jitter after an enter",
       [](TInputRule& R) {
         // Both axes change by exactly 3, the largest distance that still counts as jitter.
         R.PointerEnter(true, 10, 10);
         return R.PointerMotion(13, 7);
       },
       false, false},
      {"a move after a leave",
       [](TInputRule& R) {
         R.PointerEnter(true, 10, 10);
         R.PointerLeave();
         return R.PointerMotion(90, 90);
       },
       false, false},
      {"a motion after another client's enter",
       [](TInputRule& R) {
         // The false says that the surface entered is not the saver's. Its position must not serve
         // as an origin, or the motion 80 away would end the saver.
         R.PointerEnter(false, 10, 10);
         return R.PointerMotion(90, 90);
       },
       false, false},
  };
  for (const auto& c : cases) {
    // A rule remembers where the pointer was, so each case gets a fresh pair; sharing them would
    // let one case's origin decide the next.
    TInputRule saver(true), window(false);
    EXPECT_EQ(c.Event(saver), c.EndsSaver) << "saver mode: " << c.Name;
    EXPECT_EQ(c.Event(window), c.EndsWindow) << "window mode: " << c.Name;
  }
  // The cursor goes over the saver's own surfaces, only in saver mode.
  TInputRule saver(true), window(false);
  // PointerEnter returns whether to hide the cursor, not whether the run ends.
  EXPECT_TRUE(saver.PointerEnter(true, 0, 0));
  EXPECT_FALSE(saver.PointerEnter(false, 0, 0));
  EXPECT_FALSE(window.PointerEnter(true, 0, 0));
}

TEST(WaylandFps, DrawsInsideItsBoxOnly) {
  for (int32_t bpp : {4, 2}) {
    SCOPED_TRACE(bpp);
    // Each row has 8 bytes of padding after its pixels, so that a Draw that confuses pitch with
    // width, or writes past the row, shows up.
    const int32_t w = 200, h = 40, pitch = w * bpp + 8;
    // 0x55 is neither byte counted below, so an untouched byte can be told from text and
    // background.
    std::vector<uint8_t> bits(static_cast<size_t>(pitch) * h, 0x55);
    TFpsOverlay fps;
    // Frames at 0, 40000, ... 1000000 make 26 calls. The expected rate counts both ends of that
    // second, hence 26 and not the 25 intervals between them.
    for (int64_t t = 0; t <= 1000000; t += 40000) fps.Frame(t);
    EXPECT_NEAR(fps.Rate(), 26.0, 0.01);
    const TRect box = fps.Draw(bits.data(), pitch, w, h, bpp, bpp == 4 ? 0xFFFFFF : 0xFFFF);
    // An empty box would make the loop below check nothing inside it, so the test stops here.
    ASSERT_FALSE(RectEmpty(box));
    EXPECT_LE(box.Right, 160);
    EXPECT_LE(box.Bottom, 32);
    int white = 0, black = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < pitch; ++x) {
        const uint8_t v = bits[static_cast<size_t>(y) * pitch + static_cast<size_t>(x)];
        const bool inside = x / bpp >= box.Left && x / bpp < box.Right && y >= box.Top && y < box.Bottom;
        if (!inside) {
          ASSERT_EQ(v, 0x55) << x << "," << y;
        } else {
          // These are tallies of bytes, not pixels; a byte of another value inside the box is in
          // neither.
          white += v == 0xFF;
          black += v == 0;
        }
      }
    EXPECT_GT(white, 100);
    EXPECT_GT(black, white) << "an opaque box behind the text";
    // Box needs no overlay object: the size alone decides, and a surface of 100x20 gets an empty
    // rectangle.
    EXPECT_TRUE(RectEmpty(TFpsOverlay::Box(100, 20))) << "no room: nothing";
  }
}

}  // namespace
