// A program's command line as one table: each option's names, the kind of
// argument it takes and its help text. The table reads the arguments,
// writes the --help text from its rows, and answers an unknown option, a
// missing value or a bad one with a clear message. Portable: the native
// programs (the frame recorder and the faces' hosts) all read their
// command lines through it.
#pragma once

#include <charconv>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Digits only, in Base: no sign, no blank, nothing after them, and the
// value fits T.
template <typename T>
bool ParseNumber(std::string_view Text, T& Value, int Base = 10) {
  if (Text.empty() || Text[0] == '-' || Text[0] == '+') return false;
  T v{};
  const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), v, Base);
  if (ec != std::errc() || end != Text.data() + Text.size()) return false;
  Value = v;
  return true;
}

// WIDTHxHEIGHT, each 1 to Max.
bool ParseSize(std::string_view Text, int32_t& Width, int32_t& Height, int32_t Max);

class TOptionTable {
 public:
  // How the options are spelt.
  struct TStyle {
    // Long names with one dash or two taken alike (-window and --window, as
    // X programs take them); the help text shows each as its row writes it.
    bool EitherDash = false;
    // --name=value for an option that takes a value.
    bool InlineValues = false;
    // Above 0: the help text opens with a synopsis written from the rows
    // ("usage: PROGRAM [-a] [-b ARG | -c] ..."), its lines this wide at
    // most, in place of the one given.
    size_t SynopsisWidth = 0;
  };
  enum class TResult { Run, Help, Version, Error };
  // Takes an option's value (or an operand); false with the message in Error.
  using TTake = std::function<bool(std::string_view Value, std::string& Error)>;
  using TNames = std::initializer_list<const char*>;

  // Program names the messages; Synopsis opens and Epilogue closes the help
  // text (each whole lines, or empty).
  TOptionTable(std::string Program, std::string Synopsis, std::string Epilogue, TStyle Style);

  // In every row the first name is the one the help text shows; the others
  // are taken alike (-h beside -help). Help may run over several lines.
  TOptionTable& Flag(TNames Names, std::string Help, std::function<void()> Set);
  TOptionTable& Value(TNames Names, std::string Argument, std::string Help, TTake Take);
  // A whole number from Min to Max into Target; otherwise "bad WHAT 'VALUE'",
  // followed by ": RANGE" where Range is given.
  template <typename T, typename U>
  TOptionTable& Number(TNames Names, std::string Argument, std::string Help, U& Target, T Min, T Max,
                       std::string What, std::string Range = "") {
    return Value(Names, std::move(Argument), std::move(Help),
                 [&Target, Min, Max, What = std::move(What), Range = std::move(Range)](std::string_view V,
                                                                                       std::string& Error) {
                   T n{};
                   if (!ParseNumber(V, n) || n < Min || n > Max) {
                     Error = "bad " + What + " '" + std::string(V) + "'" + (Range.empty() ? "" : ": " + Range);
                     return false;
                   }
                   Target = n;
                   return true;
                 });
  }
  // The row added last is an alternative to the one before it: the
  // synopsis shows them in one bracket, [-a | -b].
  TOptionTable& Or();
  // Ends the reading: the help text on standard output.
  TOptionTable& Help(TNames Names, std::string Help = "show this text and end");
  // Ends the reading: Line on standard output.
  TOptionTable& Version(TNames Names, std::string Line, std::string Help = "show the program's version and end");
  // Arguments that are no option ("-" alone is one). Without this each of
  // them is an unknown option.
  TOptionTable& Operands(TTake Take);
  // A rule over the whole command line, checked in order once every
  // argument has been taken.
  TOptionTable& Check(std::function<bool(std::string& Error)> Rule);

  // The help text: the synopsis, a line for each row (its help's further
  // lines below it), the epilogue.
  std::string Usage() const;
  // Takes the arguments in order (argv[0] is the program's); the first bad
  // one ends it with Error.
  TResult Parse(int argc, const char* const* argv, std::string& Error) const;
  // Parse and its answer: nothing when the program is to run; otherwise the
  // exit status once the help text (0), the version line (0), or "PROGRAM:
  // ERROR" and the help text on standard error (2) have been written.
  std::optional<int> Read(int argc, const char* const* argv) const;

 private:
  enum class TKind { Flag, Value, Help, Version };
  struct TRow {
    TKind Kind;
    std::vector<std::string> Names;
    std::string Argument, Help;
    std::function<void()> Set;
    TTake Take;
    bool Alternative = false;  // joins the row before in the synopsis
  };
  TOptionTable& Add(TRow Row);
  const TRow* Find(std::string_view Name) const;
  std::string RowSynopsis() const;

  std::string FProgram, FSynopsis, FEpilogue;
  TStyle FStyle;
  std::vector<TRow> FRows;
  TTake FOperands;
  std::vector<std::function<bool(std::string&)>> FChecks;
  std::string FVersionLine;
};
