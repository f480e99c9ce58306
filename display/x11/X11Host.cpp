#include "display/x11/X11Host.h"

#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>

#include "display/HostClock.h"
#include "display/HostFrames.h"
#include "display/HostOptions.h"
#include "display/HostRun.h"
#include "display/x11/X11Display.h"
#include "platform/OptionTable.h"
#include "surfaces/DirtyRegions.h"

namespace {

enum class TTarget { OwnWindow, Root, WindowId };

struct TX11Options : THostOptions {
  TTarget Target = TTarget::OwnWindow;
  bool TargetGiven = false;
  Window WindowId = 0;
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
std::optional<int> ReadArguments(int argc, char** argv, const THostProgram& Program, TX11Options& O) {
  TOptionTable table = HostOptionTable(Program,
                                       "XSCREENSAVER_WINDOW in the environment names the window to draw into.\n"
                                       "Options may also begin with two dashes (--window).\n");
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
      .Or()
      .Value({"-window-id"}, "ID", "draw into the window ID (decimal or 0x hex)",
             [&, target](std::string_view V, std::string& Error) {
               if (!ParseWindowId(V, O.WindowId)) {
                 Error = "bad window id '" + std::string(V) + "'";
                 return false;
               }
               target(TTarget::WindowId);
               return true;
             })
      .Or();
  AddAnimationRows(table, "-", Program, O);
  table
      .Flag({"-shm"},
            "put frames through shared memory where the server offers it\n"
            "(the default)",
            [&] { O.Shm = true; })
      .Flag({"-no-shm"}, "put frames with XPutImage, not through shared memory", [&] { O.Shm = false; })
      .Or()
      .Value({"-geometry"}, "WxH", "size of its own window (default 800x600)",
             [&](std::string_view V, std::string& Error) {
               if (ParseSize(V, O.OwnW, O.OwnH, 16384)) return true;
               Error = "bad geometry '" + std::string(V) + "': WIDTHxHEIGHT, each 1 to 16384";
               return false;
             });
  AddStopAfterRow(table, "-", "WINDOW", O);
  table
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

// The rate of the frames put on the window, written over its top left
// corner.
void DrawFps(Display* Dpy, Window Win, GC Gc, double Rate) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, " %6.1f fps ", Rate);
  XDrawImageString(Dpy, Win, Gc, 8, 20, text, n);
  XFlush(Dpy);
}

// The animation over one window: the image it draws into, the frame clock
// and the overlay.
class TWindowFrames {
 public:
  TWindowFrames(Display* Dpy, Window Win, const XWindowAttributes& Attr, std::unique_ptr<THostAnimation> Animation,
                const TX11Options& Options)
      : FDpy(Dpy), FWin(Win), FOptions(Options), FImage(Dpy, Attr.visual, Attr.depth, Options.Shm),
        FAnimation(std::move(Animation)), FPacer(Options.DelayUs) {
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
    FPacer.Restart(HostNowUs());
    FImage.Put(FWin, FGc, TRect{0, 0, FW, FH});
    return true;
  }

  void Repaint() { Present(TRect{0, 0, FW, FH}); }

  // Runs the frame that is due; the time in microseconds until the next
  // one, or -1 when none is (held).
  int64_t Tick() {
    if (FHeld) return -1;
    const int64_t now = HostNowUs();
    if (const int64_t wait = FPacer.Wait(now); wait > 0) return wait;
    TRect changed{};
    const int64_t delay = FAnimation->Step(FImage.Bits(), FImage.Pitch(), changed);
    if (!RectEmpty(changed)) Present(changed);
    FPacer.Stepped(now, delay);
    if (FOptions.HoldsAt(FAnimation->Frames())) {
      FHeld = true;
      // The line says the frame is on the screen: a put without shared
      // memory may still be on its way to the server until a round trip.
      XSync(FDpy, False);
      char where[32];
      std::snprintf(where, sizeof where, "0x%lx", FWin);
      WriteHeldLine(FAnimation->Frames(), where, FW, FH);
      return -1;
    }
    return FPacer.Wait(HostNowUs());
  }

 private:
  void Present(const TRect& R) {
    FImage.Put(FWin, FGc, R);
    if (FOptions.Fps) {
      FFps.Frame(HostNowUs());
      DrawFps(FDpy, FWin, FGc, FFps.Rate());
    }
  }

  Display* FDpy;
  Window FWin;
  const TX11Options& FOptions;
  GC FGc;
  TX11Image FImage;
  std::unique_ptr<THostAnimation> FAnimation;
  THostPacer FPacer;
  THostFpsRate FFps;
  int32_t FW = 0, FH = 0;
  bool FHeld = false;
};

int Run(const THostProgram& Program, const TX11Options& O) {
  auto fail = [&](const std::string& Message) { return HostFail(Program, Message); };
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
  TX11Options o;
  if (const std::optional<int> status = ReadArguments(argc, argv, Program, o)) return *status;
  // Xlib's round trips (XSync, the replies of XGetWindowAttributes, the
  // opening of the display) wait for the server inside the library, and a
  // stopped server would hold them for ever: the signals end the saver at
  // once. Nothing is lost by ending there: the shared segment is marked for
  // removal as soon as it is made and goes with the server's attachment, and
  // the server frees the window, its GC and the attachment when the
  // connection closes.
  THostSignals signals(THostSignals::TMode::AtOnce);
  return RunHostGuarded(Program, [&] { return Run(Program, o); });
}
