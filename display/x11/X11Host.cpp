#include "display/x11/X11Host.h"

#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <new>
#include <optional>
#include <string_view>

#include "display/HostClock.h"
#include "display/x11/X11Display.h"
#include "platform/OptionTable.h"
#include "surfaces/DirtyRegions.h"

namespace {

enum class TTarget { OwnWindow, Root, WindowId };

struct TOptions {
  TTarget Target = TTarget::OwnWindow;
  bool TargetGiven = false;
  Window WindowId = 0;
  bool Fps = false;
  std::optional<uint64_t> Seed;
  // The animation's own delay when absent.
  std::optional<int64_t> DelayUs;
  bool Shm = true;
  int32_t OwnW = 800, OwnH = 600;
  int64_t StopAfter = 0;
  std::string DisplayName;
};

// A window id as the daemon and xwininfo write it: decimal or 0x hex.
bool ParseWindowId(std::string_view Text, Window& Id) {
  unsigned long v = 0;
  const bool ok = Text.starts_with("0x") || Text.starts_with("0X") ? ParseNumber(Text.substr(2), v, 16)
                                                                   : ParseNumber(Text, v);
  if (!ok || v == 0 || v > 0x1FFFFFFFul) return false;  // X ids have 29 bits
  Id = v;
  return true;
}

// The command line into O: nothing when it is to run, else the exit status
// once the help, the version or the error has been written.
std::optional<int> ReadArguments(int argc, char** argv, const THostProgram& Program, TOptions& O) {
  const std::string name = Program.Name, pad(name.size(), ' ');
  TOptionTable table(
      name,
      "usage: " + name + " [-window | -root | -window-id ID] [-fps] [-seed S] [-delay USEC]\n" +
          "       " + pad + " [-shm | -no-shm] [-geometry WxH] [-stop-after N] [-display NAME]\n" +
          "       " + pad + " [-help] [-version]\n",
      "XSCREENSAVER_WINDOW in the environment names the window to draw into.\n"
      "Options may also begin with two dashes (--window).\n",
      {.EitherDash = true});
  auto target = [&](TTarget T) {
    O.Target = T;
    O.TargetGiven = true;
  };
  table
      .Flag({"-window"},
            "draw into a window of its own (the default); q, Escape\n"
            "or closing the window end it",
            [=] { target(TTarget::OwnWindow); })
      .Flag({"-root"}, "draw on the root window (or XSCREENSAVER_WINDOW)", [=] { target(TTarget::Root); })
      .Value({"-window-id"}, "ID", "draw into the window ID (decimal or 0x hex)",
             [&, target](std::string_view V, std::string& Error) {
               if (!ParseWindowId(V, O.WindowId)) {
                 Error = "bad window id '" + std::string(V) + "'";
                 return false;
               }
               target(TTarget::WindowId);
               return true;
             })
      .Flag({"-fps"}, "show the frames per second", [&] { O.Fps = true; })
      .Number({"-seed"}, "S", "seed of the place generator (default: the clock)", O.Seed, uint64_t{0},
              std::numeric_limits<uint64_t>::max(), "seed")
      .Number({"-delay"}, "USEC",
              "time from one frame to the next (default " + std::to_string(Program.FrameIntervalUs) + ")", O.DelayUs,
              int64_t{0}, int64_t{10000000}, "delay", "0 to 10000000 microseconds")
      .Flag({"-shm"},
            "put frames through shared memory where the server offers it\n"
            "(the default)",
            [&] { O.Shm = true; })
      .Flag({"-no-shm"}, "put frames with XPutImage, not through shared memory", [&] { O.Shm = false; })
      .Value({"-geometry"}, "WxH", "size of its own window (default 800x600)",
             [&](std::string_view V, std::string& Error) {
               if (ParseSize(V, O.OwnW, O.OwnH, 16384)) return true;
               Error = "bad geometry '" + std::string(V) + "': WIDTHxHEIGHT, each 1 to 16384";
               return false;
             })
      .Number({"-stop-after"}, "N",
              "hold after N frames (again after each resize) and print\n"
              "'held FRAME WINDOW WIDTHxHEIGHT' on standard output",
              O.StopAfter, int64_t{1}, std::numeric_limits<int64_t>::max(), "frame count")
      .Value({"-display"}, "NAME", "the X display to draw on (default: DISPLAY)",
             [&](std::string_view V, std::string&) {
               O.DisplayName = std::string(V);
               return true;
             })
      .Help({"-help", "-h"})
      .Version({"-version"}, Program.VersionLine)
      // The daemon names its window in the environment; an explicit -window
      // or -window-id wins over it.
      .Check([&](std::string& Error) {
        const char* env = std::getenv("XSCREENSAVER_WINDOW");
        if (!env || !*env || (O.TargetGiven && O.Target != TTarget::Root)) return true;
        if (!ParseWindowId(env, O.WindowId)) {
          Error = "bad window id in XSCREENSAVER_WINDOW: '" + std::string(env) + "'";
          return false;
        }
        O.Target = TTarget::WindowId;
        return true;
      });
  return table.Read(argc, argv);
}

// SIGTERM and SIGINT end the saver at once, wherever it is: Xlib's round
// trips (XSync, the replies of XGetWindowAttributes, the opening of the
// display) wait for the server inside the library, where no flag of ours is
// looked at, and a stopped server would hold them for ever. Nothing is lost
// by ending there: the shared segment is marked for removal as soon as it
// is made and goes with the server's attachment, and the server frees the
// window, its GC and the attachment when the connection closes. Only
// async-signal-safe calls here.
void OnSignal(int Number) {
  signal(Number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, Number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(Number);
}

// The rate of the frames put on the window, written over its top left
// corner.
class TFpsOverlay {
 public:
  void Draw(Display* Dpy, Window Win, GC Gc) {
    const int64_t now = HostNowUs();
    ++FFrames;
    if (now - FSince >= 1000000) {
      FRate = static_cast<double>(FFrames) * 1e6 / static_cast<double>(now - FSince);
      FSince = now;
      FFrames = 0;
    }
    char text[32];
    const int n = std::snprintf(text, sizeof text, " %6.1f fps ", FRate);
    XDrawImageString(Dpy, Win, Gc, 8, 20, text, n);
    XFlush(Dpy);
  }

 private:
  int64_t FSince = 0, FFrames = 0;
  double FRate = 0;
};

// The animation over one window: the image it draws into, the frame clock
// and the overlay.
class TWindowFrames {
 public:
  TWindowFrames(Display* Dpy, Window Win, const XWindowAttributes& Attr, std::unique_ptr<THostAnimation> Animation,
                const TOptions& Options)
      : FDpy(Dpy), FWin(Win), FOptions(Options), FImage(Dpy, Attr.visual, Attr.depth, Options.Shm),
        FAnimation(std::move(Animation)) {
    FGc = XCreateGC(FDpy, FWin, 0, nullptr);
    XSetForeground(FDpy, FGc, WhitePixel(FDpy, DefaultScreen(FDpy)));
    XSetBackground(FDpy, FGc, BlackPixel(FDpy, DefaultScreen(FDpy)));
  }
  ~TWindowFrames() {
    // The animation draws into the image: it goes first.
    FAnimation.reset();
    FImage.Release();
    XFreeGC(FDpy, FGc);
  }
  TWindowFrames(const TWindowFrames&) = delete;
  TWindowFrames& operator=(const TWindowFrames&) = delete;

  // The animation from its start at the window's size, as the display
  // control's initialization starts it.
  bool Start(int32_t W, int32_t H, std::string& Error) {
    if (!FImage.Make(W, H, Error)) return false;
    FW = W, FH = H;
    FAnimation->Start(W, H, FImage.Bits(), FImage.Pitch());
    FHeld = false;
    FNextFrame = HostNowUs();
    FImage.Put(FWin, FGc, TRect{0, 0, FW, FH});
    return true;
  }

  void Repaint() { Present(TRect{0, 0, FW, FH}); }

  // Runs the frame that is due; the time in microseconds until the next
  // one, or -1 when none is (held).
  int64_t Tick() {
    if (FHeld) return -1;
    const int64_t now = HostNowUs();
    if (now < FNextFrame) return FNextFrame - now;
    TRect changed{};
    const int64_t delay = FAnimation->Step(FImage.Bits(), FImage.Pitch(), changed);
    if (!RectEmpty(changed)) Present(changed);
    // One step per frame however late it comes: a late frame moves the
    // clock on.
    FNextFrame = std::max(FNextFrame + FOptions.DelayUs.value_or(delay), now);
    if (FOptions.StopAfter > 0 && FAnimation->Frames() >= FOptions.StopAfter) {
      FHeld = true;
      // The line says the frame is on the screen: a put without shared
      // memory may still be on its way to the server until a round trip.
      XSync(FDpy, False);
      std::printf("held %lld 0x%lx %dx%d\n", static_cast<long long>(FAnimation->Frames()), FWin, FW, FH);
      std::fflush(stdout);
      return -1;
    }
    return std::max<int64_t>(FNextFrame - HostNowUs(), 0);
  }

 private:
  void Present(const TRect& R) {
    FImage.Put(FWin, FGc, R);
    if (FOptions.Fps) FFps.Draw(FDpy, FWin, FGc);
  }

  Display* FDpy;
  Window FWin;
  const TOptions& FOptions;
  GC FGc;
  TX11Image FImage;
  std::unique_ptr<THostAnimation> FAnimation;
  TFpsOverlay FFps;
  int32_t FW = 0, FH = 0;
  int64_t FNextFrame = 0;
  bool FHeld = false;
};

int Fail(const THostProgram& Program, const std::string& Message) {
  std::fprintf(stderr, "%s: %s\n", Program.Name.c_str(), Message.c_str());
  return 1;
}

int Run(const THostProgram& Program, const TOptions& O) {
  auto fail = [&](const std::string& Message) { return Fail(Program, Message); };
  Display* dpy = XOpenDisplay(O.DisplayName.empty() ? nullptr : O.DisplayName.c_str());
  if (!dpy) return fail("cannot open display '" + std::string(XDisplayName(O.DisplayName.c_str())) + "'");
  // An error of a request (a foreign window destroyed while a frame goes to
  // it) is recorded, not the end of the program that Xlib's default handler
  // makes of it; also those that the last round trips of the close bring.
  TX11ErrorWatch errors(dpy);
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
    XStoreName(dpy, win, Program.Title.c_str());
    // The instance and class names that window managers and the daemon's
    // settings tool know the program by.
    std::string resName = Program.Name, resClass = Program.Class;
    XClassHint classHint{resName.data(), resClass.data()};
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
      return fail(std::string("no window ") + id);
    }
    if (!own) XSelectInput(dpy, win, attr.your_event_mask | StructureNotifyMask | ExposureMask);
  }
  if (attr.c_class != InputOutput) return fail("the window cannot be drawn into (InputOnly)");
  TMemoryFormat format;
  std::string error;
  if (!X11VisualFormat(dpy, attr.visual, attr.depth, format, error)) return fail(error);

  TWindowFrames frames(dpy, win, attr, Program.Make(format, O.Seed ? *O.Seed : HostClockSeed()), O);

  // Its own window is drawn once it shows; other windows show already.
  bool started = false;
  int32_t w = attr.width, h = attr.height;
  auto start = [&]() {
    if (!frames.Start(w, h, error)) return false;
    started = true;
    return true;
  };
  if (!own && !start()) return fail(error);

  const int fd = ConnectionNumber(dpy);
  // The window was destroyed under the saver (BadWindow or BadDrawable on
  // it): the quiet end that its DestroyNotify gives; any other error ends the
  // run with its description.
  auto failed = [&](int& Code) {
    TX11Failure f;
    if (!errors.Take(f)) return false;
    if (f.Resource == win && (f.Code == BadWindow || f.Code == BadDrawable)) {
      Code = 0;
    } else {
      char text[160] = {};
      XGetErrorText(dpy, f.Code, text, sizeof text);
      Code = fail("X error " + std::string(text) + " (request " + std::to_string(f.Request) + "." +
                  std::to_string(f.Minor) + ")");
    }
    return true;
  };
  int code = 0;
  while (true) {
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
      if (!start()) return failed(code) ? code : fail(error);
    } else if (exposed && started) {
      frames.Repaint();
    }
    int64_t wait = started ? frames.Tick() : -1;
    if (failed(code)) return code;
    // With a frame due or events queued it does not wait, but still looks
    // for a signal: the zero wait takes one that is pending.
    if (wait != 0 && XPending(dpy) > 0) wait = 0;
    pollfd p{fd, POLLIN, 0};
    timespec timeout{static_cast<time_t>(wait / 1000000), static_cast<long>((wait % 1000000) * 1000)};
    if (ppoll(&p, 1, wait < 0 ? nullptr : &timeout, nullptr) < 0) {
      if (errno == EINTR) continue;
      return fail("lost the display");
    }
    if (p.revents & (POLLERR | POLLHUP)) return fail("lost the display");
  }
}

}  // namespace

int RunX11Host(int argc, char** argv, const THostProgram& Program) {
  TOptions o;
  if (const std::optional<int> status = ReadArguments(argc, argv, Program, o)) return *status;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // A caller that blocked them would keep the saver from ending.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  try {
    return Run(Program, o);
  } catch (const std::bad_alloc&) {
    // The image and the display are let go on the way here.
    return Fail(Program, "not enough memory");
  }
}
