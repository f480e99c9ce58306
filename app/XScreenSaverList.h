// The X11 saver's entry in a user's XScreenSaver settings file
// (~/.xscreensaver): its "programs:" resource is one value over many lines,
// each line but the last ending in a backslash, each entry ending in "\n"
// ([-] [VISUAL:] ["LABEL"] COMMAND). The daemon lists what that value
// holds, or its built-in list (the app-defaults file's "*programs:") when
// the file has none, and shows an entry's label where it has one.
#pragma once

#include <optional>
#include <string>

// The entry as the daemon and its settings tool show it: the product's name
// as the label, the saver on the daemon's window.
inline constexpr const char* TessarenProgramsEntry = "\"Die Tessaren\"  tessaren -root";

struct TProgramsEdit {
  std::string Text;   // the file with the entry
  bool Added = false; // false: an entry of tessaren was there already (Text is the file as it was)
  int Index = 0;      // the entry's number in the list, from 1 (as xscreensaver-command -select counts)
};

// File with TessarenProgramsEntry at the end of its programs list. Every
// line of the file stays as it was, byte for byte, except where the list's
// last line ends without a backslash: that line gets one so that the list
// goes on. A file without a programs list gets the daemon's built-in list
// (Defaults, the app-defaults file's text; none when empty) with the entry
// after it, so that nothing the daemon listed before goes.
TProgramsEdit AddTessarenEntry(const std::string& File, const std::string& Defaults);
