// tessaren: the saver's animation in an X11 window, following the
// conventions of XScreenSaver's programs. It draws; the saver daemon blanks,
// locks and asks for passwords. It can be killed at any moment: the shared
// image segment is marked for removal as soon as the server holds it, and
// SIGTERM and SIGINT end the loop, let the image go and then end the process
// by the same signal, so that the daemon sees the end it asked for. In its
// own window q, Escape and the window manager's close end it.
//
//   tessaren [-window | -root | -window-id ID] [-fps] [-seed S] [-delay USEC]
//            [-shm | -no-shm] [-geometry WxH] [-stop-after N] [-display NAME]
//            [-help] [-version]
#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/MemoryScene.h"
#include "app/Version.h"
#include "display/x11/X11Display.h"
#include "render/DXRenderDraw.h"

namespace {

// The animation's frame interval, in the -delay option's microseconds.
constexpr int64_t DefaultDelayUs = int64_t{TLogoAnimation::FrameInterval} * 1000;

const std::string Usage =
    "usage: tessaren [-window | -root | -window-id ID] [-fps] [-seed S] [-delay USEC]\n"
    "                [-shm | -no-shm] [-geometry WxH] [-stop-after N] [-display NAME]\n"
    "                [-help] [-version]\n"
    "  -window          draw into a window of its own (the default); q, Escape\n"
    "                   or closing the window end it\n"
    "  -root            draw on the root window (or XSCREENSAVER_WINDOW)\n"
    "  -window-id ID    draw into the window ID (decimal or 0x hex)\n"
    "  -fps             show the frames per second\n"
    "  -seed S          seed of the place generator (default: the clock)\n"
    "  -delay USEC      time from one frame to the next (default " + std::to_string(DefaultDelayUs) + ")\n"
    "  -shm             put frames through shared memory where the server offers it\n"
    "                   (the default)\n"
    "  -no-shm          put frames with XPutImage, not through shared memory\n"
    "  -geometry WxH    size of its own window (default 800x600)\n"
    "  -stop-after N    hold after N frames (again after each resize) and print\n"
    "                   'held FRAME WINDOW WIDTHxHEIGHT' on standard output\n"
    "  -display NAME    the X display to draw on (default: DISPLAY)\n"
    "  -help            show this text and end\n"
    "  -version         show the program's version and end\n"
    "XSCREENSAVER_WINDOW in the environment names the window to draw into.\n"
    "Options may also begin with two dashes (--window).\n";

enum class TTarget { OwnWindow, Root, WindowId };

struct TOptions {
  TTarget Target = TTarget::OwnWindow;
  bool TargetGiven = false;
  Window WindowId = 0;
  bool Fps = false;
  std::optional<uint64_t> Seed;
  int64_t DelayUs = DefaultDelayUs;
  bool Shm = true;
  int32_t OwnW = 800, OwnH = 600;
  int64_t StopAfter = 0;
  std::string DisplayName;
};

template <typename T>
bool ParseNumber(std::string_view Text, T& Value, int Base = 10) {
  // Digits only: no sign, no space.
  if (Text.empty() || Text[0] == '-' || Text[0] == '+') return false;
  const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
  return ec == std::errc() && end == Text.data() + Text.size();
}

// A window id as the daemon and xwininfo write it: decimal or 0x hex.
bool ParseWindowId(std::string_view Text, Window& Id) {
  unsigned long v = 0;
  const bool ok = Text.starts_with("0x") || Text.starts_with("0X") ? ParseNumber(Text.substr(2), v, 16)
                                                                   : ParseNumber(Text, v);
  if (!ok || v == 0 || v > 0x1FFFFFFFul) return false;  // X ids have 29 bits
  Id = v;
  return true;
}

bool ParseArguments(int argc, char** argv, TOptions& O, std::string& Error, bool& Help, bool& Version) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a.starts_with("--")) a.remove_prefix(1);  // -fps and --fps alike
    auto value = [&](std::string_view& V) {
      if (i + 1 >= argc) {
        Error = std::string(argv[i]) + " needs a value";
        return false;
      }
      V = argv[++i];
      return true;
    };
    std::string_view v;
    if (a == "-help" || a == "-h") {
      Help = true;
      return true;
    } else if (a == "-version") {
      Version = true;
      return true;
    } else if (a == "-root" || a == "-window") {
      O.Target = a == "-root" ? TTarget::Root : TTarget::OwnWindow;
      O.TargetGiven = true;
    } else if (a == "-window-id") {
      if (!value(v)) return false;
      if (!ParseWindowId(v, O.WindowId)) {
        Error = "bad window id '" + std::string(v) + "'";
        return false;
      }
      O.Target = TTarget::WindowId;
      O.TargetGiven = true;
    } else if (a == "-fps") {
      O.Fps = true;
    } else if (a == "-seed") {
      uint64_t s = 0;
      if (!value(v)) return false;
      if (!ParseNumber(v, s)) {
        Error = "bad seed '" + std::string(v) + "'";
        return false;
      }
      O.Seed = s;
    } else if (a == "-delay") {
      if (!value(v)) return false;
      if (!ParseNumber(v, O.DelayUs) || O.DelayUs > 10000000) {
        Error = "bad delay '" + std::string(v) + "': 0 to 10000000 microseconds";
        return false;
      }
    } else if (a == "-shm" || a == "-no-shm") {
      O.Shm = a == "-shm";
    } else if (a == "-geometry") {
      if (!value(v)) return false;
      const size_t x = v.find('x');
      if (x == std::string_view::npos || !ParseNumber(v.substr(0, x), O.OwnW) ||
          !ParseNumber(v.substr(x + 1), O.OwnH) || O.OwnW < 1 || O.OwnH < 1 || O.OwnW > 16384 ||
          O.OwnH > 16384) {
        Error = "bad geometry '" + std::string(v) + "': WIDTHxHEIGHT, each 1 to 16384";
        return false;
      }
    } else if (a == "-stop-after") {
      if (!value(v)) return false;
      if (!ParseNumber(v, O.StopAfter) || O.StopAfter < 1) {
        Error = "bad frame count '" + std::string(v) + "'";
        return false;
      }
    } else if (a == "-display") {
      if (!value(v)) return false;
      O.DisplayName = std::string(v);
    } else {
      Error = "unknown option '" + std::string(argv[i]) + "'";
      return false;
    }
  }
  // The daemon names its window in the environment; an explicit -window or
  // -window-id wins over it.
  if (const char* env = std::getenv("XSCREENSAVER_WINDOW"); env && *env) {
    if (!O.TargetGiven || O.Target == TTarget::Root) {
      if (!ParseWindowId(env, O.WindowId)) {
        Error = "bad window id in XSCREENSAVER_WINDOW: '" + std::string(env) + "'";
        return false;
      }
      O.Target = TTarget::WindowId;
    }
  }
  return true;
}

// The signal that asked the saver to end (SIGTERM or SIGINT), or 0. The two
// are blocked except while the loop waits in ppoll, so that one that comes
// between a check and the wait cannot be missed.
volatile std::sig_atomic_t GStop = 0;
void OnSignal(int Number) { GStop = Number; }

int64_t NowUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

uint64_t ClockSeed() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return (static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec)) ^
         (static_cast<uint64_t>(getpid()) << 40);
}

int Fail(const std::string& Message) {
  std::fprintf(stderr, "tessaren: %s\n", Message.c_str());
  return 1;
}

// The saver over one window: the image, the scene, the animation and the
// frame clock.
class TX11Saver {
 public:
  TX11Saver(Display* Dpy, Window Win, const XWindowAttributes& Attr, const TMemoryFormat& Format,
            const TOptions& Options)
      : FDpy(Dpy),
        FWin(Win),
        FOptions(Options),
        FImage(Dpy, Attr.visual, Attr.depth, Options.Shm),
        FScene(Format, BuiltInLogo()),
        FAnimation(FScene) {
    FGc = XCreateGC(FDpy, FWin, 0, nullptr);
    XSetForeground(FDpy, FGc, WhitePixel(FDpy, DefaultScreen(FDpy)));
    XSetBackground(FDpy, FGc, BlackPixel(FDpy, DefaultScreen(FDpy)));
    FScene.Seed = Options.Seed ? *Options.Seed : ClockSeed();
    FScene.OnPresent = [this](const TMemorySurface&, const TRect& R) { Present(R); };
  }
  ~TX11Saver() {
    FScene.DropSurfaces();
    FImage.Release();
    XFreeGC(FDpy, FGc);
  }

  // The animation from its start at the window's size, as the display
  // control's initialization starts it.
  bool Start(int32_t W, int32_t H, std::string& Error) {
    FScene.DropSurfaces();
    if (!FImage.Make(W, H, Error)) return false;
    FW = W, FH = H;
    FScene.MakeSurfaces(W, H, FImage.Bits(), FImage.Pitch());
    FAnimation.Initialize();
    FHeld = false;
    FNextTick = NowUs();
    FImage.Put(FWin, FGc, TRect{0, 0, FW, FH});
    return true;
  }

  void Repaint() { Present(TRect{0, 0, FW, FH}); }

  // Runs the frames that are due; the time in microseconds until the next
  // one, or -1 when none is (held).
  int64_t Tick() {
    if (FHeld) return -1;
    const int64_t now = NowUs();
    if (now < FNextTick) return FNextTick - now;
    FAnimation.NextFrame();
    // One step per tick however late it comes: a late tick moves the clock on.
    FNextTick = std::max(FNextTick + FOptions.DelayUs, now);
    if (FOptions.StopAfter > 0 && FScene.FrameCount >= FOptions.StopAfter) {
      FHeld = true;
      std::printf("held %lld 0x%lx %dx%d\n", static_cast<long long>(FScene.FrameCount), FWin, FW, FH);
      std::fflush(stdout);
      return -1;
    }
    return std::max<int64_t>(FNextTick - NowUs(), 0);
  }

  bool Shared() const { return FImage.Shared(); }

 private:
  void Present(const TRect& R) {
    FImage.Put(FWin, FGc, R);
    if (FOptions.Fps) DrawFps();
  }

  void DrawFps() {
    const int64_t now = NowUs();
    ++FFpsFrames;
    if (now - FFpsSince >= 1000000) {
      FFps = static_cast<double>(FFpsFrames) * 1e6 / static_cast<double>(now - FFpsSince);
      FFpsSince = now;
      FFpsFrames = 0;
    }
    char text[32];
    const int n = std::snprintf(text, sizeof text, " %6.1f fps ", FFps);
    XDrawImageString(FDpy, FWin, FGc, 8, 20, text, n);
    XFlush(FDpy);
  }

  Display* FDpy;
  Window FWin;
  const TOptions& FOptions;
  GC FGc;
  TX11Image FImage;
  TMemoryScene FScene;
  TLogoAnimation FAnimation;
  int32_t FW = 0, FH = 0;
  int64_t FNextTick = 0;
  bool FHeld = false;
  int64_t FFpsSince = 0, FFpsFrames = 0;
  double FFps = 0;
};

int Run(const TOptions& O, const sigset_t& WaitMask) {
  Display* dpy = XOpenDisplay(O.DisplayName.empty() ? nullptr : O.DisplayName.c_str());
  if (!dpy) return Fail("cannot open display '" + std::string(XDisplayName(O.DisplayName.c_str())) + "'");
  struct TCloser {
    Display* D;
    ~TCloser() { XCloseDisplay(D); }
  } closer{dpy};

  const int screen = DefaultScreen(dpy);
  Window win = 0;
  bool own = false;
  Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  if (O.Target == TTarget::OwnWindow) {
    XSetWindowAttributes a{};
    a.background_pixel = BlackPixel(dpy, screen);
    a.event_mask = StructureNotifyMask | ExposureMask | KeyPressMask;
    win = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, static_cast<unsigned>(O.OwnW),
                        static_cast<unsigned>(O.OwnH), 0, CopyFromParent, InputOutput, CopyFromParent,
                        CWBackPixel | CWEventMask, &a);
    XStoreName(dpy, win, TESSAREN_PRODUCT_NAME);
    // The instance and class names that window managers and the daemon's
    // settings tool know the program by.
    char resName[] = "tessaren", resClass[] = "Tessaren";
    XClassHint classHint{resName, resClass};
    XSetClassHint(dpy, win, &classHint);
    XSetWMProtocols(dpy, win, &deleteWindow, 1);
    XMapWindow(dpy, win);
    own = true;
  } else {
    win = O.Target == TTarget::Root ? RootWindow(dpy, screen) : O.WindowId;
  }

  XWindowAttributes attr{};
  {
    TX11ErrorTrap trap(dpy);
    const Status got = XGetWindowAttributes(dpy, win, &attr);
    if (!got || trap.Error() != 0) {
      char id[32];
      std::snprintf(id, sizeof id, "0x%lx", win);
      return Fail(std::string("no window ") + id);
    }
    if (!own) XSelectInput(dpy, win, attr.your_event_mask | StructureNotifyMask | ExposureMask);
  }
  if (attr.c_class != InputOutput) return Fail("the window cannot be drawn into (InputOnly)");
  TMemoryFormat format;
  std::string error;
  if (!X11VisualFormat(dpy, attr.visual, attr.depth, format, error)) return Fail(error);

  RenderUnitStartup();
  ComponentPackStartup();
  TX11Saver saver(dpy, win, attr, format, O);

  // Its own window is drawn once it shows; other windows show already.
  bool started = false;
  int32_t w = attr.width, h = attr.height;
  auto start = [&]() {
    if (!saver.Start(w, h, error)) return false;
    started = true;
    return true;
  };
  if (!own && !start()) return Fail(error);

  const int fd = ConnectionNumber(dpy);
  while (!GStop) {
    bool resized = false, exposed = false;
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      switch (e.type) {
        case ConfigureNotify:
          if (e.xconfigure.window == win && (e.xconfigure.width != w || e.xconfigure.height != h)) {
            w = e.xconfigure.width, h = e.xconfigure.height;
            resized = true;
          }
          break;
        case Expose:
          if (e.xexpose.window == win && e.xexpose.count == 0) exposed = true;
          break;
        case DestroyNotify:
          if (e.xdestroywindow.window == win) return 0;
          break;
        case ClientMessage:
          // The window manager's close.
          if (own && e.xclient.window == win && e.xclient.message_type == protocols && e.xclient.format == 32 &&
              static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow)
            return 0;
          break;
        case KeyPress:
          // Keys reach only its own window (the daemon owns the others'):
          // q and Escape end it, as they end a hack in a window of its own.
          if (own && e.xkey.window == win) {
            char text[8];
            KeySym key = NoSymbol;
            const int n = XLookupString(&e.xkey, text, sizeof text, &key, nullptr);
            if (key == XK_Escape || key == XK_q || key == XK_Q || (n == 1 && (text[0] == 'q' || text[0] == 'Q')))
              return 0;
          }
          break;
        default:
          break;
      }
    }
    if (resized || (own && !started && exposed)) {
      if (!start()) return Fail(error);
    } else if (exposed && started) {
      saver.Repaint();
    }
    int64_t wait = started ? saver.Tick() : -1;
    // With a frame due or events queued it does not wait, but still looks
    // for a signal: the zero wait takes one that is pending.
    if (wait != 0 && XPending(dpy) > 0) wait = 0;
    pollfd p{fd, POLLIN, 0};
    timespec timeout{static_cast<time_t>(wait / 1000000), static_cast<long>((wait % 1000000) * 1000)};
    if (ppoll(&p, 1, wait < 0 ? nullptr : &timeout, &WaitMask) < 0) {
      if (errno == EINTR) continue;
      return Fail("lost the display");
    }
    if (p.revents & (POLLERR | POLLHUP)) return Fail("lost the display");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions o;
  std::string error;
  bool help = false, version = false;
  if (!ParseArguments(argc, argv, o, error, help, version)) {
    std::fprintf(stderr, "tessaren: %s\n%s", error.c_str(), Usage.c_str());
    return 2;
  }
  if (help) {
    std::fputs(Usage.c_str(), stdout);
    return 0;
  }
  if (version) {
    std::puts("tessaren (" TESSAREN_PRODUCT_NAME ") " TESSAREN_VERSION);
    return 0;
  }
  // SIGTERM and SIGINT are caught only while the loop waits (see GStop).
  sigset_t stops, waitMask;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_BLOCK, &stops, &waitMask);
  sigdelset(&waitMask, SIGTERM);
  sigdelset(&waitMask, SIGINT);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  const int code = Run(o, waitMask);
  // One that came while it started or ended is taken now.
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  if (const int number = GStop; number != 0) {
    // The image and the display are let go: now end as the signal ends a
    // program, so that the daemon (or the shell) sees that it was the signal.
    std::fflush(nullptr);
    signal(number, SIG_DFL);
    raise(number);
  }
  return code;
}
