// The X11 saver's entry in the user's XScreenSaver list: where it goes in
// each shape a list is written in, that it goes in once, that every other
// line stays byte for byte; and the command that writes it, which replaces
// the file whole and never through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/XScreenSaverList.h"
#include "tests/support/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

const std::string Entry = "  \"Die Tessaren\"  tessaren -root \\n\\\n";

struct TListCase {
  const char* Name;
  std::string File, Defaults;
  std::string Expected;  // the file afterwards
  bool Added;
  int Index;
};

void PrintTo(const TListCase& c, std::ostream* os) { *os << c.Name; }

class XScreenSaverListAdd : public testing::TestWithParam<TListCase> {};

TEST_P(XScreenSaverListAdd, PutsTheEntryAtTheEndOnce) {
  const TListCase& c = GetParam();
  const TProgramsEdit edit = AddTessarenEntry(c.File, c.Defaults);
  EXPECT_EQ(edit.Text, c.Expected);
  EXPECT_EQ(edit.Added, c.Added);
  EXPECT_EQ(edit.Index, c.Index);
  // A second run finds it and changes nothing.
  const TProgramsEdit again = AddTessarenEntry(edit.Text, c.Defaults);
  EXPECT_FALSE(again.Added);
  EXPECT_EQ(again.Text, edit.Text);
  EXPECT_EQ(again.Index, c.Index);
}

// What the settings tool writes: every entry ends in "\n\" and an empty line
// ends the list.
const std::string ToolHead = "mode:\t\tone\nselected:\t1\n\n";
const std::string ToolList =
    "programs:\t\t\t\t\t\t\t\t      \\\n"
    "\t\t\"Qix (solid)\" \tqix --root -solid\t\t\t    \\n\\\n"
    "  GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
    "-\t\t\t\tmaze --root\t\t\t\t    \\\n"
    "\t\t\t\t  --grid-size 4\t\t\t    \\n\\\n";
const std::string ToolTail = "\n\npointerHysteresis:  10\n";

INSTANTIATE_TEST_SUITE_P(
    Shapes, XScreenSaverListAdd,
    testing::Values(
        TListCase{"AsTheSettingsToolWritesIt", ToolHead + ToolList + ToolTail, "",
                  ToolHead + ToolList + Entry + ToolTail, true, 4},
        // The last entry closes with "\n" but the list has no empty line.
        TListCase{"LastEntryWithoutBackslash", "programs: \\\n  qix -root \\n\\\n  maze -root \\n\r\nlock: False\r\n",
                  "", "programs: \\\n  qix -root \\n\\\n  maze -root \\n\\\r\n" + Entry + "\nlock: False\r\n", true, 3},
        TListCase{"OneLineWithoutNewlineMark", "programs: \"Qix\" qix -root", "",
                  "programs: \"Qix\" qix -root \\n\\\n" + Entry + "\n", true, 2},
        TListCase{"EmptyList", "# mine\nprograms:\nmode: one\n", "", "# mine\nprograms:\\\n" + Entry + "\nmode: one\n",
                  true, 1},
        // An entry of tessaren in any form, switched off too, is the one.
        TListCase{"ThereAlready", "programs: qix -root \\n\\\n - GL: \"Mein Tessaren\" /usr/libexec/xscreensaver/tessaren --root \\n\\\n\n",
                  "", "programs: qix -root \\n\\\n - GL: \"Mein Tessaren\" /usr/libexec/xscreensaver/tessaren --root \\n\\\n\n",
                  false, 2},
        TListCase{"OtherTessarenProgramsAreNotIt", "programs: tessaren-wayland \\n\\\n\n", "",
                  "programs: tessaren-wayland \\n\\\n" + Entry + "\n", true, 2},
        // Without a list of its own the daemon shows its built-in one: that
        // list with the entry after it, the file's lines before it.
        TListCase{"BuiltInList", "# programs: not this\nmode: one",
                  "*fade: True\n*programs:\t\\\n\t\tqix -root\t\\n\\\n- GL:\t\tsproingies -root\t\\n\n\n*other: 1\n",
                  "# programs: not this\nmode: one\n\nprograms:\t\\\n\t\tqix -root\t\\n\\\n- GL:\t\tsproingies -root\t\\n\\\n" +
                      Entry + "\n",
                  true, 3},
        TListCase{"NoFileNoBuiltInList", "", "", "programs:\t\\\n" + Entry + "\n", true, 1}),
    [](const testing::TestParamInfo<TListCase>& i) { return std::string(i.param.Name); });

// The command on files of its own folder.
class XScreenSaverCommand : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tessaren-xss-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    Dir = dir;
  }
  void TearDown() override { fs::remove_all(Dir); }
  int Run(const fs::path& File, std::string* Output = nullptr) {
    TChildProcess child({TESSAREN_XSCREENSAVER, "--file", File.string(), "--defaults", (Dir / "none").string()});
    std::string out;
    while (const std::optional<std::string> line = child.ReadLine(std::chrono::seconds(10))) out += *line + "\n";
    const std::optional<int> status = child.Wait(std::chrono::seconds(10));
    if (Output) *Output = out;
    Errors = child.Errors();
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }
  static std::string Text(const fs::path& File) {
    std::ifstream f(File);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Nothing but the named files in the folder: no temporary file left.
  size_t Files() const { return static_cast<size_t>(std::distance(fs::directory_iterator(Dir), {})); }
  fs::path Dir;
  std::string Errors;
};

TEST_F(XScreenSaverCommand, ReplacesTheFileWholeWithItsMode) {
  const fs::path file = Dir / ".xscreensaver";
  { std::ofstream(file) << ToolHead << ToolList << ToolTail; }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  struct stat before {};
  stat(file.c_str(), &before);
  std::string out;
  ASSERT_EQ(Run(file, &out), 0) << Errors;
  EXPECT_EQ(Text(file), ToolHead + ToolList + Entry + ToolTail);
  EXPECT_NE(out.find("entry 4 "), std::string::npos) << out;
  EXPECT_NE(out.find("xscreensaver-command -select 4"), std::string::npos) << out;
  struct stat after {};
  stat(file.c_str(), &after);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file took its place";
  EXPECT_EQ(Files(), 1u);
  // Once only.
  ASSERT_EQ(Run(file, &out), 0) << Errors;
  EXPECT_NE(out.find("already"), std::string::npos) << out;
  EXPECT_EQ(Text(file), ToolHead + ToolList + Entry + ToolTail);
}

TEST_F(XScreenSaverCommand, MakesAMissingFile) {
  const fs::path file = Dir / ".xscreensaver";
  ASSERT_EQ(Run(file), 0) << Errors;
  EXPECT_EQ(Text(file), "programs:\t\\\n" + Entry + "\n");
  EXPECT_EQ(Files(), 1u);
}

// A link under the file's name (to a file or to nowhere) and a folder are
// left alone, the link's target too, with status 1.
TEST_F(XScreenSaverCommand, NeverFollowsALink) {
  const fs::path target = Dir / "target", link = Dir / ".xscreensaver", dangling = Dir / "dangling";
  { std::ofstream(target) << "programs: qix -root\n"; }
  fs::create_symlink(target, link);
  fs::create_symlink(Dir / "nowhere", dangling);
  fs::create_directory(Dir / "folder");
  for (const fs::path& f : {link, dangling, Dir / "folder"}) {
    SCOPED_TRACE(f.string());
    EXPECT_EQ(Run(f), 1);
    EXPECT_NE(Errors.find("not changed"), std::string::npos) << Errors;
  }
  EXPECT_EQ(Text(target), "programs: qix -root\n");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(Dir / "nowhere"));
  EXPECT_EQ(Files(), 4u);
}

}  // namespace
