/*
 * Turns X errors into values that callers can read, matches a window's visual to a pixel format,
 * and holds the window-sized image that frames are put through. Xlib has one error handler per
 * process, so the trap and the watch each record into globals and put the previous handler back
 * when they end; they must therefore end in the reverse order of their making. An image is made
 * through shared memory first, with a trap around the attach to learn whether the server took it,
 * and falls back to ordinary memory. Put and Release then follow whichever way succeeded.
 */
#include "display/x11/X11Display.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <csignal>
#include <cstdlib>
#include <optional>

#include "platform/CheckedSize.h"

namespace {

// Xlib's error handler is process-wide; the trap that is set records here.
int GTrappedError = 0;

int TrapError(Display*, XErrorEvent* Event) {
  if (GTrappedError == 0) GTrappedError = Event->error_code;
  return 0;
}

// Meaningful only while GWatchedAny is true; Take clears the flag and leaves the old record
// behind.
TX11Failure GWatched;
bool GWatchedAny = false;

int WatchError(Display*, XErrorEvent* Event) {
  // Later errors are dropped until Take empties the slot, so a follow-on error cannot hide the
  // first one.
  if (!GWatchedAny) {
    GWatched = TX11Failure{Event->error_code, Event->request_code, Event->minor_code, Event->resourceid};
    GWatchedAny = true;
  }
  return 0;
}

// Whether the mask is eight adjacent bits at any position: 0xFF0000 shifts down to 0xFF and
// passes, 0xF800 ends as 0x1F and fails. Zero is turned away first because the shift loop would
// never end on it.
bool EightBits(uint32_t Mask) {
  if (Mask == 0) return false;
  while ((Mask & 1) == 0) Mask >>= 1;
  return Mask == 0xFF;
}

}  // namespace

TX11ErrorTrap::TX11ErrorTrap(Display* Dpy) : FDpy(Dpy) {
  // Errors of requests sent earlier arrive during this round trip and still go to the previous
  // handler, not into the trap.
  XSync(FDpy, False);
  GTrappedError = 0;
  FPrevious = XSetErrorHandler(TrapError);
}

TX11ErrorTrap::~TX11ErrorTrap() {
  // Brings in the errors of the trapped stretch while TrapError is still set; without it they
  // would reach the previous handler later.
  XSync(FDpy, False);
  XSetErrorHandler(FPrevious);
}

int TX11ErrorTrap::Error() {
  XSync(FDpy, False);
  return GTrappedError;
}

TX11ErrorWatch::TX11ErrorWatch(Display*) {
  GWatchedAny = false;
  FPrevious = XSetErrorHandler(WatchError);
}

TX11ErrorWatch::~TX11ErrorWatch() { XSetErrorHandler(FPrevious); }

bool TX11ErrorWatch::Take(TX11Failure& Failure) {
  if (!GWatchedAny) return false;
  Failure = GWatched;
  GWatchedAny = false;
  return true;
}

// Format is written only on success, Error only on failure. The bits per pixel come from the
// server's list, since depth alone does not tell them: depth 24 may be stored in 24 or 32 bits.
// They stay 0 when the depth is not listed.
bool X11VisualFormat(Display* Dpy, Visual* AVisual, int Depth, TMemoryFormat& Format, std::string& Error) {
  int bpp = 0, count = 0;
  if (XPixmapFormatValues* formats = XListPixmapFormats(Dpy, &count)) {
    for (int i = 0; i < count; ++i)
      if (formats[i].depth == Depth) bpp = formats[i].bits_per_pixel;
    XFree(formats);
  }
  const auto r = static_cast<uint32_t>(AVisual->red_mask), g = static_cast<uint32_t>(AVisual->green_mask),
             b = static_cast<uint32_t>(AVisual->blue_mask);
  const bool trueColor = AVisual->c_class == TrueColor;
  TMemoryFormat f;
  if (trueColor && (Depth == 24 || Depth == 32) && (bpp == 24 || bpp == 32) && EightBits(r) && EightBits(g) &&
      EightBits(b)) {
    f.BitCount = bpp;
    f.RBitMask = r, f.GBitMask = g, f.BBitMask = b;
  } else if (trueColor && Depth == 16 && bpp == 16 && r == 0xF800 && g == 0x07E0 && b == 0x001F) {
    f = TMemoryFormat::RGB565();
  } else {
    // In the order of X's visual class numbers, StaticGray 0 to DirectColor 5, so the class is the
    // index.
    static const char* const classes[] = {"StaticGray", "GrayScale", "StaticColor",
                                          "PseudoColor", "TrueColor", "DirectColor"};
    const int c = AVisual->c_class;
    Error = "the window's visual (depth " + std::to_string(Depth) + ", " + std::to_string(bpp) +
            " bits per pixel, " + (c >= 0 && c < 6 ? classes[c] : "unknown class") +
            ") is not supported: 24- or 32-bit TrueColor or 16-bit TrueColor 5-6-5 only";
    return false;
  }
  Format = f;
  return true;
}

// On false no image is held, and Make goes on to the ordinary one.
bool TX11Image::MakeShared(int32_t W, int32_t H) {
  if (!FAllowShm || !XShmQueryExtension(FDpy)) return false;
  // Shared memory holds the server's byte order; the surfaces are little-endian.
  if (ImageByteOrder(FDpy) != LSBFirst) return false;
  FShm = XShmSegmentInfo{};
  XImage* image = XShmCreateImage(FDpy, FVisual, static_cast<unsigned>(FDepth), ZPixmap, nullptr, &FShm,
                                  static_cast<unsigned>(W), static_cast<unsigned>(H));
  if (!image) return false;
  const std::optional<size_t> bytes = CheckedProduct<size_t>(static_cast<size_t>(image->bytes_per_line), H);
  if (image->bytes_per_line <= 0 || !bytes) {
    XDestroyImage(image);
    return false;
  }
  // Marked for removal as soon as it is attached here (Linux lets the server
  // attach a segment so marked): it goes when the server and this process
  // have both let it go, however this process ends, also by a signal in the
  // round trip below. No signal comes between the making and the mark.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  FShm.shmid = shmget(IPC_PRIVATE, *bytes, IPC_CREAT | 0600);
  if (FShm.shmid >= 0) {
    FShm.shmaddr = static_cast<char*>(shmat(FShm.shmid, nullptr, 0));
    shmctl(FShm.shmid, IPC_RMID, nullptr);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (FShm.shmid < 0) {
    XDestroyImage(image);
    return false;
  }
  bool attached = false;
  if (FShm.shmaddr != reinterpret_cast<char*>(-1)) {
    image->data = FShm.shmaddr;
    FShm.readOnly = False;
    TX11ErrorTrap trap(FDpy);
    // XShmAttach only queues the request; a refusal, as from a server on another machine, shows up
    // in the round trip of Error.
    attached = XShmAttach(FDpy, &FShm) && trap.Error() == 0;
  }
  if (!attached) {
    if (FShm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(FShm.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    FShm = XShmSegmentInfo{};
    return false;
  }
  FImage = image;
  FShared = true;
  return true;
}

bool TX11Image::Make(int32_t W, int32_t H, std::string& Error) {
  // The old image goes first, so after a failure there is none, and Bits and Pitch must not be
  // called.
  Release();
  if (W <= 0 || H <= 0) {
    Error = "the window has no area";
    return false;
  }
  // Pitch and size within what the surfaces carry (a 32-bit pitch).
  if (!PixelMemorySize(W, H, 32)) {
    Error = "an image of " + std::to_string(W) + "x" + std::to_string(H) + " is too large";
    return false;
  }
  if (MakeShared(W, H)) return true;
  FImage = XCreateImage(FDpy, FVisual, static_cast<unsigned>(FDepth), ZPixmap, 0, nullptr, static_cast<unsigned>(W),
                        static_cast<unsigned>(H), 32, 0);
  if (!FImage) {
    Error = "cannot make an image of " + std::to_string(W) + "x" + std::to_string(H);
    return false;
  }
  // The surfaces are little-endian; Xlib converts for the server.
  FImage->byte_order = LSBFirst;
  const std::optional<size_t> bytes =
      FImage->bytes_per_line > 0 ? CheckedProduct<size_t>(static_cast<size_t>(FImage->bytes_per_line), H)
                                 : std::nullopt;
  // XDestroyImage releases the pixels with free, so they must come from the malloc family.
  FImage->data = bytes ? static_cast<char*>(std::calloc(*bytes, 1)) : nullptr;
  if (!FImage->data) {
    Release();
    Error = "out of memory for an image of " + std::to_string(W) + "x" + std::to_string(H);
    return false;
  }
  return true;
}

void TX11Image::Release() {
  if (!FImage) return;
  if (FShared) {
    // The server lets go first, confirmed by the round trip, before the memory is unmapped here.
    XShmDetach(FDpy, &FShm);
    XSync(FDpy, False);
    FImage->data = nullptr;
    XDestroyImage(FImage);
    shmdt(FShm.shmaddr);
    FShm = XShmSegmentInfo{};
    FShared = false;
  } else {
    XDestroyImage(FImage);  // frees the pixels too
  }
  FImage = nullptr;
}

// Right and Bottom are exclusive: Left 10 and Right 30 put 20 columns. An empty rectangle sends
// nothing.
void TX11Image::Put(Drawable Window, GC Gc, const TRect& Rect) {
  if (!FImage || Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return;
  const auto w = static_cast<unsigned>(Rect.Right - Rect.Left), h = static_cast<unsigned>(Rect.Bottom - Rect.Top);
  if (FShared) {
    XShmPutImage(FDpy, Window, Gc, FImage, Rect.Left, Rect.Top, Rect.Left, Rect.Top, w, h, False);
    // The server reads the pixels while it handles the request: after the
    // round trip the next frame may be drawn.
    XSync(FDpy, False);
  } else {
    // XPutImage copies the pixels into the request, so a flush is enough before the image is drawn
    // into again.
    XPutImage(FDpy, Window, Gc, FImage, Rect.Left, Rect.Top, Rect.Left, Rect.Top, w, h);
    XFlush(FDpy);
  }
}
