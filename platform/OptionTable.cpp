/*
 * Turns a table of command-line options into both a parser and the matching help text. The builder
 * calls append rows and checks and set one operand handler; Parse then matches the arguments to
 * rows and runs each row's callback at once, in command-line order. Nothing is rolled back, so
 * values taken before an error stay written. Read wraps Parse, prints what it calls for and turns
 * the result into an exit status.
 */
#include "platform/OptionTable.h"

#include <algorithm>
#include <cstdio>

// Splits at the first 'x': 640x480 gives 640 and 480, while 640x480x2 fails because 480x2 is no
// number. Width and Height are written only on success.
bool ParseSize(std::string_view Text, int32_t& Width, int32_t& Height, int32_t Max) {
  const size_t x = Text.find('x');
  int32_t w = 0, h = 0;
  if (x == std::string_view::npos || !ParseNumber(Text.substr(0, x), w) || !ParseNumber(Text.substr(x + 1), h) ||
      w < 1 || h < 1 || w > Max || h > Max)
    return false;
  Width = w, Height = h;
  return true;
}

TOptionTable::TOptionTable(std::string Program, std::string Synopsis, std::string Epilogue, TStyle Style)
    : FProgram(std::move(Program)), FSynopsis(std::move(Synopsis)), FEpilogue(std::move(Epilogue)), FStyle(Style) {}

// Row order matters: Usage prints it, Or marks the last row, and in Find the first match wins.
// Appending may move the rows, so a pointer from Find must not be kept across it.
TOptionTable& TOptionTable::Add(TRow Row) {
  FRows.push_back(std::move(Row));
  return *this;
}

TOptionTable& TOptionTable::Flag(TNames Names, std::string Help, std::function<void()> Set) {
  return Add(TRow{TKind::Flag, {Names.begin(), Names.end()}, "", std::move(Help), std::move(Set), {}, false});
}

TOptionTable& TOptionTable::Value(TNames Names, std::string Argument, std::string Help, TTake Take) {
  return Add(TRow{TKind::Value, {Names.begin(), Names.end()}, std::move(Argument), std::move(Help), {},
                  std::move(Take), false});
}

TOptionTable& TOptionTable::Help(TNames Names, std::string Help) {
  return Add(TRow{TKind::Help, {Names.begin(), Names.end()}, "", std::move(Help), {}, {}, false});
}

// The table holds one version line; a second call replaces it for both rows.
TOptionTable& TOptionTable::Version(TNames Names, std::string Line, std::string Help) {
  FVersionLine = std::move(Line);
  return Add(TRow{TKind::Version, {Names.begin(), Names.end()}, "", std::move(Help), {}, {}, false});
}

TOptionTable& TOptionTable::Operands(TTake Take) {
  FOperands = std::move(Take);
  return *this;
}

TOptionTable& TOptionTable::Check(std::function<bool(std::string& Error)> Rule) {
  FChecks.push_back(std::move(Rule));
  return *this;
}

TOptionTable& TOptionTable::Or() {
  if (FRows.size() > 1) FRows.back().Alternative = true;
  return *this;
}

namespace {
std::string Label(const std::vector<std::string>& Names, const std::string& Argument) {
  return Names.front() + (Argument.empty() ? "" : " " + Argument);
}
}  // namespace

std::string TOptionTable::RowSynopsis() const {
  const std::string head = "usage: " + FProgram, indent(head.size(), ' ');
  std::string text = head, line = head;
  for (size_t i = 0; i < FRows.size();) {
    std::string group = " [" + Label(FRows[i].Names, FRows[i].Argument);
    for (++i; i < FRows.size() && FRows[i].Alternative; ++i) group += " | " + Label(FRows[i].Names, FRows[i].Argument);
    group += "]";
    // A group is never split, and one too wide for any line still gets a line of its own. With
    // program p (8 columns) and width 20, [-a | -b] brings the line to 18; [-c N] would make it 25
    // and so starts the next line.
    if (line.size() + group.size() > FStyle.SynopsisWidth && line.size() > indent.size()) {
      text += "\n" + indent;
      line = indent;
    }
    text += group;
    line += group;
  }
  return text + "\n";
}

std::string TOptionTable::Usage() const {
  auto label = [](const TRow& R) { return Label(R.Names, R.Argument); };
  size_t width = 0;
  for (const TRow& r : FRows) width = std::max(width, label(r).size());
  // The help texts stand in one column, four blanks right of the longest label.
  const std::string indent(2 + width + 4, ' ');
  std::string text = FStyle.SynopsisWidth > 0 ? RowSynopsis() : FSynopsis;
  for (const TRow& r : FRows) {
    const std::string l = label(r);
    text += "  " + l + std::string(width + 4 - l.size(), ' ');
    size_t from = 0;
    while (true) {
      // After the last line break end is npos, and substr stops at the end of the text. A line
      // break that ends Help adds no empty line.
      const size_t end = r.Help.find('\n', from);
      text += r.Help.substr(from, end - from) + "\n";
      if (end == std::string::npos || end + 1 == r.Help.size()) break;
      from = end + 1;
      text += indent;
    }
  }
  return text + FEpilogue;
}

const TOptionTable::TRow* TOptionTable::Find(std::string_view Name) const {
  // With either dash, --name and -name are one.
  auto key = [this](std::string_view N) {
    // Both sides are folded, so a row written -window also answers --window, and the other way
    // round.
    if (FStyle.EitherDash && N.starts_with("--")) N.remove_prefix(1);
    return N;
  };
  for (const TRow& r : FRows)
    for (const std::string& n : r.Names)
      if (key(n) == key(Name)) return &r;
  return nullptr;
}

TOptionTable::TResult TOptionTable::Parse(int argc, const char* const* argv, std::string& Error) const {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // "--" ends the options: all after it are operands, even those that
    // begin with a dash (a folder named -x).
    if (arg == "--" && FOperands) {
      while (++i < argc)
        if (!FOperands(argv[i], Error)) return TResult::Error;
      // Leaves only the argument loop; the checks below still run.
      break;
    }
    std::string_view name = arg, value;
    bool inlineValue = false;
    if (FStyle.InlineValues && arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
      name = arg.substr(0, arg.find('='));
      value = arg.substr(arg.find('=') + 1);
      inlineValue = true;
    }
    const TRow* row = Find(name);
    if (!row && FOperands && !(arg.starts_with("-") && arg != "-")) {
      if (!FOperands(arg, Error)) return TResult::Error;
      continue;
    }
    // A value given to an option that takes none makes no option either.
    if (!row || (inlineValue && row->Kind != TKind::Value)) {
      Error = "unknown option '" + std::string(arg) + "'";
      return TResult::Error;
    }
    switch (row->Kind) {
      // Help and version answer at once: later arguments go unread and the checks do not run.
      case TKind::Help: return TResult::Help;
      case TKind::Version: return TResult::Version;
      case TKind::Flag: row->Set(); break;
      case TKind::Value:
        if (!inlineValue) {
          if (i + 1 >= argc) {
            Error = std::string(arg) + " needs a value";
            return TResult::Error;
          }
          // The next argument is taken whatever it looks like, so a value may begin with a dash.
          // The increment keeps the loop from reading it again as an option.
          value = argv[++i];
        }
        if (!row->Take(value, Error)) return TResult::Error;
        break;
    }
  }
  for (const auto& rule : FChecks)
    if (!rule(Error)) return TResult::Error;
  return TResult::Run;
}

std::optional<int> TOptionTable::Read(int argc, const char* const* argv) const {
  std::string error;
  switch (Parse(argc, argv, error)) {
    case TResult::Run: return std::nullopt;
    case TResult::Help: std::fputs(Usage().c_str(), stdout); return 0;
    case TResult::Version: std::puts(FVersionLine.c_str()); return 0;
    case TResult::Error: break;
  }
  std::fprintf(stderr, "%s: %s\n%s", FProgram.c_str(), error.c_str(), Usage().c_str());
  return 2;
}
