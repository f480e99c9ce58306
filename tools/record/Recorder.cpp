// tessaren-record: runs the logo animation over a memory surface and writes
// its frames as PNG files and the run as an animated GIF.
//
//   tessaren-record [--size WxH] [--depth 32|24|16|8] [--frames N | --cycle]
//                   [--seed S] [--every K] OUTDIR
//   tessaren-record --help | --version
//
// The places come from the animation's generator seeded with --seed, so the
// same arguments give the same files, byte for byte, on every run and with
// either render backend.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <new>
#include <string>
#include <string_view>

#include "app/MemoryScene.h"
#include "app/Version.h"
#include "platform/OptionTable.h"
#include "render/DXRenderDraw.h"
#include "render/RenderDump.h"
#include "tools/record/FrameFiles.h"

namespace {

// Fade-out, fade-in and spin of one place.
constexpr int64_t CycleFrames = TLogoAnimation::CycleFrames;
constexpr int64_t MaxFrames = 99999;  // frame-NNNNN.png
constexpr int32_t MaxSide = 16384;
constexpr int32_t TickMs = TLogoAnimation::FrameInterval;

struct TRecordOptions {
  int32_t W = 1024, H = 768;
  int32_t Depth = 32;
  int64_t Frames = CycleFrames;
  uint64_t Seed = 1;
  int64_t Every = 1;
  std::string OutDir;
};

// The command line into O: nothing when it is to record, else the exit
// status once the help, the version or the error has been written.
std::optional<int> ReadArguments(int argc, char** argv, TRecordOptions& O) {
  bool haveFrames = false, haveCycle = false;
  TOptionTable table("tessaren-record",
                     "usage: tessaren-record [--size WxH] [--depth 32|24|16|8] [--frames N | --cycle]\n"
                     "                       [--seed S] [--every K] [--] OUTDIR\n"
                     "       tessaren-record --help | --version\n",
                     "Writes OUTDIR/frame-NNNNN.png and OUTDIR/tessaren.gif.\n", {.InlineValues = true});
  table
      .Value({"--size"}, "WxH", "surface size, 1 to 16384 each (default 1024x768)",
             [&](std::string_view V, std::string& Error) {
               if (ParseSize(V, O.W, O.H, MaxSide)) return true;
               Error = "bad size '" + std::string(V) + "': WIDTHxHEIGHT, each 1 to 16384";
               return false;
             })
      .Value({"--depth"}, "D", "bits per pixel: 32, 24, 16 (5-6-5) or 8 (palette) (default 32)",
             [&](std::string_view V, std::string& Error) {
               if (ParseNumber(V, O.Depth) && (O.Depth == 32 || O.Depth == 24 || O.Depth == 16 || O.Depth == 8))
                 return true;
               Error = "bad depth '" + std::string(V) + "': 32, 24, 16 or 8";
               return false;
             })
      .Value({"--frames"}, "N", "record N frames, 1 to 99999",
             [&](std::string_view V, std::string& Error) {
               haveFrames = true;
               if (ParseNumber(V, O.Frames) && O.Frames >= 1 && O.Frames <= MaxFrames) return true;
               Error = "bad frame count '" + std::string(V) + "': 1 to 99999";
               return false;
             })
      .Flag({"--cycle"}, "record one whole cycle, " + std::to_string(CycleFrames) + " frames (the default)",
            [&] {
              O.Frames = CycleFrames;
              haveCycle = true;
            })
      .Number({"--seed"}, "S", "seed of the place generator, 0 to 2^64-1 (default 1)", O.Seed, uint64_t{0},
              std::numeric_limits<uint64_t>::max(), "seed", "0 to 18446744073709551615")
      .Number({"--every"}, "K", "write every K-th frame (K, 2K, ...), 1 to the frame count (default 1)", O.Every, int64_t{1}, MaxFrames,
              "step", "1 to 99999")
      .Help({"--help", "-h"})
      .Version({"--version", "-version"}, "tessaren-record (" TESSAREN_PRODUCT_NAME ") " TESSAREN_VERSION)
      .Operands([&](std::string_view A, std::string& Error) {
        if (O.OutDir.empty()) {
          O.OutDir = std::string(A);
          return true;
        }
        Error = "one output directory only ('" + O.OutDir + "', '" + std::string(A) + "')";
        return false;
      })
      .Check([&](std::string& Error) {
        if (!(haveFrames && haveCycle)) return true;
        Error = "--frames and --cycle exclude each other";
        return false;
      })
      .Check([&](std::string& Error) {
        if (!O.OutDir.empty()) return true;
        Error = "no output directory";
        return false;
      })
      .Check([&](std::string& Error) {
        // Every K-th frame counts from the first: frames K, 2K, ... are written.
        if (O.Every <= O.Frames) return true;
        Error = "--every " + std::to_string(O.Every) + " is more than the " + std::to_string(O.Frames) +
                " frames recorded: no frame would be written";
        return false;
      });
  return table.Read(argc, argv);
}

TMemoryFormat FormatOf(int32_t Depth) {
  switch (Depth) {
    case 24: return TMemoryFormat::RGB24();
    case 16: return TMemoryFormat::RGB565();
    case 8: return TMemoryFormat::Indexed8();
    default: return TMemoryFormat::RGB32();
  }
}

// The directory exists (made here when its parent does), is this run's
// alone while Lock stays open, and takes files. Two runs into one folder
// would write the same names: the second is refused instead, so that no run
// renames another's files into place or reports them as its own.
bool PrepareDirectory(const std::string& Dir, TFolderLock& Lock, std::string& Error) {
  if (mkdir(Dir.c_str(), 0777) != 0 && errno != EEXIST) {
    Error = "cannot make output directory '" + Dir + "': " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (stat(Dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Error = "output '" + Dir + "' is not a directory";
    return false;
  }
  if (!Lock.Take(Dir, Error)) return false;
  // A file made and dropped the way the frames are made.
  TPendingFile probe(Dir + "/.tessaren-record-probe");
  const int fd = probe.Create(Error);
  if (fd < 0) {
    // The reason, without the probe's name.
    Error = "cannot write into '" + Dir + "': " + Error.substr(Error.rfind(": ") + 2);
    return false;
  }
  close(fd);
  return true;
}

// A bar on the terminal, redrawn when it moves.
class TProgress {
 public:
  TProgress(int64_t Total) : FTotal(Total), FOn(isatty(STDERR_FILENO) == 1) {}
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;
  void Step(int64_t Done) {
    if (!FOn) return;
    const int32_t cells = static_cast<int32_t>(Done * 40 / FTotal);
    const int32_t percent = static_cast<int32_t>(Done * 100 / FTotal);
    if (percent == FLast) return;
    FLast = percent;
    char bar[41];
    for (int32_t i = 0; i < 40; ++i) bar[i] = i < cells ? '#' : '.';
    bar[40] = 0;
    std::fprintf(stderr, "\r[%s] %3d%%  %lld/%lld frames", bar, percent, static_cast<long long>(Done),
                 static_cast<long long>(FTotal));
    if (Done == FTotal) std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  // A run that ends early ends the bar's line before its message (also when
  // an exception ends it).
  void Abort() {
    if (FOn && FLast >= 0 && FLast < 100) std::fputc('\n', stderr);
    FLast = 100;
  }
  ~TProgress() { Abort(); }

 private:
  int64_t FTotal;
  bool FOn;
  int32_t FLast = -1;
};

int Fail(const std::string& Message) {
  std::fprintf(stderr, "tessaren-record: %s\n", Message.c_str());
  return 1;
}

// The recording itself: 0, or 1 after a message. Whatever is left pending
// when it returns or throws is removed on the way out.
int Record(const TRecordOptions& O) {
  std::string error;
  TFolderLock lock;
  if (!PrepareDirectory(O.OutDir, lock, error)) return Fail(error);

  RenderDumpRoutinesOnRequest();
  const TPictureGraphic logo = BuiltInLogo();
  if (logo.Empty()) return Fail("the built-in logo cannot be read");

  TMemoryScene scene(FormatOf(O.Depth), logo);
  scene.MakeSurfaces(O.W, O.H);
  TLogoAnimation animation(scene);
  animation.Initialize(O.Seed);

  TGifWriter gif;
  if (!gif.Open(O.OutDir + "/tessaren.gif", O.W, O.H, error)) return Fail(error);
  TProgress progress(O.Frames);
  const int64_t delayCs = O.Every * TickMs / 10;
  char name[32];
  for (int64_t frame = 1; frame <= O.Frames; ++frame) {
    animation.NextFrame();
    if (frame % O.Every == 0) {
      std::snprintf(name, sizeof name, "/frame-%05lld.png", static_cast<long long>(frame));
      if (!WritePng(O.OutDir + name, scene.Back(), error) || !gif.AddFrame(scene.Back(), delayCs, error)) {
        progress.Abort();
        return Fail(error);
      }
    }
    progress.Step(frame);
  }
  if (!gif.Close(error)) return Fail(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TRecordOptions o;
  if (const std::optional<int> status = ReadArguments(argc, argv, o)) return *status;
  // Past a file-size limit a write fails (EFBIG) and takes the error path,
  // instead of the signal ending the program with a half file.
  signal(SIGXFSZ, SIG_IGN);
  CleanUpPendingFilesOnSignals(isatty(STDERR_FILENO) == 1);
  try {
    return Record(o);
  } catch (const std::bad_alloc&) {
    return Fail("not enough memory for a " + std::to_string(o.W) + "x" + std::to_string(o.H) + " recording at " +
                std::to_string(o.Depth) + " bits per pixel");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
