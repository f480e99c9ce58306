// The Wayland saver under a headless compositor that each test starts and
// stops (sway, headless backend, pixman renderer, no input devices): the
// screen read back with grim is the recorder's frame of the same size, depth
// and seed, on one and on two outputs, at a scale of 2, after a resize and on
// an output added while it runs; input ends saver mode (a key, a pointer
// move, a click, but not a move of a pixel or two), q and Escape end window
// mode; the compositor's close and its death end it cleanly; and no shared
// memory is left behind. The compositor refuses to run as root, so as root
// it and every client run as nobody with a runtime folder of their own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/FrameDifference.h"
#include "tests/support/ProgramRefusal.h"
#include "tests/support/PngFile.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t Seed = 11;
constexpr uid_t NobodyId = 65534;

bool Root() { return geteuid() == 0; }

// Frame N of the recorder at W x H and the depth, as RGB.
TFrame Recorded(int32_t W, int32_t H, int64_t N, int Depth = 32) {
  const fs::path dir = fs::path(TESSAREN_TEST_TMP) / ("rec-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string errors;
  const int code = RunProgram({TESSAREN_RECORD, "--size", std::to_string(W) + "x" + std::to_string(H), "--depth",
                               std::to_string(Depth), "--frames", std::to_string(N), "--every", std::to_string(N),
                               "--seed", std::to_string(Seed), dir.string()},
                              {}, &errors);
  TFrame f;
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(N));
  TPngFile png;
  std::string error;
  if (code == 0 && ReadPng((dir / name).string(), png, error)) f = TFrame{png.Width, png.Height, png.Pixels};
  if (code != 0) ADD_FAILURE() << "the recorder failed: " << errors;
  fs::remove_all(dir);
  return f;
}

// The headless compositor of one test, and the way its clients run.
class TCompositor {
 public:
  // Outputs: the modes of the outputs it starts with.
  explicit TCompositor(const std::vector<std::string>& Modes) {
    char dir[] = "/tmp/tessaren-wayland-XXXXXX";
    if (!mkdtemp(dir)) return;
    FDir = dir;
    FRuntime = FDir / "runtime";
    fs::create_directory(FRuntime);
    chmod(FRuntime.c_str(), 0700);
    if (Root()) {
      // The compositor's user reaches the folder and owns its runtime part.
      chmod(FDir.c_str(), 0755);
      if (chown(FRuntime.c_str(), NobodyId, NobodyId) != 0) return;
    }
    const fs::path config = FDir / "config";
    if (FILE* f = std::fopen(config.c_str(), "w")) {
      std::fputs("xwayland disable\ndefault_border none\n", f);
      for (size_t i = 0; i < Modes.size(); ++i)
        std::fprintf(f, "output HEADLESS-%zu mode %s position %zu 0\n", i + 1, Modes[i].c_str(), i * 4000);
      std::fclose(f);
    }
    TChildProcess::TOptions options;
    options.Env = {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                   "WLR_HEADLESS_OUTPUTS=" + std::to_string(Modes.size()), "XDG_RUNTIME_DIR=" + FRuntime.string(),
                   "HOME=" + FRuntime.string()};
    options.Unset = {"WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "WAYLAND_SOCKET"};
    FSway = std::make_unique<TChildProcess>(AsUser({TESSAREN_SWAY, "-c", config.string()}), options);
    Eventually([&] {
      if (FSocket.empty() || FIpc.empty()) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(FRuntime, ec)) {
          const std::string n = e.path().filename().string();
          if (n.starts_with("wayland-") && !n.ends_with(".lock")) FSocket = n;
          if (n.starts_with("sway-ipc.")) FIpc = e.path().string();
        }
        return false;
      }
      return Message({"-t", "get_outputs"}) == 0;
    });
    Ready = !FSocket.empty() && !FIpc.empty();
  }
  ~TCompositor() {
    if (FSway) {
      FSway->Signal(SIGTERM);
      FSway->Wait(10s);
    }
    std::error_code ec;
    if (!FDir.empty()) fs::remove_all(FDir, ec);
  }
  TCompositor(const TCompositor&) = delete;
  TCompositor& operator=(const TCompositor&) = delete;

  bool Ready = false;
  // The test's folder (readable by the compositor's user) and the runtime
  // folder with the sockets.
  const fs::path& Folder() const { return FDir; }
  const fs::path& Runtime() const { return FRuntime; }
  const std::string& Socket() const { return FSocket; }

  std::vector<std::string> AsUser(std::vector<std::string> Argv) const {
    if (Root())
      Argv.insert(Argv.begin(), {TESSAREN_SETPRIV, "--reuid=" + std::to_string(NobodyId),
                                 "--regid=" + std::to_string(NobodyId), "--clear-groups", "--"});
    return Argv;
  }
  TChildProcess::TOptions Client() const {
    TChildProcess::TOptions o;
    o.Env = {"WAYLAND_DISPLAY=" + FSocket, "XDG_RUNTIME_DIR=" + FRuntime.string(), "SWAYSOCK=" + FIpc,
             "HOME=" + FRuntime.string()};
    o.Unset = {"DISPLAY", "WAYLAND_SOCKET"};
    return o;
  }
  // swaymsg with the arguments; its exit code.
  int Message(const std::vector<std::string>& Args) const {
    std::vector<std::string> argv{TESSAREN_SWAYMSG};
    argv.insert(argv.end(), Args.begin(), Args.end());
    std::string errors;
    return RunProgram(AsUser(argv), Client(), &errors, 20s);
  }
  // The output's picture, read back with grim.
  TFrame Grab(const std::string& Output) const {
    const fs::path file = FRuntime / ("grab-" + Output + ".png");
    std::string errors;
    TFrame f;
    if (RunProgram(AsUser({TESSAREN_GRIM, "-o", Output, file.string()}), Client(), &errors, 20s) != 0) {
      ADD_FAILURE() << "grim failed: " << errors;
      return f;
    }
    TPngFile png;
    std::string error;
    if (ReadPng(file.string(), png, error))
      f = TFrame{png.Width, png.Height, png.Pixels};
    else
      ADD_FAILURE() << error;
    fs::remove(file);
    return f;
  }
  // The client's exit code.
  int Run(const std::vector<std::string>& Argv) const {
    std::string errors;
    const int code = RunProgram(AsUser(Argv), Client(), &errors, 30s);
    if (code != 0) ADD_FAILURE() << Argv[0] << ": " << errors;
    return code;
  }
  void Kill() {
    FSway->Signal(SIGKILL);
    FSway->Wait(10s);
    FSway.reset();
  }

 private:
  fs::path FDir, FRuntime;
  std::string FSocket, FIpc;
  std::unique_ptr<TChildProcess> FSway;
};

struct THeld {
  int64_t Frame = 0;
  std::string Output;
  int32_t W = 0, H = 0;
};

// The saver's "held FRAME OUTPUT WxH" line.
std::optional<THeld> ReadHeld(TChildProcess& Saver) {
  const std::optional<std::string> line = Saver.ReadLine(60s);
  if (!line) return std::nullopt;
  long long frame = 0;
  char output[64] = {};
  int w = 0, h = 0;
  if (std::sscanf(line->c_str(), "held %lld %63s %dx%d", &frame, output, &w, &h) != 4) return std::nullopt;
  return THeld{frame, output, w, h};
}

// Held lines until the one of the output at W x H (a compositor may pass
// through other sizes on the way, each of which starts the animation again).
std::optional<THeld> ReadHeldOf(TChildProcess& Saver, const std::string& Output, int32_t W, int32_t H) {
  for (int i = 0; i < 6; ++i) {
    const std::optional<THeld> h = ReadHeld(Saver);
    if (!h) return h;
    if (h->Output == Output && h->W == W && h->H == H) return h;
  }
  return std::nullopt;
}

// Held lines of N outputs, by output.
std::map<std::string, THeld> ReadHelds(TChildProcess& Saver, size_t N) {
  std::map<std::string, THeld> held;
  for (size_t i = 0; i < N; ++i) {
    const std::optional<THeld> h = ReadHeld(Saver);
    if (!h) break;
    held[h->Output] = *h;
  }
  return held;
}

// Shared-memory files the process holds open (it closes its pool's file as
// soon as the compositor has it).
int SharedFiles(pid_t Pid) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (target.starts_with("/memfd:") || target.starts_with("/dev/shm/")) ++n;
  }
  return n;
}

// The files in /dev/shm that the saver's user owns.
std::set<std::string> ShmFiles() {
  std::set<std::string> files;
  const uid_t uid = Root() ? NobodyId : geteuid();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/dev/shm", ec)) {
    struct stat st {};
    if (stat(e.path().c_str(), &st) == 0 && st.st_uid == uid) files.insert(e.path().string());
  }
  return files;
}

std::vector<std::string> SaverArgs(int64_t StopAfter, std::vector<std::string> More = {}) {
  std::vector<std::string> a{TESSAREN_SAVER, "--seed", std::to_string(Seed), "--delay", "1000", "--stop-after",
                             std::to_string(StopAfter)};
  a.insert(a.end(), More.begin(), More.end());
  return a;
}

bool ExitedWith(const std::optional<int>& Status, int Code) {
  return Status && WIFEXITED(*Status) && WEXITSTATUS(*Status) == Code;
}

// Ended by the signal itself, as a daemon that sent it expects to see.
bool EndedBy(const std::optional<int>& Status, int Number) {
  return Status && WIFSIGNALED(*Status) && WTERMSIG(*Status) == Number;
}

struct TFramesCase {
  const char* Name;
  std::vector<std::string> Modes;  // outputs
  int64_t StopAfter;               // a fade-out, fade-in or spin frame
  int Depth;
  int Scale;  // of HEADLESS-1
};

void PrintTo(const TFramesCase& c, std::ostream* os) { *os << c.Name; }

class WaylandSaverFrames : public testing::TestWithParam<TFramesCase> {};

TEST_P(WaylandSaverFrames, ShowTheRecordersFrameAndLeaveNoSharedMemory) {
  const TFramesCase& c = GetParam();
  TCompositor sway(c.Modes);
  ASSERT_TRUE(sway.Ready) << "the compositor did not start";
  if (c.Scale != 1) {
    ASSERT_EQ(sway.Message({"output", "HEADLESS-1", "scale", std::to_string(c.Scale)}), 0);
  }
  const std::set<std::string> shmBefore = ShmFiles();
  std::vector<std::string> more;
  if (c.Depth != 32) more = {"--depth", std::to_string(c.Depth)};
  TChildProcess saver(sway.AsUser(SaverArgs(c.StopAfter, more)), sway.Client());
  const std::map<std::string, THeld> held = ReadHelds(saver, c.Modes.size());
  ASSERT_EQ(held.size(), c.Modes.size()) << saver.Errors();
  for (size_t i = 0; i < c.Modes.size(); ++i) {
    const std::string name = "HEADLESS-" + std::to_string(i + 1);
    SCOPED_TRACE(name);
    ASSERT_EQ(held.count(name), 1u);
    const THeld& h = held.at(name);
    EXPECT_EQ(h.Frame, c.StopAfter);
    int w = 0, hh = 0;
    std::sscanf(c.Modes[i].c_str(), "%dx%d", &w, &hh);
    // The buffer has the output's pixels whatever its scale.
    EXPECT_EQ(h.W, w);
    EXPECT_EQ(h.H, hh);
    EXPECT_EQ(Difference(sway.Grab(name), Recorded(h.W, h.H, c.StopAfter, c.Depth)), "");
  }
  EXPECT_EQ(saver.Errors(), "") << "it says nothing while it runs";
  EXPECT_EQ(SharedFiles(saver.Pid()), 0) << "no shared-memory file stays open";
  saver.Signal(SIGTERM);
  EXPECT_TRUE(EndedBy(saver.Wait(10s), SIGTERM)) << saver.Errors();
  EXPECT_EQ(ShmFiles(), shmBefore) << "nothing left in /dev/shm";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WaylandSaverFrames,
    testing::Values(TFramesCase{"OneOutputFadeOut", {"800x600"}, 30, 32, 1},
                    TFramesCase{"OneOutputSpin", {"800x600"}, 230, 32, 1},
                    TFramesCase{"TwoOutputsFadeIn", {"800x600", "640x480"}, 150, 32, 1},
                    TFramesCase{"TwoOutputsSpin", {"1024x600", "512x384"}, 260, 32, 1},
                    TFramesCase{"Depth16Spin", {"640x480"}, 200, 16, 1},
                    TFramesCase{"Scale2FadeIn", {"800x600"}, 120, 32, 2}),
    [](const testing::TestParamInfo<TFramesCase>& i) { return std::string(i.param.Name); });

// A new mode, a new scale and a new output: the animation starts again at
// the new size (counted from the new start), and the added output gets a
// surface of its own with its own frames.
TEST(WaylandSaver, StartsAgainOnResizeAndCoversAnAddedOutput) {
  TCompositor sway({"640x480"});
  ASSERT_TRUE(sway.Ready);
  TChildProcess saver(sway.AsUser(SaverArgs(100)), sway.Client());
  std::optional<THeld> h = ReadHeld(saver);
  ASSERT_TRUE(h) << saver.Errors();
  EXPECT_EQ(Difference(sway.Grab("HEADLESS-1"), Recorded(640, 480, 100)), "");

  ASSERT_EQ(sway.Message({"output", "HEADLESS-1", "mode", "720x400"}), 0);
  h = ReadHeldOf(saver, "HEADLESS-1", 720, 400);
  ASSERT_TRUE(h) << saver.Errors();
  EXPECT_EQ(h->Frame, 100) << "counted from the new start";
  EXPECT_EQ(Difference(sway.Grab("HEADLESS-1"), Recorded(720, 400, 100)), "");

  ASSERT_EQ(sway.Message({"create_output"}), 0);
  ASSERT_EQ(sway.Message({"output", "HEADLESS-2", "mode", "320x240", "position", "4000", "0"}), 0);
  h = ReadHeldOf(saver, "HEADLESS-2", 320, 240);
  ASSERT_TRUE(h) << saver.Errors();
  EXPECT_EQ(Difference(sway.Grab("HEADLESS-2"), Recorded(320, 240, 100)), "");

  // An output that goes away takes its surface along; the saver stays, and a
  // new scale starts it again with the same pixels.
  ASSERT_EQ(sway.Message({"output", "HEADLESS-2", "disable"}), 0);
  ASSERT_EQ(sway.Message({"output", "HEADLESS-1", "scale", "2"}), 0);
  h = ReadHeldOf(saver, "HEADLESS-1", 720, 400);
  ASSERT_TRUE(h) << saver.Errors();
  EXPECT_EQ(Difference(sway.Grab("HEADLESS-1"), Recorded(720, 400, 100)), "");
  EXPECT_EQ(SharedFiles(saver.Pid()), 0);
  saver.Signal(SIGINT);
  EXPECT_TRUE(EndedBy(saver.Wait(10s), SIGINT)) << saver.Errors();
}

// --fps writes the rate over the frame's top left corner and nowhere else.
TEST(WaylandSaver, FpsOverlayStaysInItsCorner) {
  TCompositor sway({"640x480"});
  ASSERT_TRUE(sway.Ready);
  TChildProcess saver(sway.AsUser(SaverArgs(40, {"--fps"})), sway.Client());
  ASSERT_TRUE(ReadHeld(saver)) << saver.Errors();
  const TFrame seen = sway.Grab("HEADLESS-1"), expected = Recorded(640, 480, 40);
  ASSERT_EQ(seen.Pixels.size(), expected.Pixels.size());
  int white = 0;
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x) {
      const size_t i = static_cast<size_t>(y) * 640 + static_cast<size_t>(x);
      if (x < 160 && y < 32)
        white += seen.Pixels[i] == 0xFFFFFF;
      else
        ASSERT_EQ(seen.Pixels[i], expected.Pixels[i]) << x << "," << y;
    }
  EXPECT_GT(white, 20) << "the rate is written in white";
}

struct TInputCase {
  const char* Name;
  bool Window;
  // Input that must not end it, then input that must (empty: none).
  std::vector<std::string> Harmless, Ending;
};

void PrintTo(const TInputCase& c, std::ostream* os) { *os << c.Name; }

class WaylandSaverInput : public testing::TestWithParam<TInputCase> {};

std::vector<std::string> Pointer(std::vector<std::string> Steps) {
  Steps.insert(Steps.begin(), TESSAREN_POINTER);
  return Steps;
}
std::vector<std::string> Keys(std::vector<std::string> Args) {
  // A pause first, so that the saver has the new keyboard before the key.
  Args.insert(Args.begin(), {TESSAREN_WTYPE, "-s", "400"});
  return Args;
}

TEST_P(WaylandSaverInput, EndsOnlyOnItsInput) {
  const TInputCase& c = GetParam();
  TCompositor sway({"640x480"});
  ASSERT_TRUE(sway.Ready);
  const std::set<std::string> shmBefore = ShmFiles();
  TChildProcess saver(sway.AsUser(SaverArgs(20, c.Window ? std::vector<std::string>{"--window"}
                                                         : std::vector<std::string>{})),
                      sway.Client());
  ASSERT_TRUE(ReadHeld(saver)) << saver.Errors();
  if (!c.Harmless.empty()) {
    sway.Run(c.Harmless);
    // Nothing to wait for but time: the input has been delivered when its
    // client ends, and the saver answers within a frame.
    EXPECT_FALSE(saver.Wait(500ms).has_value()) << "ended on harmless input: " << saver.Errors();
  }
  // A new virtual device reaches the saver a moment after it appears, and
  // input before that goes nowhere: the ending input is given again (a few
  // times at most) until the saver ends.
  std::optional<int> status;
  for (int i = 0; i < 5 && !status; ++i) {
    sway.Run(c.Ending);
    status = saver.Wait(2s);
  }
  EXPECT_TRUE(ExitedWith(status, 0)) << saver.Errors();
  EXPECT_EQ(saver.Errors(), "");
  EXPECT_EQ(ShmFiles(), shmBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Input, WaylandSaverInput,
    testing::Values(TInputCase{"SaverKey", false, {}, Keys({"x"})},
                    TInputCase{"SaverModifierKey", false, {}, Keys({"-k", "Shift_L"})},
                    TInputCase{"SaverPointerMove", false, Pointer({"1,0", "1,1"}), Pointer({"1,1", "40,25"})},
                    TInputCase{"SaverClick", false, Pointer({"1,1"}), Pointer({"1,1", "click"})},
                    TInputCase{"WindowQ", true, Keys({"a"}), Keys({"q"})},
                    TInputCase{"WindowEscape", true, Pointer({"1,1", "60,60", "click"}), Keys({"-k", "Escape"})}),
    [](const testing::TestParamInfo<TInputCase>& i) { return std::string(i.param.Name); });

// The compositor closes its surface (a kill of the window): it ends, status 0.
TEST(WaylandSaver, EndsWhenTheCompositorClosesIt) {
  for (bool window : {false, true}) {
    SCOPED_TRACE(window ? "window" : "saver");
    TCompositor sway({"640x480"});
    ASSERT_TRUE(sway.Ready);
    TChildProcess saver(sway.AsUser(SaverArgs(20, window ? std::vector<std::string>{"--window"}
                                                         : std::vector<std::string>{})),
                        sway.Client());
    ASSERT_TRUE(ReadHeld(saver)) << saver.Errors();
    ASSERT_EQ(sway.Message({"kill"}), 0);
    EXPECT_TRUE(ExitedWith(saver.Wait(10s), 0)) << saver.Errors();
  }
}

// The compositor dies under it: a message and status 1, no crash, nothing
// left behind.
TEST(WaylandSaver, EndsCleanlyWhenTheCompositorDies) {
  TCompositor sway({"640x480", "320x240"});
  ASSERT_TRUE(sway.Ready);
  const std::set<std::string> shmBefore = ShmFiles();
  TChildProcess saver(sway.AsUser(SaverArgs(20)), sway.Client());
  ASSERT_EQ(ReadHelds(saver, 2).size(), 2u) << saver.Errors();
  sway.Kill();
  const std::optional<int> status = saver.Wait(10s);
  EXPECT_TRUE(ExitedWith(status, 1)) << saver.Errors();
  EXPECT_NE(saver.Errors().find("tessaren-wayland: lost the connection to the compositor"), std::string::npos)
      << saver.Errors();
  EXPECT_EQ(ShmFiles(), shmBefore);
}

class WaylandSaverRefuses : public testing::TestWithParam<TRefusal> {};

TEST_P(WaylandSaverRefuses, WithAMessage) { ExpectRefusal(TESSAREN_SAVER, GetParam(), {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"}); }

INSTANTIATE_TEST_SUITE_P(
    BadStarts, WaylandSaverRefuses,
    testing::Values(
        TRefusal{"UnknownOption", {"--frobnicate"}, {}, 2, "tessaren-wayland: unknown option '--frobnicate'\nusage:"},
        TRefusal{"BadDepth", {"--depth", "24"}, {}, 2, "bad depth '24': 32 or 16"},
        TRefusal{"NoCompositor", {}, {}, 1, "tessaren-wayland: no Wayland compositor: WAYLAND_DISPLAY is not set"},
        TRefusal{"NoSuchCompositor",
                 {},
                 {"WAYLAND_DISPLAY=tessaren-none", "XDG_RUNTIME_DIR=/tmp"},
                 1,
                 "tessaren-wayland: cannot connect to the Wayland compositor 'tessaren-none'"}),
    RefusalName);

TEST(WaylandSaverCommandLine, HelpAndVersion) {
  TChildProcess help({TESSAREN_SAVER, "--help"});
  const std::optional<std::string> first = help.ReadLine(10s);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->starts_with("usage: tessaren-wayland [--window]")) << *first;
  EXPECT_TRUE(ExitedWith(help.Wait(10s), 0));
  TChildProcess version({TESSAREN_SAVER, "-version"});
  const std::optional<std::string> line = version.ReadLine(10s);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->starts_with("tessaren-wayland (Die Tessaren) 1.")) << *line;
  EXPECT_TRUE(ExitedWith(version.Wait(10s), 0));
}

}  // namespace

// One saver per user and display, and the idle daemon's recipe with a real
// swayidle and swaylock: the recipe's commands are the ones the manual page
// and the README give.
namespace {

// Processes of this compositor's clients (by their XDG_RUNTIME_DIR) that run
// Program and have not ended.
int Running(const TCompositor& Sway, const std::string& Program) {
  int n = 0;
  std::error_code ec;
  const std::string runtime = "XDG_RUNTIME_DIR=" + Sway.Runtime().string();
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::error_code ec2;
    if (fs::read_symlink(e.path() / "exe", ec2) != fs::path(Program)) continue;
    std::ifstream stat(e.path() / "stat");
    std::string pid, comm, state;
    stat >> pid >> comm >> state;  // the name has no blank: tessaren-waylan, swaylock
    if (state == "Z") continue;
    std::ifstream env(e.path() / "environ");
    for (std::string v; std::getline(env, v, '\0');)
      if (v == runtime) ++n;
  }
  return n;
}

// A second start ends at once with 0 and leaves the first on the screen;
// --stop ends the first and finds nothing to stop afterwards; a window is
// an ordinary program beside the saver.
TEST(WaylandSaverInstance, OnePerDisplay) {
  TCompositor sway({"640x480"});
  ASSERT_TRUE(sway.Ready);
  TChildProcess window(sway.AsUser(SaverArgs(5, {"--window"})), sway.Client());
  ASSERT_TRUE(ReadHeld(window)) << window.Errors();
  TChildProcess first(sway.AsUser(SaverArgs(40)), sway.Client());
  ASSERT_TRUE(ReadHeld(first)) << first.Errors();
  std::string errors;
  EXPECT_EQ(RunProgram(sway.AsUser(SaverArgs(10)), sway.Client(), &errors, 10s), 0) << errors;
  EXPECT_EQ(errors, "") << "the second start ends quietly";
  EXPECT_FALSE(first.Wait(0ms)) << "the first goes on";
  EXPECT_EQ(Difference(sway.Grab("HEADLESS-1"), Recorded(640, 480, 40)), "") << "and stays on the screen";

  EXPECT_EQ(sway.Run({TESSAREN_SAVER, "--stop"}), 0);
  EXPECT_TRUE(EndedBy(first.Wait(0ms), SIGTERM)) << "--stop returns once the saver has ended";
  EXPECT_EQ(sway.Run({TESSAREN_SAVER, "--stop"}), 0) << "nothing to stop";
  EXPECT_FALSE(window.Wait(0ms)) << "the window is not the saver";
  // The lock is free again: a new saver runs.
  TChildProcess again(sway.AsUser(SaverArgs(5)), sway.Client());
  EXPECT_TRUE(ReadHeld(again)) << again.Errors();
}

// A link planted under the lock file's name is never followed: the saver
// runs unguarded with a note and the link's target stays as it was; --stop
// refuses it.
TEST(WaylandSaverInstance, NeverFollowsALink) {
  TCompositor sway({"640x480"});
  ASSERT_TRUE(sway.Ready);
  const fs::path target = sway.Folder() / "target";
  { std::ofstream(target) << "keep\n"; }
  fs::create_symlink(target, sway.Runtime() / ("tessaren-wayland-" + sway.Socket() + ".lock"));
  TChildProcess saver(sway.AsUser(SaverArgs(5)), sway.Client());
  ASSERT_TRUE(ReadHeld(saver)) << saver.Errors();
  EXPECT_EQ(ReadText(target), "keep\n");
  std::string errors;
  EXPECT_EQ(RunProgram(sway.AsUser({TESSAREN_SAVER, "--stop"}), sway.Client(), &errors, 10s), 1);
  EXPECT_FALSE(saver.Wait(0ms));
  EXPECT_EQ(ReadText(target), "keep\n");
  saver.Signal(SIGTERM);
  EXPECT_TRUE(EndedBy(saver.Wait(10s), SIGTERM));
  EXPECT_NE(saver.Errors().find("running without the one-saver-per-display guard"), std::string::npos)
      << saver.Errors();
}

// The recipe of the manual page and the README, as its idle daemon runs it
// (with seconds for minutes): after the short idle time the saver shows,
// after the long one swaylock locks above it; the password typed into
// swaylock (a test PAM stack, no real account) unlocks, and the desktop is
// back with no saver left; never two savers at once.
TEST(WaylandSaverIdle, SwayidleRecipeWithSwaylock) {
  if (std::string(TESSAREN_SWAYIDLE).empty() || std::string(TESSAREN_SWAYLOCK).empty() ||
      std::string(TESSAREN_PAM_WRAPPER).empty() || std::string(TESSAREN_PAM_MATRIX).empty())
    GTEST_SKIP() << "swayidle, swaylock or pam_wrapper missing (scripts/setup.sh installs them)";
  const std::string saverStart = "tessaren-wayland &", saverStop = "tessaren-wayland --stop", lock = "swaylock -f";
  {
    std::string page = ReadText(TESSAREN_SOURCE_DIR "/app/resources/tessaren-wayland.1.in");
    for (size_t i; (i = page.find("\\-")) != std::string::npos;) page.replace(i, 2, "-");
    const std::string readme = ReadText(TESSAREN_SOURCE_DIR "/README.md");
    for (const std::string& doc : {page, readme}) {
      EXPECT_NE(doc.find("timeout 300 '" + saverStart + "' resume '" + saverStop + "'"), std::string::npos);
      EXPECT_NE(doc.find("timeout 600 '" + lock + "'"), std::string::npos);
    }
  }

  TCompositor sway({"640x480"});
  ASSERT_TRUE(sway.Ready);
  const TFrame desktop = sway.Grab("HEADLESS-1");

  // swaylock asks PAM for the user's password: here a test stack whose one
  // module checks a file.
  const fs::path pam = sway.Folder() / "pam", passdb = sway.Folder() / "passdb";
  const std::string password = "Tessaren-2026";
  fs::create_directory(pam);
  { std::ofstream(passdb) << (Root() ? "nobody" : std::string(getpwuid(geteuid())->pw_name)) << ":" << password << ":swaylock\n"; }
  {
    std::ofstream service(pam / "swaylock");
    for (const char* type : {"auth", "account"})
      service << type << " required " << TESSAREN_PAM_MATRIX << " passdb=" << passdb.string() << "\n";
  }
  fs::permissions(pam, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(pam / "swaylock", fs::perms::others_read, fs::perm_options::add);
  fs::permissions(passdb, fs::perms::others_read, fs::perm_options::add);

  // Only swaylock gets the PAM stack (a preloaded library would upset a
  // sanitizer build of the saver): a swaylock first on the PATH that starts
  // the real one with it.
  const fs::path bin = sway.Folder() / "bin";
  fs::create_directory(bin);
  {
    std::ofstream wrapper(bin / "swaylock");
    wrapper << "#!/bin/sh\nLD_PRELOAD='" << TESSAREN_PAM_WRAPPER << "' PAM_WRAPPER=1 PAM_WRAPPER_SERVICE_DIR='"
            << pam.string() << "' exec '" << TESSAREN_SWAYLOCK << "' \"$@\"\n";
  }
  fs::permissions(bin, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(bin / "swaylock", fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);
  TChildProcess::TOptions options = sway.Client();
  const char* path = std::getenv("PATH");
  options.Env.push_back("PATH=" + bin.string() + ":" + fs::path(TESSAREN_SAVER).parent_path().string() + ":" +
                        (path ? path : "/usr/bin:/bin"));
  auto idle = std::make_unique<TChildProcess>(
      sway.AsUser({TESSAREN_SWAYIDLE, "-w", "timeout", "5", saverStart, "resume", saverStop, "timeout", "10", lock}),
      options);

  int most = 0;
  auto savers = [&] {
    const int n = Running(sway, TESSAREN_SAVER);
    most = std::max(most, n);
    return n;
  };
  auto locked = [&] {
    const TFrame f = sway.Grab("HEADLESS-1");
    return !f.Pixels.empty() && std::all_of(f.Pixels.begin(), f.Pixels.end(), [](uint32_t p) { return p == 0xFFFFFF; });
  };
  ASSERT_TRUE(Eventually([&] { return savers() == 1; }, 20s)) << idle->Errors();
  EXPECT_TRUE(Eventually([&] {
    const TFrame f = sway.Grab("HEADLESS-1");
    return Difference(f, desktop) != "" && !locked() && savers() == 1;
  }, 20s)) << "the saver shows";
  ASSERT_TRUE(Eventually([&] { return savers() == 1 && locked(); }, 20s)) << "swaylock locks " << idle->Errors();
  EXPECT_GE(Running(sway, TESSAREN_SWAYLOCK), 1);
  EXPECT_EQ(savers(), 1) << "the saver stays under the lock";

  // A new virtual keyboard may lose its first keys: Escape clears what
  // swaylock has, and the password is typed again until it unlocks (each
  // try well within the idle time, which every key starts again: no new
  // saver comes up under the lock).
  bool unlocked = false;
  for (int i = 0; i < 5 && !unlocked; ++i) {
    sway.Run({TESSAREN_WTYPE, "-s", "500", "-k", "Escape", password, "-k", "Return"});
    unlocked = Eventually([&] { return Running(sway, TESSAREN_SWAYLOCK) == 0; }, 3s);
  }
  ASSERT_TRUE(unlocked) << idle->Errors();
  // No new idle time from here on.
  idle->Signal(SIGTERM);
  idle->Wait(10s);
  idle.reset();
  EXPECT_TRUE(Eventually([&] { return savers() == 0; })) << "the resume command ended the saver";
  EXPECT_EQ(Difference(sway.Grab("HEADLESS-1"), desktop), "") << "the desktop is back";
  EXPECT_EQ(most, 1) << "never two savers";
}

}  // namespace
