// The X11 host on a virtual display. Through the saver program: in each of
// its faces (-root, -window-id, XSCREENSAVER_WINDOW, its own window) and
// through shared memory and XPutImage, the frame on the screen, read back
// with XGetImage, is the recorder's frame of the same size, depth and seed; a
// resize starts the animation again at the new size; SIGTERM and SIGINT end
// it by that signal without a shared-memory segment left behind; in its own
// window (named by its class) q, Escape and the window manager's close end
// it and other keys do not; bad arguments and visuals end it with a message.
// Through a probe animation: the host makes the animation for the visual's
// format and the given seed, starts it over a black image of the window's
// size, waits the delay it states and puts what each frame changed.
// GoogleTest before Xlib, whose macros (None, Bool) would break its headers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AddressSpaceSweep.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FrameDifference.h"
#include "tests/support/ProgramRefusal.h"
#include "tests/support/PngFile.h"
#include "surfaces/MemorySurface.h"
#include "tools/record/FrameFiles.h"
// Last: Xlib's macros.
#include "display/x11/X11Display.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t Seed = 11;

// The test's own connection to the display that on-xvfb.sh started.
struct TServer {
  Display* Dpy = nullptr;
  int Depth = 0;
  bool Supported = false;
  TMemoryFormat Format;

  static TServer& Get() {
    static TServer s = [] {
      TServer t;
      t.Dpy = XOpenDisplay(nullptr);
      if (t.Dpy) {
        const int screen = DefaultScreen(t.Dpy);
        t.Depth = DefaultDepth(t.Dpy, screen);
        std::string error;
        t.Supported = X11VisualFormat(t.Dpy, DefaultVisual(t.Dpy, screen), t.Depth, t.Format, error);
      }
      return t;
    }();
    return s;
  }
  // The recorder's depth for the screen's format.
  int RecorderDepth() const { return Format.BitCount; }
};

TFrame Screen(Window Win, int32_t W, int32_t H) {
  TServer& s = TServer::Get();
  TFrame f{W, H, {}};
  XImage* image = XGetImage(s.Dpy, Win, 0, 0, static_cast<unsigned>(W), static_cast<unsigned>(H), AllPlanes, ZPixmap);
  if (!image) return f;
  f.Pixels.resize(static_cast<size_t>(W) * static_cast<size_t>(H));
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      f.Pixels[static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x)] =
          RawPixelRGB(s.Format, static_cast<uint32_t>(XGetPixel(image, x, y)));
  XDestroyImage(image);
  return f;
}

// Frame N of the recorder at W x H in the screen's depth.
TFrame Recorded(int32_t W, int32_t H, int64_t N) {
  const fs::path dir = fs::path(TESSAREN_TEST_TMP) / ("rec-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string errors;
  const int code = RunProgram({TESSAREN_RECORD, "--size", std::to_string(W) + "x" + std::to_string(H), "--depth",
                               std::to_string(TServer::Get().RecorderDepth()), "--frames", std::to_string(N),
                               "--every", std::to_string(N), "--seed", std::to_string(Seed), dir.string()},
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

// Shared-memory segments that the process made and that still exist.
int Segments(pid_t Pid) {
  std::ifstream f("/proc/sysvipc/shm");
  std::string line;
  std::getline(f, line);  // header
  int n = 0;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    long key, id, perms, size, cpid;
    if (in >> key >> id >> perms >> size >> cpid && cpid == Pid) ++n;
  }
  return n;
}

// Polls until the condition holds or the deadline passes.
template <typename F>
bool Eventually(F Condition, std::chrono::milliseconds Timeout = 5s) {
  const auto until = std::chrono::steady_clock::now() + Timeout;
  while (!Condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A window of the test's, mapped, in a colour the saver must paint over.
class TTestWindow {
 public:
  TTestWindow(int32_t W, int32_t H) {
    TServer& s = TServer::Get();
    Id = XCreateSimpleWindow(s.Dpy, DefaultRootWindow(s.Dpy), 20, 10, static_cast<unsigned>(W),
                             static_cast<unsigned>(H), 0, 0, 0x00336699 & ((1u << s.Depth) - 1));
    XMapWindow(s.Dpy, Id);
    XSync(s.Dpy, False);
    Eventually([&] {
      XWindowAttributes a{};
      XGetWindowAttributes(s.Dpy, Id, &a);
      return a.map_state == IsViewable;
    });
  }
  ~TTestWindow() {
    XDestroyWindow(TServer::Get().Dpy, Id);
    XSync(TServer::Get().Dpy, False);
  }
  Window Id;
};

std::string Hex(Window W) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", W);
  return text;
}

struct THeld {
  int64_t Frame = 0;
  Window Win = 0;
  int32_t W = 0, H = 0;
};

// The saver's "held FRAME WINDOW WxH" line.
bool ReadHeld(TChildProcess& Saver, THeld& Held) {
  const std::optional<std::string> line = Saver.ReadLine(30s);
  if (!line) return false;
  long long frame = 0;
  unsigned long win = 0;
  int w = 0, h = 0;
  if (std::sscanf(line->c_str(), "held %lld 0x%lx %dx%d", &frame, &win, &w, &h) != 4) return false;
  Held = THeld{frame, win, w, h};
  return true;
}

enum class TFace { Root, WindowId, EnvWindow, OwnWindow };

struct TFaceCase {
  const char* Name;
  TFace Face;
  bool Shm;
  int64_t StopAfter;  // a fade-out, fade-in or spin frame
  int Signal;
};

void PrintTo(const TFaceCase& c, std::ostream* os) { *os << c.Name; }

// Cases that need a display whose depth the saver draws in.
template <typename TParam>
class TOnDrawnDepth : public testing::TestWithParam<TParam> {
 protected:
  void SetUp() override {
    TServer& s = TServer::Get();
    ASSERT_NE(s.Dpy, nullptr) << "no display";
    if (!s.Supported) GTEST_SKIP() << "the saver does not draw at depth " << s.Depth;
  }
};

class X11SaverFaces : public TOnDrawnDepth<TFaceCase> {};

TEST_P(X11SaverFaces, ShowTheRecordersFrameAndLeaveNoSegment) {
  const TFaceCase& c = GetParam();
  TServer& s = TServer::Get();
  std::unique_ptr<TTestWindow> target;
  std::vector<std::string> argv{TESSAREN_SAVER, "-seed", std::to_string(Seed), "-delay", "1000", "-stop-after",
                                std::to_string(c.StopAfter)};
  if (!c.Shm) argv.push_back("-no-shm");
  TChildProcess::TOptions options;
  options.Unset.push_back("XSCREENSAVER_WINDOW");
  switch (c.Face) {
    case TFace::Root:
      argv.push_back("-root");
      break;
    case TFace::WindowId:
      target = std::make_unique<TTestWindow>(320, 240);
      argv.insert(argv.end(), {"-window-id", Hex(target->Id)});
      break;
    case TFace::EnvWindow:
      // The daemon's way: -root, and the window in the environment.
      target = std::make_unique<TTestWindow>(352, 210);
      argv.push_back("-root");
      options.Env.push_back("XSCREENSAVER_WINDOW=" + Hex(target->Id));
      break;
    case TFace::OwnWindow:
      argv.insert(argv.end(), {"-geometry", "400x300"});
      break;
  }
  TChildProcess saver(argv, options);
  THeld held;
  ASSERT_TRUE(ReadHeld(saver, held)) << saver.Errors();
  EXPECT_EQ(held.Frame, c.StopAfter);
  switch (c.Face) {
    case TFace::Root:
      EXPECT_EQ(held.Win, DefaultRootWindow(s.Dpy));
      EXPECT_EQ(held.W, DisplayWidth(s.Dpy, DefaultScreen(s.Dpy)));
      EXPECT_EQ(held.H, DisplayHeight(s.Dpy, DefaultScreen(s.Dpy)));
      break;
    case TFace::WindowId:
    case TFace::EnvWindow:
      EXPECT_EQ(held.Win, target->Id);
      break;
    case TFace::OwnWindow:
      EXPECT_EQ(held.W, 400);
      EXPECT_EQ(held.H, 300);
      break;
  }
  EXPECT_EQ(Segments(saver.Pid()), c.Shm ? 1 : 0) << "one shared image while it runs, when asked for";

  const std::string difference = Difference(Screen(held.Win, held.W, held.H), Recorded(held.W, held.H, c.StopAfter));
  EXPECT_EQ(difference, "");

  saver.Signal(c.Signal);
  const std::optional<int> status = saver.Wait(10s);
  ASSERT_TRUE(status.has_value()) << "the saver ends on the signal";
  if (c.Signal == SIGKILL) {
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_TRUE(Eventually([&] { return Segments(saver.Pid()) == 0; })) << "the server lets the segment go";
  } else {
    // Ended by the same signal once the image is let go, as the daemon
    // expects of its hacks.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.Signal)
        << "status " << *status << "; " << saver.Errors();
    // Marked for removal while it ran: gone once the server has seen the
    // connection close.
    EXPECT_TRUE(Eventually([&] { return Segments(saver.Pid()) == 0; })) << "no segment left once it has ended";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faces, X11SaverFaces,
    testing::Values(TFaceCase{"RootShmFadeIn", TFace::Root, true, 120, SIGTERM},
                    TFaceCase{"RootPutImageSpin", TFace::Root, false, 230, SIGINT},
                    TFaceCase{"WindowIdPutImageFadeOut", TFace::WindowId, false, 30, SIGTERM},
                    TFaceCase{"WindowIdShmSpin", TFace::WindowId, true, 200, SIGINT},
                    TFaceCase{"EnvWindowShmSpin", TFace::EnvWindow, true, 260, SIGKILL},
                    TFaceCase{"OwnWindowShmFadeIn", TFace::OwnWindow, true, 150, SIGTERM}),
    [](const testing::TestParamInfo<TFaceCase>& i) { return std::string(i.param.Name); });

class X11Saver : public X11SaverFaces {};

// A resize of its window starts the animation again at the new size, as the
// display control's initialization does, with the same seed.
TEST_F(X11Saver, StartsAgainAtTheNewSizeOnAResize) {
  TServer& s = TServer::Get();
  for (bool shm : {true, false}) {
    SCOPED_TRACE(shm ? "shared memory" : "XPutImage");
    TTestWindow target(320, 240);
    std::vector<std::string> argv{TESSAREN_SAVER, "-window-id", Hex(target.Id), "-seed", std::to_string(Seed),
                                  "-delay", "1000", "-stop-after", "100"};
    if (!shm) argv.push_back("-no-shm");
    TChildProcess saver(argv);
    THeld held;
    ASSERT_TRUE(ReadHeld(saver, held)) << saver.Errors();
    EXPECT_EQ(Difference(Screen(target.Id, 320, 240), Recorded(320, 240, 100)), "");
    for (auto [w, h] : {std::pair{400, 260}, std::pair{150, 90}}) {
      XResizeWindow(s.Dpy, target.Id, static_cast<unsigned>(w), static_cast<unsigned>(h));
      XSync(s.Dpy, False);
      ASSERT_TRUE(ReadHeld(saver, held)) << saver.Errors();
      EXPECT_EQ(held.W, w);
      EXPECT_EQ(held.H, h);
      EXPECT_EQ(held.Frame, 100) << "counted from the new start";
      EXPECT_EQ(Difference(Screen(target.Id, w, h), Recorded(w, h, 100)), "") << w << "x" << h;
    }
    EXPECT_EQ(Segments(saver.Pid()), shm ? 1 : 0) << "the old image's segment is gone";
    saver.Signal(SIGTERM);
    const std::optional<int> status = saver.Wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
    EXPECT_TRUE(Eventually([&] { return Segments(saver.Pid()) == 0; }));
  }
}

// A saver that always has a frame due (no delay) still takes SIGTERM.
TEST_F(X11Saver, EndsOnASignalAlsoWithoutDelay) {
  for (bool shm : {true, false}) {
    SCOPED_TRACE(shm ? "shared memory" : "XPutImage");
    TTestWindow target(160, 120);
    std::vector<std::string> argv{TESSAREN_SAVER, "-window-id", Hex(target.Id), "-delay", "0"};
    if (!shm) argv.push_back("-no-shm");
    TChildProcess saver(argv);
    // Drawing: the test window's colour is painted over.
    ASSERT_TRUE(Eventually([&] { return Screen(target.Id, 160, 120).Pixels[0] == 0; })) << saver.Errors();
    saver.Signal(SIGTERM);
    const std::optional<int> status = saver.Wait(10s);
    ASSERT_TRUE(status.has_value()) << "it does not end";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
    EXPECT_TRUE(Eventually([&] { return Segments(saver.Pid()) == 0; }));
  }
}

// -fps writes the rate over the frame's top left corner and nowhere else.
TEST_F(X11Saver, FpsOverlayStaysInItsCorner) {
  TTestWindow target(320, 240);
  TChildProcess saver({TESSAREN_SAVER, "-window-id", Hex(target.Id), "-seed", std::to_string(Seed), "-delay",
                       "1000", "-stop-after", "30", "--fps"});
  THeld held;
  ASSERT_TRUE(ReadHeld(saver, held)) << saver.Errors();
  const TFrame seen = Screen(target.Id, 320, 240), expected = Recorded(320, 240, 30);
  ASSERT_EQ(seen.Pixels.size(), expected.Pixels.size());
  int white = 0;
  for (int32_t y = 0; y < 240; ++y)
    for (int32_t x = 0; x < 320; ++x) {
      const size_t i = static_cast<size_t>(y) * 320 + static_cast<size_t>(x);
      if (x < 160 && y < 32) {
        white += seen.Pixels[i] == 0xFFFFFF;
      } else {
        ASSERT_EQ(seen.Pixels[i], expected.Pixels[i]) << x << "," << y;
      }
    }
  EXPECT_GT(white, 20) << "the rate is written in white";
}

enum class TEnd { KeyQ, KeyEscape, Close };

struct TEndCase {
  const char* Name;
  TEnd How;
};

void PrintTo(const TEndCase& c, std::ostream* os) { *os << c.Name; }

class X11SaverOwnWindow : public TOnDrawnDepth<TEndCase> {};

// A key through XTest, as a user types it, into the focused window.
void Type(Window Win, KeySym Key) {
  Display* dpy = TServer::Get().Dpy;
  XSetInputFocus(dpy, Win, RevertToPointerRoot, CurrentTime);
  const KeyCode code = XKeysymToKeycode(dpy, Key);
  XTestFakeKeyEvent(dpy, code, True, 0);
  XTestFakeKeyEvent(dpy, code, False, 0);
  XSync(dpy, False);
}

// Types the keys into the window, then resizes it: true when the saver
// still answers with a held frame at the new size.
bool StillRunsAfterKeys(TChildProcess& Saver, Window Win, std::initializer_list<KeySym> Keys, int32_t W, int32_t H,
                        THeld& Held) {
  Display* dpy = TServer::Get().Dpy;
  for (KeySym k : Keys) Type(Win, k);
  XResizeWindow(dpy, Win, static_cast<unsigned>(W), static_cast<unsigned>(H));
  XSync(dpy, False);
  return ReadHeld(Saver, Held) && Held.W == W && Held.H == H;
}

// Its own window carries the program's class; a key other than q or Escape
// leaves it running (a resize after it still gets an answer), and then q,
// Escape or the window manager's close request end it normally, its image
// let go.
TEST_P(X11SaverOwnWindow, EndsOnQEscapeOrClose) {
  const TEndCase& c = GetParam();
  TServer& s = TServer::Get();
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (c.How != TEnd::Close && !XTestQueryExtension(s.Dpy, &eventBase, &errorBase, &major, &minor))
    GTEST_SKIP() << "no XTest extension";
  TChildProcess::TOptions options;
  options.Unset.push_back("XSCREENSAVER_WINDOW");
  TChildProcess saver({TESSAREN_SAVER, "-window", "-geometry", "240x160", "-seed", std::to_string(Seed), "-delay",
                       "1000", "-stop-after", "20"},
                      options);
  THeld held;
  ASSERT_TRUE(ReadHeld(saver, held)) << saver.Errors();
  EXPECT_EQ(Segments(saver.Pid()), 1);

  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(s.Dpy, held.Win, &hint)) << "no WM_CLASS on its window";
  EXPECT_STREQ(hint.res_name, "tessaren");
  EXPECT_STREQ(hint.res_class, "Tessaren");
  XFree(hint.res_name);
  XFree(hint.res_class);

  if (c.How != TEnd::Close) {
    ASSERT_TRUE(StillRunsAfterKeys(saver, held.Win, {XK_a, XK_space}, 200, 120, held)) << saver.Errors();
  }
  switch (c.How) {
    case TEnd::KeyQ:
      Type(held.Win, XK_q);
      break;
    case TEnd::KeyEscape:
      Type(held.Win, XK_Escape);
      break;
    case TEnd::Close: {
      // What a window manager sends when its close button is pressed.
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = held.Win;
      e.xclient.message_type = XInternAtom(s.Dpy, "WM_PROTOCOLS", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(XInternAtom(s.Dpy, "WM_DELETE_WINDOW", False));
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(s.Dpy, held.Win, False, NoEventMask, &e);
      XSync(s.Dpy, False);
      break;
    }
  }
  const std::optional<int> status = saver.Wait(10s);
  ASSERT_TRUE(status.has_value()) << "it ends";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "; " << saver.Errors();
  EXPECT_EQ(Segments(saver.Pid()), 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, X11SaverOwnWindow,
                         testing::Values(TEndCase{"KeyQ", TEnd::KeyQ}, TEndCase{"KeyEscape", TEnd::KeyEscape},
                                         TEndCase{"WindowManagerClose", TEnd::Close}),
                         [](const testing::TestParamInfo<TEndCase>& i) { return std::string(i.param.Name); });

// A key in a window that is not its own belongs to whoever owns the window
// (the daemon): the saver goes on.
TEST_F(X11Saver, KeysInAForeignWindowDoNotEndIt) {
  TServer& s = TServer::Get();
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(s.Dpy, &eventBase, &errorBase, &major, &minor)) GTEST_SKIP() << "no XTest extension";
  TTestWindow target(200, 150);
  XSelectInput(s.Dpy, target.Id, KeyPressMask);
  TChildProcess saver({TESSAREN_SAVER, "-window-id", Hex(target.Id), "-seed", std::to_string(Seed), "-delay", "1000",
                       "-stop-after", "10"});
  THeld held;
  ASSERT_TRUE(ReadHeld(saver, held)) << saver.Errors();
  ASSERT_TRUE(StillRunsAfterKeys(saver, target.Id, {XK_q, XK_Escape}, 180, 100, held)) << saver.Errors();
  saver.Signal(SIGTERM);
  ASSERT_TRUE(saver.Wait(10s).has_value());
}

// A foreign window destroyed while frames go to it: the put fails on the
// server (BadDrawable) before the destroy notice is read, and the saver ends
// as quietly as the notice ends it, not through Xlib's default handler.
TEST_F(X11Saver, EndsQuietlyWhenAForeignWindowGoesDuringAPut) {
  for (bool shm : {true, false}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE((shm ? "shared memory, round " : "XPutImage, round ") + std::to_string(round));
      std::optional<TTestWindow> target(std::in_place, 160, 120);
      std::vector<std::string> argv{TESSAREN_SAVER, "-window-id", Hex(target->Id), "-delay", "0"};
      if (!shm) argv.push_back("-no-shm");
      TChildProcess saver(argv);
      ASSERT_TRUE(Eventually([&] { return Screen(target->Id, 160, 120).Pixels[0] == 0; })) << saver.Errors();
      target.reset();
      const std::optional<int> status = saver.Wait(10s);
      ASSERT_TRUE(status.has_value()) << "it does not end";
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "; " << saver.Errors();
      EXPECT_EQ(saver.Errors(), "");
    }
  }
}

// The X server's process, from the test's own connection to it.
pid_t ServerPid() {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(ConnectionNumber(TServer::Get().Dpy), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return -1;
  return peer.pid;
}

// A stopped server answers no round trip: SIGTERM and SIGINT still end the
// saver at once, by that signal, whether it waits for its next frame or is
// inside a put's round trip; its segment goes once the server runs again.
TEST_F(X11Saver, EndsOnASignalWhileTheServerIsStopped) {
  const pid_t server = ServerPid();
  ASSERT_GT(server, 0);
  struct TCase {
    const char* Delay;
    int Signal;
    bool Shm;
  };
  for (const TCase& c : {TCase{"0", SIGTERM, true}, TCase{"0", SIGINT, false}, TCase{"1000000", SIGTERM, true}}) {
    SCOPED_TRACE(std::string("-delay ") + c.Delay + (c.Shm ? ", shared memory" : ", XPutImage"));
    TTestWindow target(160, 120);
    std::vector<std::string> argv{TESSAREN_SAVER, "-window-id", Hex(target.Id), "-delay", c.Delay};
    if (!c.Shm) argv.push_back("-no-shm");
    TChildProcess saver(argv);
    ASSERT_TRUE(Eventually([&] { return Screen(target.Id, 160, 120).Pixels[0] == 0; })) << saver.Errors();
    std::optional<int> status;
    {
      ASSERT_EQ(kill(server, SIGSTOP), 0);
      struct TResume {
        pid_t P;
        ~TResume() { kill(P, SIGCONT); }
      } resume{server};
      saver.Signal(c.Signal);
      status = saver.Wait(10s);
    }
    ASSERT_TRUE(status.has_value()) << "it waits for the stopped server";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.Signal) << "status " << *status;
    EXPECT_TRUE(Eventually([&] { return Segments(saver.Pid()) == 0; })) << "the server lets the segment go";
  }
}

// Under address-space limits from too small to load the program up to
// enough to run it: it runs, or the loader refuses it, or it says that the
// memory is short and ends with status 1; never an uncaught exception. Some
// limit of the range reaches the out-of-memory path.
TEST_F(X11Saver, NotEnoughMemoryEndsWithAMessage) {
#ifdef TESSAREN_ASAN
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under an address-space limit";
#else
  // Larger than the screen: an image whose memory alone is more than the
  // program needs to load, at any depth.
  TTestWindow target(1600, 1200);
  const std::vector<TLimitRun> runs = SweepAddressSpace([&](long KiB) {
    SCOPED_TRACE(std::to_string(KiB) + " KiB");
    TChildProcess::TOptions options;
    options.AddressSpaceLimit = KiB << 10;
    TChildProcess saver({TESSAREN_SAVER, "-window-id", Hex(target.Id), "-delay", "1000", "-stop-after", "3"},
                        options);
    THeld held;
    const bool ran = ReadHeld(saver, held);
    if (ran) saver.Signal(SIGTERM);
    const std::optional<int> status = saver.Wait(10s);
    if (ran) return TLimitOutcome::Ran;
    if (status && TooLittleToStart(*status, saver.Errors())) return TLimitOutcome::TooLittleToStart;
    EXPECT_TRUE(status && WIFEXITED(*status)) << "status " << status.value_or(-1) << "; " << saver.Errors();
    EXPECT_EQ(status.value_or(-1), 1 << 8);
    // Out of memory in the drawing, in the image, or a display that could
    // not be opened for want of it.
    const std::string& e = saver.Errors();
    EXPECT_TRUE(e == "tessaren: not enough memory\n" || e == "tessaren: out of memory for an image of 1600x1200\n" ||
                e.starts_with("tessaren: cannot open display"))
        << e;
    return TLimitOutcome::Refused;
  });
  EXPECT_GT(CountRefused(runs), 0) << "no limit reached the out-of-memory path";
#endif
}

// The probe's colour of frame N (tests/display/x11/HostProbe.cpp).
uint32_t ProbeColour(int64_t N, uint64_t Seed) {
  return static_cast<uint32_t>((0x203040u * static_cast<uint64_t>(N) + Seed * 0x010101u) & 0xFFFFFFu);
}

// Made once for the window's visual and the seed of -seed; started over a
// black image at the window's size, and again at each resize; no -delay, so
// the frames follow the probe's own (short) delay; on the screen the left
// half that each frame changes shows the frame's colour in the visual's
// format, the right half is black as the start put it over the window's own
// colour.
TEST_F(X11Saver, HostPutsWhatTheAnimationChanged) {
  TServer& s = TServer::Get();
  for (bool shm : {true, false}) {
    SCOPED_TRACE(shm ? "shared memory" : "XPutImage");
    TTestWindow target(320, 240);
    std::vector<std::string> argv{TESSAREN_HOST_PROBE, "-window-id", Hex(target.Id), "-seed", "5", "-stop-after",
                                  "3"};
    if (!shm) argv.push_back("-no-shm");
    TChildProcess probe(argv);
    char made[80];
    std::snprintf(made, sizeof made, "made 5 %d %x %x %x", s.Format.BitCount, s.Format.RBitMask, s.Format.GBitMask,
                  s.Format.BBitMask);
    EXPECT_EQ(probe.ReadLine(30s).value_or(""), made) << probe.Errors();
    const uint32_t colour = RawPixelRGB(s.Format, MemoryFormatPixel(s.Format, ProbeColour(3, 5)));
    for (auto [w, h] : {std::pair{320, 240}, std::pair{200, 101}}) {
      if (w != 320) {
        XResizeWindow(s.Dpy, target.Id, static_cast<unsigned>(w), static_cast<unsigned>(h));
        XSync(s.Dpy, False);
      }
      EXPECT_EQ(probe.ReadLine(30s).value_or(""), "start " + std::to_string(w) + "x" + std::to_string(h) + " black");
      THeld held;
      ASSERT_TRUE(ReadHeld(probe, held)) << probe.Errors();
      EXPECT_EQ(held.Frame, 3);
      EXPECT_EQ(held.W, w);
      const TFrame seen = Screen(target.Id, w, h);
      ASSERT_EQ(seen.Pixels.size(), static_cast<size_t>(w * h));
      int wrong = 0;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          wrong += seen.Pixels[static_cast<size_t>(y * w + x)] != (x < w / 2 ? colour : 0u);
      EXPECT_EQ(wrong, 0) << w << "x" << h;
    }
    probe.Signal(SIGTERM);
    ASSERT_TRUE(probe.Wait(10s).has_value());
  }
}

// The program's name in its messages and its frame interval as -delay's
// default in the help text.
TEST(X11Host, TakesNameAndIntervalFromTheProgram) {
  std::string errors;
  EXPECT_EQ(RunProgram({TESSAREN_HOST_PROBE, "-frobnicate"}, {}, &errors, 30s), 2);
  EXPECT_EQ(errors.rfind("host-probe: unknown option '-frobnicate'\nusage: host-probe [-window", 0), 0u) << errors;
  TChildProcess help({TESSAREN_HOST_PROBE, "--help"});
  bool found = false;
  while (const std::optional<std::string> line = help.ReadLine(30s))
    found |= line->starts_with("  -delay USEC") && line->ends_with("(default 12345)");
  EXPECT_TRUE(found);
  ASSERT_TRUE(help.Wait(10s).has_value());
}

class X11SaverRefuses : public testing::TestWithParam<TRefusal> {};

TEST_P(X11SaverRefuses, WithAMessage) { ExpectRefusal(TESSAREN_SAVER, GetParam(), {"XSCREENSAVER_WINDOW"}); }

INSTANTIATE_TEST_SUITE_P(
    BadArguments, X11SaverRefuses,
    testing::Values(TRefusal{"UnknownOption", {"-frobnicate"}, {}, 2, "unknown option '-frobnicate'"},
                    TRefusal{"WindowIdText", {"-window-id", "zebra"}, {}, 2, "bad window id 'zebra'"},
                    TRefusal{"WindowIdZero", {"-window-id", "0"}, {}, 2, "bad window id"},
                    TRefusal{"WindowIdMissing", {"-window-id"}, {}, 2, "-window-id needs a value"},
                    TRefusal{"NoSuchWindow", {"-window-id", "0x1ffffff0"}, {}, 1, "no window 0x1ffffff0"},
                    TRefusal{"EnvNoSuchWindow", {"-root"}, {"XSCREENSAVER_WINDOW=0x1ffffff1"}, 1, "no window 0x1ffffff1"},
                    TRefusal{"EnvGarbage", {}, {"XSCREENSAVER_WINDOW=here"}, 2, "bad window id in XSCREENSAVER_WINDOW"},
                    TRefusal{"NegativeDelay", {"-delay", "-5"}, {}, 2, "bad delay"},
                    TRefusal{"BadGeometry", {"-geometry", "0x10"}, {}, 2, "bad geometry"},
                    TRefusal{"BadStop", {"-stop-after", "0"}, {}, 2, "bad frame count"},
                    TRefusal{"NoDisplay", {"-display", ":9999"}, {}, 1, "cannot open display ':9999'"}),
    RefusalName);

// A visual it cannot draw in (palette colours at 8 bits): a clear message.
TEST(X11SaverVisual, RefusesVisualsItCannotDrawIn) {
  TServer& s = TServer::Get();
  ASSERT_NE(s.Dpy, nullptr);
  if (s.Supported) GTEST_SKIP() << "depth " << s.Depth << " is drawn";
  std::string errors;
  TChildProcess::TOptions options;
  options.Unset.push_back("XSCREENSAVER_WINDOW");
  EXPECT_EQ(RunProgram({TESSAREN_SAVER, "-root"}, options, &errors, 30s), 1);
  EXPECT_NE(errors.find("is not supported: 24- or 32-bit TrueColor or 16-bit TrueColor 5-6-5 only"),
            std::string::npos)
      << errors;
}

}  // namespace
