// The X11 saver as users run it: the XScreenSaver daemon, run as a user of
// its own (it runs no savers as root) with a home folder of the test's on
// the display that on-xvfb.sh started, with a settings file that
// tessaren-xscreensaver has given the documented line. The daemon selects
// the entry by the number the command printed, runs tessaren on its window,
// and tessaren draws the logo there; the daemon's exit ends it.
// GoogleTest before Xlib, whose macros (None, Bool) would break its headers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
// Last: Xlib's macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr uid_t NobodyId = 65534;

bool Root() { return geteuid() == 0; }

std::vector<std::string> AsUser(std::vector<std::string> Argv) {
  if (Root())
    Argv.insert(Argv.begin(), {TESSAREN_SETPRIV, "--reuid=" + std::to_string(NobodyId),
                               "--regid=" + std::to_string(NobodyId), "--clear-groups", "--"});
  return Argv;
}

// The processes that run Program with the environment entry Mark, and their
// command lines.
std::vector<std::string> Running(const std::string& Program, const std::string& Mark) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::error_code ec2;
    if (fs::read_symlink(e.path() / "exe", ec2).filename() != fs::path(Program).filename()) continue;
    std::ifstream env(e.path() / "environ");
    bool ours = false;
    for (std::string v; std::getline(env, v, '\0');) ours = ours || v == Mark;
    if (!ours) continue;
    std::string cmd = ReadText(e.path() / "cmdline");
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    found.push_back(cmd);
  }
  return found;
}

// Pixels of the screen that are not black: what the saver has drawn over
// the daemon's black window.
long LitPixels(Display* Dpy) {
  const int screen = DefaultScreen(Dpy);
  const unsigned w = static_cast<unsigned>(DisplayWidth(Dpy, screen)), h = static_cast<unsigned>(DisplayHeight(Dpy, screen));
  XImage* image = XGetImage(Dpy, RootWindow(Dpy, screen), 0, 0, w, h, AllPlanes, ZPixmap);
  if (!image) return 0;
  long lit = 0;
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) lit += XGetPixel(image, static_cast<int>(x), static_cast<int>(y)) != 0;
  XDestroyImage(image);
  return lit;
}

// A settings file as the settings tool writes one: no fade, no lock, one
// saver, and two entries before the saver's (one switched off: the daemon
// counts it all the same).
const std::string UserFile =
    "timeout:\t0:10:00\nlock:\t\tFalse\nfade:\t\tFalse\nunfade:\t\tFalse\nsplash:\t\tFalse\nmode:\t\tone\n"
    "selected:\t0\n\n"
    "programs:\t\t\t\t\t\t\t\t      \\\n"
    "-\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
    "  GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
    "\n\npointerHysteresis:  10\n";

TEST(XScreenSaverDaemon, ListsAndRunsTheDocumentedLine) {
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr) << "no display: on-xvfb.sh starts one";
  struct TClose {
    Display* D;
    ~TClose() { XCloseDisplay(D); }
  } close{dpy};

  char dir[] = "/tmp/tessaren-xscreensaver-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const fs::path home = fs::path(dir) / "home";
  struct TRemove {
    fs::path D;
    ~TRemove() {
      std::error_code ec;
      fs::remove_all(D, ec);
    }
  } remove{dir};
  fs::create_directory(home);
  const fs::path settings = home / ".xscreensaver";
  { std::ofstream(settings) << UserFile; }
  if (Root()) {
    chmod(dir, 0755);
    ASSERT_EQ(chown(home.c_str(), NobodyId, NobodyId), 0);
    ASSERT_EQ(chown(settings.c_str(), NobodyId, NobodyId), 0);
  }

  TChildProcess::TOptions user;
  const char* path = std::getenv("PATH");
  // The daemon finds its savers on the PATH (the built saver first) and in
  // its own folder.
  user.Env = {"HOME=" + home.string(), "PATH=" + fs::path(TESSAREN_SAVER).parent_path().string() + ":" +
                                           (path ? path : "/usr/bin:/bin")};
  user.Unset = {"XSCREENSAVER_WINDOW", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"};

  // The command adds the line once and says which entry it is.
  TChildProcess add(AsUser({TESSAREN_XSCREENSAVER}), user);
  std::string said;
  while (const std::optional<std::string> line = add.ReadLine(10s)) said += *line + "\n";
  const std::optional<int> added = add.Wait(10s);
  ASSERT_TRUE(added && WIFEXITED(*added) && WEXITSTATUS(*added) == 0) << said << add.Errors();
  const std::string entry = "  \"Die Tessaren\"  tessaren -root \\n\\\n";
  const size_t end = UserFile.find('\n', UserFile.find("superquadrics")) + 1;
  EXPECT_EQ(ReadText(settings), UserFile.substr(0, end) + entry + UserFile.substr(end))
      << "every other line as it was";
  const size_t select = said.find("xscreensaver-command -select ");
  ASSERT_NE(select, std::string::npos) << said;
  const std::string number = said.substr(select + 29, said.find('\n', select) - select - 29);
  EXPECT_EQ(number, "3");

  const std::string mark = "HOME=" + home.string();
  auto daemon = std::make_unique<TChildProcess>(AsUser({TESSAREN_XSCREENSAVER_DAEMON, "-no-splash"}), user);
  auto command = [&](const std::vector<std::string>& Args) {
    std::vector<std::string> argv{TESSAREN_XSCREENSAVER_COMMAND};
    argv.insert(argv.end(), Args.begin(), Args.end());
    std::string errors;
    return RunProgram(AsUser(argv), user, &errors, 20s);
  };
  // The daemon answers once it is up.
  ASSERT_TRUE(Eventually([&] { return command({"-time"}) == 0; }, 20s)) << daemon->Errors();
  ASSERT_EQ(command({"-select", number}), 0);
  std::vector<std::string> savers;
  ASSERT_TRUE(Eventually([&] { return (savers = Running("tessaren", mark)).size() == 1; }, 20s))
      << "no tessaren: " << daemon->Errors();
  EXPECT_NE(savers[0].find("root"), std::string::npos) << "on the daemon's window: " << savers[0];
  // The logo on the daemon's black window, and moving: its fade changes
  // the lit pixels from frame to frame.
  long first = 0;
  EXPECT_TRUE(Eventually([&] { return (first = LitPixels(dpy)) > 1000; }, 20s)) << "tessaren draws nothing";
  EXPECT_TRUE(Eventually([&] { return LitPixels(dpy) != first; }, 20s)) << "the picture stands still";

  ASSERT_EQ(command({"-exit"}), 0);
  EXPECT_TRUE(daemon->Wait(20s).has_value()) << daemon->Errors();
  EXPECT_TRUE(Eventually([&] { return Running("tessaren", mark).empty(); }, 20s)) << "the saver outlives the daemon";
}

}  // namespace
