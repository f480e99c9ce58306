/*
 * Stores memory surfaces as PNG stills and as the frames of an animated GIF. Both writers fill a
 * ".part" file beside the target through TPendingFile, and the file gets its real name by a rename
 * only after encoding and closing have succeeded. The names of unfinished files stand in a fixed
 * table shared with the signal handler, which deletes them before it ends the program. A GIF is
 * written by Open, then AddFrame for each picture, then Close; any other ending drops the file.
 * TFolderLock separately keeps two recordings out of one folder.
 */
#include "tools/record/FrameFiles.h"

#include <gif_lib.h>
#include <png.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/posix/Signals.h"
#include "render/DXRender.h"
#include "tools/record/PngErrors.h"

namespace {

// One channel of a raw pixel, widened to 8 bits by repeating its bits.
struct TChannel {
  // Low is the shift that brings the channel down to bit 0 and Bits its width. Both stay 0 for an
  // empty mask, which Widen answers with 0.
  uint32_t Mask = 0, Low = 0, Bits = 0;
  explicit TChannel(uint32_t AMask) : Mask(AMask) {
    if (Mask == 0) return;
    Low = LowestBit(Mask);
    Bits = CountBits(Mask >> Low);
  }
  uint32_t Widen(uint32_t Raw) const {
    if (Bits == 0) return 0;
    const uint32_t v = (Raw & Mask) >> Low;
    // Channels wider than 8 bits keep their top eight.
    if (Bits >= 8) return v >> (Bits - 8);
    uint32_t out = 0;
    // Lays copies of the value side by side from the top bit down until 8 bits are filled, so full
    // intensity becomes 255 and not 248. Five bits holding 22 use shifts 3 and -2: 176 | 5 = 181.
    for (int32_t shift = 8 - static_cast<int32_t>(Bits); shift > -static_cast<int32_t>(Bits);
         shift -= static_cast<int32_t>(Bits))
      out |= shift >= 0 ? v << shift : v >> -shift;
    return out & 255;
  }
};

std::string ErrnoText() { return std::strerror(errno); }

// The frame as 8-bit RGB rows. Run on every frame of a recording, so the
// channel layout is worked out once and the rows are read in place.
void SurfaceRows(const TMemorySurface& S, std::vector<uint8_t>& RGB) {
  const int32_t w = S.Width(), h = S.Height();
  const TMemoryFormat& f = S.Format();
  // The caller's buffer keeps its capacity, so frames of one size allocate only at first.
  RGB.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  uint8_t* p = RGB.data();
  // The slow way, pixel by pixel, for palettes and for depths that the loop below cannot read as
  // two, three or four whole bytes.
  if (f.PaletteIndexed || (f.BitCount != 16 && f.BitCount != 24 && f.BitCount != 32)) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t c = RawPixelRGB(f, S.RawPixel(x, y));
        *p++ = static_cast<uint8_t>(c >> 16);
        *p++ = static_cast<uint8_t>(c >> 8);
        *p++ = static_cast<uint8_t>(c);
      }
    return;
  }
  const TChannel r(f.RBitMask), g(f.GBitMask), b(f.BBitMask);
  const int32_t bytes = f.BitCount / 8;
  for (int32_t y = 0; y < h; ++y) {
    // Rows are found by the pitch, not by width times bytes, since a surface row may be longer
    // than its pixels.
    const uint8_t* q = S.Bits() + static_cast<ptrdiff_t>(y) * S.Pitch();
    for (int32_t x = 0; x < w; ++x, q += bytes) {
      uint32_t raw = static_cast<uint32_t>(q[0]) | static_cast<uint32_t>(q[1]) << 8;
      if (bytes >= 3) raw |= static_cast<uint32_t>(q[2]) << 16;
      if (bytes == 4) raw |= static_cast<uint32_t>(q[3]) << 24;
      *p++ = static_cast<uint8_t>(r.Widen(raw));
      *p++ = static_cast<uint8_t>(g.Widen(raw));
      *p++ = static_cast<uint8_t>(b.Widen(raw));
    }
  }
}

// Everything EncodePng needs, by plain pointers: WritePng owns the objects and must keep them
// alive during the call.
struct TPngJob {
  FILE* File;
  const TMemorySurface* Surface;
  const std::vector<png_bytep>* Rows;
  const std::vector<png_color>* Palette;
  TPngErrors Errors;
};

// Kept free of objects with destructors: the error path jumps out of libpng.
bool EncodePng(TPngJob& Job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &Job.Errors, PngErrorJump, PngWarningIgnored);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // An error inside libpng comes back here as a second return of setjmp, and this branch frees
  // whatever was created. Both pointers are set before setjmp and left unchanged until the final
  // destroy, so their values are still valid after the jump.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, Job.File);
  png_set_compression_level(png, 6);
  // Frames are mostly flat black: the cheap filters do as well as the
  // adaptive choice, and much faster on large frames.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_UP);
  const TMemoryFormat& f = Job.Surface->Format();
  const auto w = static_cast<png_uint_32>(Job.Surface->Width()), h = static_cast<png_uint_32>(Job.Surface->Height());
  if (f.PaletteIndexed) {
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The rows then hold one palette index per pixel; in the other branch they hold three bytes.
    // WritePng makes the same choice from the same flag, and the two must agree.
    png_set_PLTE(png, info, Job.Palette->data(), static_cast<int>(Job.Palette->size()));
  } else {
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The bits the surface really has per channel (5-6-5 at 16 bits).
    png_color_8 sig{};
    sig.red = static_cast<png_byte>(std::min<uint32_t>(8, CountBits(f.RBitMask)));
    sig.green = static_cast<png_byte>(std::min<uint32_t>(8, CountBits(f.GBitMask)));
    sig.blue = static_cast<png_byte>(std::min<uint32_t>(8, CountBits(f.BBitMask)));
    // Left out when all three channels have 8 bits, as there is nothing to tell a reader.
    if (sig.red < 8 || sig.green < 8 || sig.blue < 8) png_set_sBIT(png, info, &sig);
  }
  png_set_rows(png, info, const_cast<png_bytepp>(Job.Rows->data()));
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// Gives 0xRRGGBB. A palette entry loses its top byte, and only the low 8 bits of Raw choose the
// entry.
uint32_t RawPixelRGB(const TMemoryFormat& Format, uint32_t Raw) {
  if (Format.PaletteIndexed) return Format.Palette[Raw & 255] & 0xFFFFFF;
  return TChannel(Format.RBitMask).Widen(Raw) << 16 | TChannel(Format.GBitMask).Widen(Raw) << 8 |
         TChannel(Format.BBitMask).Widen(Raw);
}

// ---- pending files and the signals that stop the program -------------------
//
// The handler may run between any two instructions, so it reads nothing but
// this fixed list: an entry's path is written before the entry is marked
// used, and entries change only while the handled signals are blocked.
namespace {

constexpr int PendingSlots = 8;  // a frame and the GIF are pending at once

// The path is a fixed array, so the handler can use it without touching the heap or a string
// object that is being changed.
struct TPendingSlot {
  std::atomic<bool> Used{false};
  char Path[PATH_MAX];
};
TPendingSlot Pending[PendingSlots];
// An atomic built on a lock could hang the handler, if the interrupted code held that lock.
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t MessageAfterNewline = 0;

// The handled signals held back while the list changes, as a scope.
class TSignalsHeld {
 public:
  // Keeps the mask it finds and puts that back at the end, so signals that were already blocked
  // stay blocked. A signal arriving meanwhile is delivered after the scope.
  TSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : HandledSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &FOld);
  }
  ~TSignalsHeld() { pthread_sigmask(SIG_SETMASK, &FOld, nullptr); }
  TSignalsHeld(const TSignalsHeld&) = delete;
  TSignalsHeld& operator=(const TSignalsHeld&) = delete;

 private:
  sigset_t FOld;
};

// Uses write directly because stdio must not be called in a signal handler. Goes on after a
// partial write and gives up on an error.
void Say(const char* Text) {
  size_t n = std::strlen(Text);
  while (n > 0) {
    const ssize_t w = write(STDERR_FILENO, Text, n);
    if (w <= 0) return;
    Text += w, n -= static_cast<size_t>(w);
  }
}

// Only async-signal-safe calls from here on.
void StopBySignal(int Number) {
  const int saved = errno;
  bool removed = false;
  // The acquire load pairs with the release store in Create: a slot seen as used has its whole
  // path in place.
  for (TPendingSlot& slot : Pending)
    if (slot.Used.load(std::memory_order_acquire)) {
      unlink(slot.Path);
      slot.Used.store(false, std::memory_order_relaxed);
      removed = true;
    }
  if (MessageAfterNewline) Say("\n");
  Say(Number == SIGINT ? "tessaren-record: interrupted (SIGINT)"
      : Number == SIGTERM ? "tessaren-record: terminated (SIGTERM)"
                          : "tessaren-record: hung up (SIGHUP)");
  Say(removed ? "; the unfinished files are removed\n" : "\n");
  // Ends by the same signal, so that the caller sees how the program ended.
  EndBySignal(Number);
  errno = saved;
}

}  // namespace

void CleanUpPendingFilesOnSignals(bool OnTerminal) {
  // Set before the handler is installed, so the handler finds the right value from its first run.
  MessageAfterNewline = OnTerminal ? 1 : 0;
  struct sigaction sa {};
  sa.sa_handler = StopBySignal;
  sigemptyset(&sa.sa_mask);
  // Holds back the other handled signals while the handler runs, so it is not interrupted by
  // itself under another number.
  for (int s : HandledSignals) sigaddset(&sa.sa_mask, s);
  for (int s : HandledSignals) {
    struct sigaction old {};
    // A signal ignored at start (nohup, a background job) stays ignored.
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &sa, nullptr);
  }
}

// The temporary name is in the target's own folder, which keeps the rename in Commit within one
// file system.
TPendingFile::TPendingFile(const std::string& Path) : FPath(Path), FTemp(Path + ".part") {}

TPendingFile::~TPendingFile() {
  // A negative slot means that nothing was created or that Commit has succeeded; there is then no
  // file to remove.
  if (FSlot < 0) return;
  TSignalsHeld held;
  unlink(FTemp.c_str());
  Pending[FSlot].Used.store(false, std::memory_order_relaxed);
}

// Returns a descriptor that the caller must close, or -1 with Error set. The object itself looks
// after only the name and the table slot.
int TPendingFile::Create(std::string& Error) {
  if (FSlot >= 0) {
    Error = FPath + ": created twice";
    return -1;
  }
  // Equal length is refused too, because the slot must also hold the closing zero.
  if (FTemp.size() >= PATH_MAX) {
    Error = FPath + ": " + std::strerror(ENAMETOOLONG);
    return -1;
  }
  TSignalsHeld held;
  int slot = 0;
  while (slot < PendingSlots && Pending[slot].Used.load(std::memory_order_relaxed)) ++slot;
  if (slot == PendingSlots) {
    Error = FPath + ": too many files open at once";
    return -1;
  }
  // Listed before it exists, so that no moment has the file but not the entry.
  std::memcpy(Pending[slot].Path, FTemp.c_str(), FTemp.size() + 1);
  Pending[slot].Used.store(true, std::memory_order_release);
  // Clears a leftover of an earlier run; having none is normal, so the result is not checked.
  // O_EXCL then insists on a new file and does not follow a link at that name, and the umask
  // settles the permissions.
  unlink(FTemp.c_str());
  const int fd = open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Whatever stands there now is not ours to remove.
    Error = FTemp + ": " + ErrnoText();
    Pending[slot].Used.store(false, std::memory_order_relaxed);
    return -1;
  }
  // Set only on success: from here the destructor removes the file, whereas after a failed open it
  // leaves the name alone.
  FSlot = slot;
  return fd;
}

bool TPendingFile::Commit(std::string& Error) {
  if (FSlot < 0) {
    Error = FPath + ": not written";
    return false;
  }
  TSignalsHeld held;
  // The rename replaces an existing target in one step, so readers see the old file or the new
  // one. The caller must have closed its stream before. On failure the slot is kept, and the
  // destructor still removes the temporary file.
  if (std::rename(FTemp.c_str(), FPath.c_str()) != 0) {
    Error = FPath + ": " + ErrnoText();
    return false;
  }
  Pending[FSlot].Used.store(false, std::memory_order_relaxed);
  FSlot = -1;
  return true;
}

TFolderLock::~TFolderLock() {
  // Closing the descriptor releases the lock, so the folder stays locked as long as this object
  // lives.
  if (FFd >= 0) close(FFd);
}

bool TFolderLock::Take(const std::string& Dir, std::string& Error) {
  FFd = open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (FFd < 0) {
    Error = "cannot open output directory '" + Dir + "': " + ErrnoText();
    return false;
  }
  // Does not wait: when another holder has the lock, the call fails at once with EWOULDBLOCK,
  // which gets its own message.
  if (flock(FFd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    Error = held ? "another tessaren-record is writing into '" + Dir + "'; one recording at a time per folder"
                 : "cannot lock output directory '" + Dir + "': " + ErrnoText();
    close(FFd);
    FFd = -1;
    return false;
  }
  return true;
}

bool WritePng(const std::string& Path, const TMemorySurface& Surface, std::string& Error) {
  const TMemoryFormat& f = Surface.Format();
  std::vector<uint8_t> pixels;
  std::vector<png_color> palette;
  // A palette surface keeps its indices and palette, one byte per pixel; other formats become RGB.
  if (f.PaletteIndexed) {
    pixels.resize(static_cast<size_t>(Surface.Width()) * static_cast<size_t>(Surface.Height()));
    for (int32_t y = 0; y < Surface.Height(); ++y)
      for (int32_t x = 0; x < Surface.Width(); ++x)
        pixels[static_cast<size_t>(y) * static_cast<size_t>(Surface.Width()) + static_cast<size_t>(x)] =
            static_cast<uint8_t>(Surface.RawPixel(x, y));
    for (uint32_t c : f.Palette)
      palette.push_back(png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                  static_cast<png_byte>(c)});
  } else {
    SurfaceRows(Surface, pixels);
  }
  const size_t rowBytes = static_cast<size_t>(Surface.Width()) * (f.PaletteIndexed ? 1 : 3);
  std::vector<png_bytep> rows(static_cast<size_t>(Surface.Height()));
  // The row pointers lead into pixels, which must not be resized until encoding is over.
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = pixels.data() + y * rowBytes;

  // From here each early return deletes the temporary file through this object's destructor.
  TPendingFile pending(Path);
  const int fd = pending.Create(Error);
  if (fd < 0) return false;
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    Error = Path + ": " + ErrnoText();
    // Without a stream nobody else closes the descriptor; once fdopen succeeds, fclose does it.
    close(fd);
    return false;
  }
  TPngJob job{file, &Surface, &rows, &palette, {}};
  // Cleared so that a value found afterwards does not stem from an earlier call.
  errno = 0;
  const bool encoded = EncodePng(job);
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  // Taken before fclose, which could overwrite the reason of an earlier failure. The stream is
  // closed in every case, before Commit renames the file.
  const int savedErrno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!encoded || !flushed || !closed) {
    errno = savedErrno;
    // The message of libpng comes first, with the system's reason added if there is one; without a
    // message the system's reason stands alone.
    Error = Path + ": " + (job.Errors.Message[0] ? std::string(job.Errors.Message) + (errno ? " (" + ErrnoText() + ")" : "")
                                          : ErrnoText());
    return false;
  }
  return pending.Commit(Error);
}

struct TGifWriter::TState {
  std::unique_ptr<TPendingFile> Pending;
  std::string Path;
  // Not null only while the library has the file open; Close and Abandon rely on this to close it
  // just once.
  GifFileType* Gif = nullptr;
  int32_t W = 0, H = 0;
  std::vector<uint8_t> Previous, Current;  // 8-bit RGB of the last frame and this one
  bool HavePrevious = false;
};

TGifWriter::TGifWriter() : F(std::make_unique<TState>()) {}
TGifWriter::~TGifWriter() { Abandon(); }

static std::string GifErrorText(int Code) {
  const char* s = GifErrorString(Code);
  // The library returns null for a code it does not know, and a string must not be built from
  // null.
  return s ? s : "GIF error";
}

bool TGifWriter::Open(const std::string& Path, int32_t Width, int32_t Height, std::string& Error) {
  // Drops an unfinished GIF and forgets its last frame, so the first frame of the new file is
  // stored whole.
  Abandon();
  F->Pending = std::make_unique<TPendingFile>(Path);
  F->Path = Path;
  // Made here rather than by the library, which would follow a link at the
  // name and make the file readable by its owner only.
  const int fd = F->Pending->Create(Error);
  if (fd < 0) {
    F->Pending.reset();
    return false;
  }
  int code = 0;
  F->Gif = EGifOpenFileHandle(fd, &code);
  if (!F->Gif) {
    // The library did not take over the descriptor, so it is closed here; after success it is
    // closed together with the GIF.
    close(fd);
    Error = Path + ": " + GifErrorText(code);
    F->Pending.reset();
    return false;
  }
  F->W = Width;
  F->H = Height;
  // The extensions below need GIF89a. This has to come before the screen description, which writes
  // the version into the file.
  EGifSetGifVersion(F->Gif, true);
  // No global colour table: each image brings its own from AddFrame.
  bool ok = EGifPutScreenDesc(F->Gif, Width, Height, 8, 0, nullptr) == GIF_OK;
  // Loops for ever.
  static const GifByteType netscape[] = "NETSCAPE2.0";
  static const GifByteType loop[] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(F->Gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(F->Gif, 11, netscape) == GIF_OK && EGifPutExtensionBlock(F->Gif, 3, loop) == GIF_OK &&
       EGifPutExtensionTrailer(F->Gif) == GIF_OK;
  if (!ok) {
    // Read before Abandon, which frees the structure holding the code.
    Error = Path + ": " + GifErrorText(F->Gif->Error);
    Abandon();
  }
  return ok;
}

// Needs an open GIF and a surface of the size given to Open, since the pixels are addressed with
// that width and height.
bool TGifWriter::AddFrame(const TMemorySurface& Surface, int64_t DelayCs, std::string& Error) {
  const int32_t w = F->W, h = F->H;
  errno = 0;
  SurfaceRows(Surface, F->Current);
  // The box that differs from the previous frame (all of the first one).
  int32_t left = 0, top = 0, right = w, bottom = h;
  if (F->HavePrevious) {
    // Starts as an inside-out box that any changed row opens up. It stays that way when no row
    // differs, which the test after the loop recognises.
    left = w, top = h, right = 0, bottom = 0;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* a = F->Current.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 3;
      const uint8_t* b = F->Previous.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 3;
      // Also protects the two searches below: they have no bounds check and end only because this
      // row holds a differing pixel.
      if (std::memcmp(a, b, static_cast<size_t>(w) * 3) == 0) continue;
      int32_t l = 0, r = w;
      while (std::memcmp(a + l * 3, b + l * 3, 3) == 0) ++l;
      while (std::memcmp(a + (r - 1) * 3, b + (r - 1) * 3, 3) == 0) --r;
      // Right and bottom are exclusive. Changes at x 10 to 12 in row 5 and at x 4 in row 9 give
      // left 4, right 13, top 5, bottom 10: a box of 9 x 5.
      left = std::min(left, l), right = std::max(right, r), top = std::min(top, y), bottom = y + 1;
    }
    // Nothing changed: one unchanged pixel carries the delay.
    if (right <= left) left = 0, top = 0, right = 1, bottom = 1;
  }
  const int32_t bw = right - left, bh = bottom - top;
  const size_t n = static_cast<size_t>(bw) * static_cast<size_t>(bh);
  std::vector<GifByteType> red(n), green(n), blue(n), index(n);
  for (int32_t y = 0; y < bh; ++y)
    for (int32_t x = 0; x < bw; ++x) {
      const uint8_t* p = F->Current.data() + (static_cast<size_t>(top + y) * static_cast<size_t>(w) +
                                              static_cast<size_t>(left + x)) * 3;
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(bw) + static_cast<size_t>(x);
      red[i] = p[0], green[i] = p[1], blue[i] = p[2];
    }
  // The most colours allowed; the quantizer may lower it. The table is zero-filled and passed on
  // with all 256 entries, as a colour map's size must be a power of two.
  int mapSize = 256;
  GifColorType colors[256] = {};
  bool ok = GifQuantizeBuffer(static_cast<unsigned>(bw), static_cast<unsigned>(bh), &mapSize, red.data(), green.data(),
                              blue.data(), index.data(), colors) == GIF_OK;
  ColorMapObject* map = ok ? GifMakeMapObject(256, colors) : nullptr;
  // The first piece of the stand carries the picture; each further piece is
  // its top left pixel again, unchanged, so that the whole stand is kept.
  int64_t rest = std::max<int64_t>(DelayCs, 0);
  bool first = true;
  do {
    // A stand longer than one image can carry is split: two and a half times MaxDelayCs makes
    // three images, two with the full delay and one with half. The loop runs once even for a delay
    // of zero, so the picture is not lost.
    const int64_t piece = std::min(rest, MaxDelayCs);
    rest -= piece;
    GraphicsControlBlock gcb{};
    // Leaves the picture standing when the next image comes. The changed boxes depend on it, as
    // they store nothing for the pixels around them.
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = static_cast<int>(piece);
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    const int32_t pw = first ? bw : 1, ph = first ? bh : 1;
    ok = ok && map && EGifPutExtension(F->Gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
         EGifPutImageDesc(F->Gif, left, top, pw, ph, false, map) == GIF_OK;
    for (int32_t y = 0; ok && y < ph; ++y)
      ok = EGifPutLine(F->Gif, index.data() + static_cast<size_t>(y) * static_cast<size_t>(bw), pw) == GIF_OK;
    first = false;
  } while (ok && rest > 0);
  if (map) GifFreeMapObject(map);
  if (!ok) {
    // A zero code means that the library noted no error on the file, which leaves the quantizer or
    // the colour map as the cause.
    Error = F->Path + ": " + (F->Gif->Error ? GifErrorText(F->Gif->Error) : "cannot quantize the frame") +
            (errno ? " (" + ErrnoText() + ")" : "");
    return false;
  }
  // Keeps the exact colours, not the quantized ones, so the next comparison finds only real
  // changes. Swapping saves a copy and hands the old buffer to the next frame.
  F->Previous.swap(F->Current);
  F->HavePrevious = true;
  return true;
}

// Returns false and leaves Error untouched when no GIF is open.
bool TGifWriter::Close(std::string& Error) {
  if (!F->Gif) return false;
  int code = 0;
  const bool ok = EGifCloseFile(F->Gif, &code) == GIF_OK;
  // Cleared after success and failure alike, so that a later Abandon does not close it again.
  F->Gif = nullptr;
  if (!ok) {
    Error = F->Path + ": " + (code == E_GIF_ERR_WRITE_FAILED || code == E_GIF_ERR_CLOSE_FAILED ? ErrnoText()
                                                                                          : GifErrorText(code));
    F->Pending.reset();
    return false;
  }
  // Only now does the file get its real name, since closing wrote the end of the GIF. If the
  // rename fails, the reset below removes the temporary file.
  const bool committed = F->Pending->Commit(Error);
  F->Pending.reset();
  return committed;
}

// Can be called in any state and repeatedly. The library closes the file first; dropping Pending
// then deletes the uncommitted file and frees its slot.
void TGifWriter::Abandon() {
  if (F->Gif) {
    int code = 0;
    EGifCloseFile(F->Gif, &code);
    F->Gif = nullptr;
  }
  F->Pending.reset();
  F->HavePrevious = false;
}
