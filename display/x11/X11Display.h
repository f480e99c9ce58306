// The X11 face of the display pack: the pixel format of a window's visual,
// and an image of the window's size that frames are drawn into and put on
// the window, through the MIT shared-memory extension where the server
// offers it and through plain XPutImage otherwise. Native only; nothing
// portable includes it.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <string>

#include "platform/Types.h"
#include "surfaces/MemorySurface.h"

// Catches the X errors of a stretch of requests (which the default handler
// would end the program on). Requests are synchronised before it is read.
class TX11ErrorTrap {
 public:
  explicit TX11ErrorTrap(Display* Dpy);
  ~TX11ErrorTrap();
  TX11ErrorTrap(const TX11ErrorTrap&) = delete;
  TX11ErrorTrap& operator=(const TX11ErrorTrap&) = delete;
  // The first error's code since the trap was set, after a round trip; 0 for none.
  int Error();

 private:
  Display* FDpy;
  int (*FPrevious)(Display*, XErrorEvent*);
};

// An X error as the watch recorded it.
struct TX11Failure {
  int Code = 0;
  int Request = 0, Minor = 0;  // the failed request's major and minor opcode
  unsigned long Resource = 0;  // the resource it named
};

// Records the first X error of a stretch of requests instead of ending the
// program, as Xlib's default handler would; the caller looks with Take
// between frames. A trap set meanwhile takes the errors of its own stretch.
class TX11ErrorWatch {
 public:
  explicit TX11ErrorWatch(Display* Dpy);
  ~TX11ErrorWatch();
  TX11ErrorWatch(const TX11ErrorWatch&) = delete;
  TX11ErrorWatch& operator=(const TX11ErrorWatch&) = delete;
  // The first error recorded since the last Take (without a round trip:
  // errors of requests still on their way come later); false for none.
  bool Take(TX11Failure& Failure);

 private:
  int (*FPrevious)(Display*, XErrorEvent*);
};

// The memory format of images in the visual: 24- and 32-bit TrueColor with
// 8-bit channels, 16-bit TrueColor 5-6-5. False with a message otherwise.
bool X11VisualFormat(Display* Dpy, Visual* AVisual, int Depth, TMemoryFormat& Format, std::string& Error);

// One image of a window's size in the window's visual.
class TX11Image {
 public:
  TX11Image(Display* Dpy, Visual* AVisual, int Depth, bool AllowShm)
      : FDpy(Dpy), FVisual(AVisual), FDepth(Depth), FAllowShm(AllowShm) {}
  ~TX11Image() { Release(); }
  TX11Image(const TX11Image&) = delete;
  TX11Image& operator=(const TX11Image&) = delete;

  // A new image of W x H (the old one released); shared memory first.
  bool Make(int32_t W, int32_t H, std::string& Error);
  void Release();

  uint8_t* Bits() const { return reinterpret_cast<uint8_t*>(FImage->data); }
  int32_t Pitch() const { return FImage->bytes_per_line; }
  bool Shared() const { return FShared; }
  // Puts the rectangle of the image at the same place of the window; the
  // image may be drawn into again when this returns.
  void Put(Drawable Window, GC Gc, const TRect& Rect);

 private:
  bool MakeShared(int32_t W, int32_t H);

  Display* FDpy;
  Visual* FVisual;
  int FDepth;
  bool FAllowShm;
  XImage* FImage = nullptr;
  XShmSegmentInfo FShm{};
  bool FShared = false;
};
