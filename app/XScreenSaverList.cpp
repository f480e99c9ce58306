#include "app/XScreenSaverList.h"

#include <string_view>
#include <vector>

namespace {

// The physical lines of Text, each with its line end where it has one.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < Text.size()) {
    const size_t end = Text.find('\n', start);
    const size_t next = end == std::string::npos ? Text.size() : end + 1;
    lines.push_back(Text.substr(start, next - start));
    start = next;
  }
  return lines;
}

std::string_view Body(std::string_view Line) {
  if (!Line.empty() && Line.back() == '\n') Line.remove_suffix(1);
  if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
  return Line;
}

// A line that goes on in the next: an odd number of backslashes at its end.
bool Continued(std::string_view Line) {
  const std::string_view b = Body(Line);
  size_t n = 0;
  while (n < b.size() && b[b.size() - 1 - n] == '\\') ++n;
  return n % 2 == 1;
}

bool Blank(std::string_view Line) { return Body(Line).find_first_not_of(" \t") == std::string_view::npos; }

// Where Resource's value begins in Line (after "NAME:"), with Prefix ("" or
// "*") before the name; npos when the line does not set it.
size_t ValueStart(std::string_view Line, std::string_view Prefix) {
  size_t i = Line.find_first_not_of(" \t");
  if (i == std::string_view::npos || Line.substr(i, Prefix.size()) != Prefix) return std::string_view::npos;
  i += Prefix.size();
  constexpr std::string_view name = "programs";
  if (Line.substr(i, name.size()) != name) return std::string_view::npos;
  i = Line.find_first_not_of(" \t", i + name.size());
  return i != std::string_view::npos && Line[i] == ':' ? i + 1 : std::string_view::npos;
}

struct TList {
  size_t First = 0, Last = 0;  // its physical lines
  bool Found = false;
};

// The programs resource among Lines: its first line and its last, the one
// that does not go on. Comment lines (! or #) and the lines that continue
// another resource are skipped.
TList FindList(const std::vector<std::string>& Lines, std::string_view Prefix) {
  TList list;
  for (size_t i = 0; i < Lines.size(); ++i) {
    const bool starts = ValueStart(Lines[i], Prefix) != std::string_view::npos;
    if (starts) {
      list.First = i;
      while (i + 1 < Lines.size() && Continued(Lines[i])) ++i;
      list.Last = i;
      list.Found = true;
      return list;
    }
    const size_t c = Lines[i].find_first_not_of(" \t");
    const bool comment = c != std::string::npos && (Lines[i][c] == '!' || Lines[i][c] == '#');
    while (!comment && i + 1 < Lines.size() && Continued(Lines[i])) ++i;
  }
  return list;
}

// The list's entries: its value with the line breaks taken out, cut at each
// "\n", blank ones left out.
std::vector<std::string> Entries(const std::vector<std::string>& Lines, const TList& List, std::string_view Prefix) {
  std::string value;
  for (size_t i = List.First; i <= List.Last; ++i) {
    std::string_view b = Body(Lines[i]);
    if (i == List.First) b.remove_prefix(ValueStart(b, Prefix));
    if (Continued(Lines[i])) b.remove_suffix(1);
    value += b;
    value += ' ';
  }
  std::vector<std::string> entries;
  size_t start = 0;
  for (;;) {
    const size_t end = value.find("\\n", start);
    const std::string e = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (e.find_first_not_of(" \t") != std::string::npos) entries.push_back(e);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return entries;
}

// Whether the entry runs tessaren: its command's first word, after the
// switch-off mark, the visual and the label.
bool RunsTessaren(std::string_view Entry) {
  auto skip = [&Entry] {
    const size_t i = Entry.find_first_not_of(" \t");
    Entry.remove_prefix(i == std::string_view::npos ? Entry.size() : i);
  };
  skip();
  if (Entry.starts_with("-")) Entry.remove_prefix(1), skip();
  const size_t colon = Entry.find(':'), quote = Entry.find('"'), blank = Entry.find_first_of(" \t");
  if (colon != std::string_view::npos && colon < quote && colon < blank) Entry.remove_prefix(colon + 1), skip();
  if (Entry.starts_with("\"")) {
    const size_t end = Entry.find('"', 1);
    Entry.remove_prefix(end == std::string_view::npos ? Entry.size() : end + 1);
    skip();
  }
  // The command's first word, wherever the program lies.
  std::string_view word = Entry.substr(0, Entry.find_first_of(" \t"));
  if (const size_t slash = word.rfind('/'); slash != std::string_view::npos) word.remove_prefix(slash + 1);
  return word == "tessaren";
}

// Lines with the entry after the list's last entry.
void Append(std::vector<std::string>& Lines, const TList& List) {
  const std::string entry = std::string("  ") + TessarenProgramsEntry + " \\n\\\n";
  std::string& last = Lines[List.Last];
  if (List.Last > List.First && Blank(last) && Continued(Lines[List.Last - 1])) {
    // The list ends on an empty line, as the settings tool writes it.
    Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(List.Last), entry);
    return;
  }
  // Its last line ends the list: it goes on now, and an empty line ends it.
  const bool newline = !last.empty() && last.back() == '\n';
  std::string body(Body(last));
  const std::string lineEnd = newline ? last.substr(body.size()) : "\n";
  const size_t end = body.find_last_not_of(" \t");
  // After a closing "\n" (its backslash not itself escaped) or a value
  // that is still empty only the backslash is missing.
  const bool endsEntry =
      end != std::string::npos && end >= 1 && body.compare(end - 1, 2, "\\n") == 0 && Continued(body.substr(0, end));
  const bool emptyValue =
      List.Last == List.First && body.find_first_not_of(" \t", ValueStart(body, "")) == std::string::npos;
  last = body + (endsEntry || emptyValue ? "\\" : " \\n\\") + lineEnd;
  Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(List.Last) + 1, {entry, "\n"});
}

std::string Join(const std::vector<std::string>& Lines) {
  std::string text;
  for (const std::string& l : Lines) text += l;
  return text;
}

}  // namespace

TProgramsEdit AddTessarenEntry(const std::string& File, const std::string& Defaults) {
  TProgramsEdit edit;
  std::vector<std::string> lines = Lines(File);
  TList list = FindList(lines, "");
  if (list.Found) {
    const std::vector<std::string> entries = Entries(lines, list, "");
    for (size_t i = 0; i < entries.size(); ++i)
      if (RunsTessaren(entries[i])) {
        edit.Text = File;
        edit.Index = static_cast<int>(i) + 1;
        return edit;
      }
    edit.Index = static_cast<int>(entries.size()) + 1;
    Append(lines, list);
    edit.Text = Join(lines);
    edit.Added = true;
    return edit;
  }
  // The built-in list, as the user's own resource.
  std::vector<std::string> block;
  const std::vector<std::string> defaults = Lines(Defaults);
  const TList builtIn = FindList(defaults, "*");
  if (builtIn.Found) {
    block.assign(defaults.begin() + static_cast<std::ptrdiff_t>(builtIn.First),
                 defaults.begin() + static_cast<std::ptrdiff_t>(builtIn.Last) + 1);
    block.front().erase(0, block.front().find('*') + 1);
    edit.Index = static_cast<int>(Entries(defaults, builtIn, "*").size()) + 1;
  } else {
    block = {"programs:\t\\\n", "\n"};
    edit.Index = 1;
  }
  TList own{0, block.size() - 1, true};
  Append(block, own);
  std::string text = File;
  if (!text.empty() && text.back() != '\n') text += '\n';
  if (!text.empty()) text += '\n';
  edit.Text = text + Join(block);
  edit.Added = true;
  return edit;
}
