// The option table: names, aliases and both spellings of the X style, inline
// values and operands of the other, missing and bad values with their
// messages, help and version ending the reading, the rules over the whole
// line, the help text's layout, and what Read writes and returns.
#include "platform/OptionTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What one reading took.
struct TTaken {
  // These start values are what a reading leaves when an option is absent: false, an empty Delay,
  // 0 by 0 and no operands. An empty Delay stays distinct from a given 0, which the range allows.
  bool Fps = false;
  std::optional<int64_t> Delay;
  int32_t W = 0, H = 0;
  std::vector<std::string> Operands;
};

// The table's setters write into T through references, so T must outlive the returned table and
// stay where it is; the callers declare it first. No Operands handler is set here, which is why a
// bare word such as "here" is reported as an unknown option.
TOptionTable XTable(TTaken& T) {
  TOptionTable table("prog", "usage: prog [-fps] [-delay USEC]\n", "The end.\n", {.EitherDash = true});
  table.Flag({"-fps"}, "show the rate", [&] { T.Fps = true; })
      .Number({"-delay"}, "USEC", "time between frames\n(default 30)", T.Delay, int64_t{0}, int64_t{100}, "delay",
              "0 to 100")
      .Help({"-help", "-h"})
      .Version({"-version"}, "prog 1.0");
  return table;
}

// The opposite style to XTable: "--size=3x4" and "--size 3x4" both work, but "-size" is unknown
// because either-dash spelling is not switched on. T is again held by reference and must outlive
// the table.
TOptionTable GnuTable(TTaken& T) {
  TOptionTable table("rec", "usage: rec [--size WxH] DIR\n", "", {.InlineValues = true});
  table
      .Value({"--size"}, "WxH", "the size",
             [&](std::string_view V, std::string& Error) {
               // The limit 64 is inclusive: "64x1" is taken, while "64x64px" fails on its trailing
               // letters. On refusal the text put in Error is the whole message that the cases
               // expect, so it quotes V as given.
               if (ParseSize(V, T.W, T.H, 64)) return true;
               Error = "bad size '" + std::string(V) + "'";
               return false;
             })
      .Flag({"--fps"}, "show the rate", [&] { T.Fps = true; })
      .Help({"--help", "-h"})
      .Operands([&](std::string_view A, std::string& Error) {
        // Called once for each operand in turn, so T.Operands doubles as the state: "a" finds it
        // empty and is stored, "b" finds it filled and ends the reading with an error.
        if (!T.Operands.empty()) {
          Error = "one directory only";
          return false;
        }
        T.Operands.emplace_back(A);
        return true;
      })
      .Check([&](std::string& Error) {
        // This rule can only be judged after the whole line is read, since "--fps" may come before
        // or after the directory. A reading that ends in help skips it: "-h" alone gives Help, not
        // "no directory".
        if (!T.Operands.empty()) return true;
        Error = "no directory";
        return false;
      });
  return table;
}

struct TCase {
  const char* Name;
  bool X;  // XTable, else GnuTable
  std::vector<const char*> Args;
  TOptionTable::TResult Result;
  // Compared as a whole with the text from Parse; it is empty for every case whose Result is not
  // Error.
  std::string Error;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the raw bytes of the struct. It must stay in the namespace of TCase for that.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

class OptionTableReads : public testing::TestWithParam<TCase> {};

using R = TOptionTable::TResult;

TEST_P(OptionTableReads, AsItsStyleSpellsThem) {
  const TCase& c = GetParam();
  // A fresh TTaken and table for each case: operands taken by one case would otherwise make
  // GnuTable refuse the first operand of the next.
  TTaken taken;
  const TOptionTable table = c.X ? XTable(taken) : GnuTable(taken);
  // The program's name stands first, as in main's argv, and Parse is expected to pass over it: the
  // case without arguments gives Run.
  std::vector<const char*> argv{"prog"};
  argv.insert(argv.end(), c.Args.begin(), c.Args.end());
  std::string error;
  EXPECT_EQ(table.Parse(static_cast<int>(argv.size()), argv.data(), error), c.Result);
  EXPECT_EQ(error, c.Error);
}

// The cases come in near pairs that fix one border each. An option that takes a value claims the
// next argument even if it starts with a dash: "-delay -1" complains about the range, not about an
// unknown "-1". After "--" everything is an operand, so "out -- --fps" counts two directories and
// is refused, but only where the table takes operands; in the X style "--" itself is unknown.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionTableReads,
    testing::Values(
        TCase{"XNothing", true, {}, R::Run, ""},
        TCase{"XTwoDashes", true, {"--fps", "--delay", "7"}, R::Run, ""},
        TCase{"XAlias", true, {"-h"}, R::Help, ""},
        TCase{"XHelpEndsTheReading", true, {"--help", "-frobnicate"}, R::Help, ""},
        TCase{"XVersion", true, {"-fps", "--version", "-delay"}, R::Version, ""},
        TCase{"XUnknown", true, {"-frobnicate"}, R::Error, "unknown option '-frobnicate'"},
        TCase{"XUnknownAsWritten", true, {"--frobnicate"}, R::Error, "unknown option '--frobnicate'"},
        TCase{"XOperandIsUnknown", true, {"here"}, R::Error, "unknown option 'here'"},
        TCase{"XNoInlineValue", true, {"--delay=5"}, R::Error, "unknown option '--delay=5'"},
        TCase{"XMissingValue", true, {"-fps", "--delay"}, R::Error, "--delay needs a value"},
        TCase{"XAboveRange", true, {"-delay", "101"}, R::Error, "bad delay '101': 0 to 100"},
        TCase{"XNegative", true, {"-delay", "-1"}, R::Error, "bad delay '-1': 0 to 100"},
        TCase{"XSigned", true, {"-delay", "+1"}, R::Error, "bad delay '+1': 0 to 100"},
        TCase{"XTrailing", true, {"-delay", "5 "}, R::Error, "bad delay '5 ': 0 to 100"},
        TCase{"XEmpty", true, {"-delay", ""}, R::Error, "bad delay '': 0 to 100"},
        TCase{"XOverflow", true, {"-delay", "99999999999999999999"}, R::Error,
              "bad delay '99999999999999999999': 0 to 100"},
        TCase{"XFirstErrorWins", true, {"-delay", "x", "-frobnicate"}, R::Error, "bad delay 'x': 0 to 100"},
        TCase{"GnuSeparateValue", false, {"--size", "3x4", "out"}, R::Run, ""},
        TCase{"GnuInlineValue", false, {"--size=3x4", "out"}, R::Run, ""},
        TCase{"GnuBadInlineValue", false, {"--size=64x64px", "out"}, R::Error, "bad size '64x64px'"},
        TCase{"GnuEmptyInlineValue", false, {"--size=", "out"}, R::Error, "bad size ''"},
        TCase{"GnuFlagWithValue", false, {"--fps=1", "out"}, R::Error, "unknown option '--fps=1'"},
        TCase{"GnuHelpWithValue", false, {"--help=1"}, R::Error, "unknown option '--help=1'"},
        TCase{"GnuOneDashIsUnknown", false, {"-size", "3x4", "out"}, R::Error, "unknown option '-size'"},
        TCase{"GnuDoubleDashEndsOptions", false, {"--size", "3x4", "--", "-x"}, R::Run, ""},
        TCase{"GnuOptionAfterDoubleDashIsAnOperand", false, {"out", "--", "--fps"}, R::Error, "one directory only"},
        TCase{"GnuDoubleDashAlone", false, {"--"}, R::Error, "no directory"},
        TCase{"XDoubleDashWithoutOperands", true, {"--"}, R::Error, "unknown option '--'"},
        TCase{"GnuDashIsAnOperand", false, {"-"}, R::Run, ""},
        TCase{"GnuOperandBeforeOptions", false, {"out", "--fps"}, R::Run, ""},
        TCase{"GnuOperandRefused", false, {"a", "b"}, R::Error, "one directory only"},
        TCase{"GnuMissingValue", false, {"out", "--size"}, R::Error, "--size needs a value"},
        TCase{"GnuCheckAfterAll", false, {"--fps"}, R::Error, "no directory"},
        TCase{"GnuNoCheckForHelp", false, {"-h"}, R::Help, ""}),
    [](const testing::TestParamInfo<TCase>& i) { return std::string(i.param.Name); });

TEST(OptionTable, TakesTheValuesItReads) {
  TTaken x;
  const TOptionTable xt = XTable(x);
  // 0 and 100 are the two ends of the permitted range, so this also proves both ends inclusive.
  // Giving the option twice, once with each dash style, shows that both spellings reach the same
  // target.
  std::vector<const char*> xa{"prog", "--delay", "0", "-fps", "-delay", "100"};
  std::string error;
  ASSERT_EQ(xt.Parse(static_cast<int>(xa.size()), xa.data(), error), R::Run) << error;
  EXPECT_TRUE(x.Fps);
  EXPECT_EQ(x.Delay, 100) << "the last one counts";

  TTaken g;
  const TOptionTable gt = GnuTable(g);
  std::vector<const char*> ga{"prog", "--size=64x1", "out dir"};
  ASSERT_EQ(gt.Parse(static_cast<int>(ga.size()), ga.data(), error), R::Run) << error;
  EXPECT_EQ(g.W, 64);
  EXPECT_EQ(g.H, 1);
  // One argument stays one operand, blank included; nothing splits it again.
  EXPECT_EQ(g.Operands, std::vector<std::string>{"out dir"});
  EXPECT_FALSE(g.Fps);
}

// The help texts in one column four blanks right of the longest label,
// further lines of a help below it, aliases not shown.
TEST(OptionTable, WritesTheHelpText) {
  TTaken t;
  // The longest label, "-delay USEC", has 11 characters; with two blanks before it and four after,
  // the help texts start after 17 characters. The newline inside that option's help must therefore
  // be followed by 17 blanks.
  EXPECT_EQ(XTable(t).Usage(),
            "usage: prog [-fps] [-delay USEC]\n"
            "  -fps           show the rate\n"
            "  -delay USEC    time between frames\n"
            "                 (default 30)\n"
            "  -help          show this text and end\n"
            "  -version       show the program's version and end\n"
            "The end.\n");
}

TEST(OptionTable, ReadAnswersWithTheExitStatus) {
  struct TRead {
    std::vector<const char*> Args;
    // Empty means the program should go on; 0 follows help or version, written to standard output;
    // 2 follows a bad line, with the message and then the usage on standard error.
    std::optional<int> Status;
    std::string Out, Err;
  };
  TTaken t;
  // One table serves all the rows, so t keeps what earlier rows set; that does no harm because
  // only the status and the output are compared.
  const TOptionTable table = XTable(t);
  const std::string usage = table.Usage();
  for (const TRead& c : {TRead{{"-fps"}, std::nullopt, "", ""}, TRead{{"-help"}, 0, usage, ""},
                         TRead{{"--version"}, 0, "prog 1.0\n", ""},
                         TRead{{"-delay", "x"}, 2, "", "prog: bad delay 'x': 0 to 100\n" + usage}}) {
    std::vector<const char*> argv{"prog"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::optional<int> status = table.Read(static_cast<int>(argv.size()), argv.data());
    // Both captures end before the first expectation, so that a failure's report goes to the real
    // output and is not swallowed by the capture.
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    SCOPED_TRACE(c.Args.front());
    EXPECT_EQ(status, c.Status);
    EXPECT_EQ(out, c.Out);
    EXPECT_EQ(err, c.Err);
  }
}

TEST(OptionTable, NumbersAndSizes) {
  uint32_t n = 7;
  EXPECT_TRUE(ParseNumber("4294967295", n));
  EXPECT_EQ(n, 4294967295u);
  // The first is one above the largest 32-bit value; the others show that signs, blanks, trailing
  // letters and a base prefix are refused. A refused text must leave n as the last success set it.
  for (const char* bad : {"4294967296", "", "-0", "+1", " 1", "1 ", "1x", "0x10"}) {
    EXPECT_FALSE(ParseNumber(bad, n)) << bad;
    EXPECT_EQ(n, 4294967295u) << "unchanged by '" << bad << "'";
  }
  // Base 16 takes digits of either case.
  EXPECT_TRUE(ParseNumber("1fFfFfFf", n, 16));
  EXPECT_EQ(n, 0x1FFFFFFFu);

  // The start values differ from the expected 16384 and 1, so the checks below can only pass if
  // ParseSize wrote both sides.
  int32_t w = 5, h = 6;
  EXPECT_TRUE(ParseSize("16384x1", w, h, 16384));
  EXPECT_EQ(w, 16384);
  EXPECT_EQ(h, 1);
  // The limit itself passed above, so 16385 is the first width refused. A side of zero, a missing
  // side, a sign, a third side and a capital X are refused too.
  for (const char* bad : {"16385x1", "0x10", "10x0", "10x", "x10", "10", "-5x5", "+5x5", "5x5x5", "5X5", ""}) {
    EXPECT_FALSE(ParseSize(bad, w, h, 16384)) << bad;
    EXPECT_EQ(w, 16384) << "unchanged by '" << bad << "'";
  }
}

TEST(OptionTable, SynopsisFromTheRowsWrapsWholeBrackets) {
  // With a SynopsisWidth the usage line is built from the rows and the given text "ignored" does
  // not appear. Or joins the next row to the one before it in a single bracket, and the aliases
  // -cc and -h are left out.
  const auto usage = [](size_t Width) {
    TOptionTable t("prog", "ignored\n", "", {.SynopsisWidth = Width});
    t.Flag({"-a"}, "a", [] {})
        .Flag({"-b"}, "b", [] {})
        .Or()
        .Value({"-c", "-cc"}, "ARG", "c", [](std::string_view, std::string&) { return true; })
        .Or()
        .Flag({"-d"}, "d", [] {})
        .Help({"-help", "-h"});
    const std::string text = t.Usage();
    // Cuts the text before the first option row, so only the synopsis is compared. A wrapped
    // synopsis line cannot match the search, as it starts with 12 blanks and a bracket.
    return text.substr(0, text.find("\n  -a"));
  };
  // The whole line has 43 characters and fits into 80. Up to the end of the first bracket it has
  // exactly 30, so the next check also shows that a line may fill the width completely.
  EXPECT_EQ(usage(80), "usage: prog [-a | -b | -c ARG] [-d] [-help]");
  // A bracket that would pass the width goes whole to the next line, under
  // the first; one wider than the width still stands alone on its line.
  EXPECT_EQ(usage(30), "usage: prog [-a | -b | -c ARG]\n            [-d] [-help]");
  // The indent of 12 alone passes a width of 10, so each bracket gets its own line; the first
  // still stays beside the program's name.
  EXPECT_EQ(usage(10), "usage: prog [-a | -b | -c ARG]\n            [-d]\n            [-help]");
}

}  // namespace
