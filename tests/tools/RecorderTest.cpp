// tessaren-record as a program: its frames are the animation's frames over
// the shared memory scene in every depth, the same bytes on every run and
// through either render backend, its GIF holds what it wrote, and bad
// arguments or a failing disk end it with a message and no half file.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/MemoryScene.h"
#include "tests/support/AddressSpaceSweep.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PngFile.h"
#include "tools/record/FrameFiles.h"

namespace fs = std::filesystem;

namespace {

const std::string Recorder = TESSAREN_RECORD;

// A fresh directory under the build tree, removed afterwards.
class TTempDir {
 public:
  TTempDir() {
    std::string t = (fs::path(TESSAREN_TEST_TMP) / "rec.XXXXXX").string();
    fs::create_directories(TESSAREN_TEST_TMP);
    Path = mkdtemp(t.data());
  }
  ~TTempDir() { fs::remove_all(Path); }
  std::string operator/(const std::string& Name) const { return (fs::path(Path) / Name).string(); }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Path;
};

std::string Contents(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

int Record(const std::vector<std::string>& Args, const TChildProcess::TOptions& Options = {},
           std::string* Errors = nullptr) {
  std::vector<std::string> argv{Recorder};
  argv.insert(argv.end(), Args.begin(), Args.end());
  return RunProgram(argv, Options, Errors);
}

TMemoryFormat FormatOf(int Depth) {
  switch (Depth) {
    case 24: return TMemoryFormat::RGB24();
    case 16: return TMemoryFormat::RGB565();
    case 8: return TMemoryFormat::Indexed8();
    default: return TMemoryFormat::RGB32();
  }
}

class RecorderDepth : public testing::TestWithParam<int> {};

// Through the whole cycle at a size where the logo is scaled (divisor 3) and
// turns past the surface's edges: every written frame is the frame of the
// same animation run here over the same scene, pixel for pixel, with the
// file's colour type and significant bits as the depth has them.
TEST_P(RecorderDepth, FramesAreTheAnimationsFrames) {
  const int depth = GetParam();
  TTempDir out;
  std::string errors;
  ASSERT_EQ(Record({"--size", "256x160", "--depth", std::to_string(depth), "--cycle", "--seed", "99", "--every",
                    "4", out.Path},
                   {}, &errors),
            0)
      << errors;

  const TMemoryFormat format = FormatOf(depth);
  TMemoryScene scene(format, BuiltInLogo());
  scene.MakeSurfaces(256, 160);
  TLogoAnimation animation(scene);
  animation.Initialize(99);
  int written = 0;
  for (int frame = 1; frame <= 425; ++frame) {
    animation.NextFrame();
    if (frame % 4 != 0) continue;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", frame);
    TPngFile png;
    std::string error;
    ASSERT_TRUE(ReadPng(out / name, png, error)) << error;
    ASSERT_EQ(png.Width, 256);
    ASSERT_EQ(png.Height, 160);
    ASSERT_EQ(png.Palette, depth == 8);
    if (depth == 16) {
      EXPECT_EQ(png.SigRed, 5);
      EXPECT_EQ(png.SigGreen, 6);
      EXPECT_EQ(png.SigBlue, 5);
    } else {
      EXPECT_EQ(png.SigRed, 0) << "no sBIT chunk at 8 bits per channel";
    }
    if (depth == 8) {
      ASSERT_EQ(png.Colors.size(), 256u);
    }
    const TMemorySurface& back = scene.Back();
    for (int32_t y = 0; y < 160; ++y)
      for (int32_t x = 0; x < 256; ++x) {
        const uint32_t raw = back.RawPixel(x, y);
        if (depth == 8) {
          ASSERT_EQ(png.Indexes[static_cast<size_t>(y) * 256 + static_cast<size_t>(x)], raw)
              << "frame " << frame << " at " << x << "," << y;
        }
        ASSERT_EQ(png.At(x, y), RawPixelRGB(format, raw)) << "frame " << frame << " at " << x << "," << y;
      }
    ++written;
  }
  EXPECT_EQ(written, 106);
  // Frame 100 is the fade-in at the second place, 200 the spin at angle 30:
  // both show the logo.
  TPngFile fade, spin;
  std::string error;
  ASSERT_TRUE(ReadPng(out / "frame-00100.png", fade, error));
  ASSERT_TRUE(ReadPng(out / "frame-00200.png", spin, error));
  EXPECT_NE(std::count(fade.Pixels.begin(), fade.Pixels.end(), 0u), 256 * 160);
  EXPECT_NE(std::count(spin.Pixels.begin(), spin.Pixels.end(), 0u), 256 * 160);

  std::vector<std::string> expected;
  for (int frame = 4; frame <= 425; frame += 4) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", frame);
    expected.push_back(name);
  }
  expected.push_back("tessaren.gif");
  EXPECT_EQ(out.Files(), expected) << "the written frames and the GIF, nothing else";

  // The GIF: the surface's size, one image per written frame, 4 ticks of
  // 30 ms each.
  int code = 0;
  GifFileType* gif = DGifOpenFileName((out / "tessaren.gif").c_str(), &code);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, 256);
  EXPECT_EQ(gif->SHeight, 160);
  EXPECT_EQ(gif->ImageCount, 106);
  GraphicsControlBlock gcb{};
  ASSERT_EQ(DGifSavedExtensionToGCB(gif, 0, &gcb), GIF_OK);
  EXPECT_EQ(gcb.DelayTime, 12);
  DGifCloseFile(gif, &code);
}

INSTANTIATE_TEST_SUITE_P(Depths, RecorderDepth, testing::Values(32, 24, 16, 8),
                         [](const testing::TestParamInfo<int>& i) { return "Depth" + std::to_string(i.param); });

// The same arguments give the same bytes: again, and through the evaluator.
TEST(Recorder, RecordingsAreByteIdenticalAcrossRunsAndBackends) {
  for (const char* depth : {"32", "16", "8"}) {
    SCOPED_TRACE(std::string("depth ") + depth);
    TTempDir a, b, c;
    const std::vector<std::string> args{"--size", "200x140", "--depth", depth, "--cycle", "--seed", "5"};
    auto with = [&](const TTempDir& d) {
      std::vector<std::string> v = args;
      v.push_back(d.Path);
      return v;
    };
    ASSERT_EQ(Record(with(a)), 0);
    ASSERT_EQ(Record(with(b)), 0);
    TChildProcess::TOptions evaluator;
    evaluator.Env.push_back("TESSAREN_RENDER_EVALUATOR=1");
    ASSERT_EQ(Record(with(c), evaluator), 0);
    const std::vector<std::string> files = a.Files();
    ASSERT_EQ(files.size(), 426u);
    ASSERT_EQ(b.Files(), files);
    ASSERT_EQ(c.Files(), files);
    for (const std::string& f : files) {
      const std::string bytes = Contents(a / f);
      ASSERT_EQ(Contents(b / f), bytes) << f << " differs between two runs";
      ASSERT_EQ(Contents(c / f), bytes) << f << " differs through the evaluator";
    }
  }
  // Another seed puts the logo elsewhere.
  TTempDir d, e;
  ASSERT_EQ(Record({"--size", "200x140", "--frames", "1", "--seed", "5", d.Path}), 0);
  ASSERT_EQ(Record({"--size", "200x140", "--frames", "1", "--seed", "6", e.Path}), 0);
  EXPECT_NE(Contents(d / "frame-00001.png"), Contents(e / "frame-00001.png"));
}

struct TBadCase {
  const char* Name;
  std::vector<std::string> Args;  // "OUT" stands for the output directory
  const char* Message;
};

void PrintTo(const TBadCase& c, std::ostream* os) { *os << c.Name; }

class RecorderRejects : public testing::TestWithParam<TBadCase> {};

TEST_P(RecorderRejects, WithAMessageAndNothingWritten) {
  const TBadCase& c = GetParam();
  TTempDir base;
  fs::create_directory(base / "out");
  std::ofstream(base / "file") << "x";
  std::vector<std::string> args;
  for (const std::string& a : c.Args) {
    if (a == "OUT") args.push_back(base / "out");
    else if (a == "FILE") args.push_back(base / "file");
    else if (a == "UNDERFILE") args.push_back(base / "file" + "/sub");
    else if (a == "NOPARENT") args.push_back(base / "missing/sub");
    else args.push_back(a);
  }
  std::string errors;
  const int code = Record(args, {}, &errors);
  EXPECT_NE(code, 0);
  EXPECT_NE(code, -1) << "ended by a signal";
  EXPECT_NE(errors.find(c.Message), std::string::npos) << errors;
  EXPECT_EQ(errors.rfind("tessaren-record: ", 0), 0u) << errors;
  std::vector<std::string> everything;
  for (const auto& e : fs::recursive_directory_iterator(base.Path)) everything.push_back(e.path().filename());
  std::sort(everything.begin(), everything.end());
  EXPECT_EQ(everything, (std::vector<std::string>{"file", "out"})) << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(
    BadArguments, RecorderRejects,
    testing::Values(
        TBadCase{"ZeroWidth", {"--size", "0x100", "OUT"}, "bad size '0x100'"},
        TBadCase{"ZeroHeight", {"--size", "100x0", "OUT"}, "bad size"},
        TBadCase{"NoHeight", {"--size", "100x", "OUT"}, "bad size"},
        TBadCase{"NotASize", {"--size", "large", "OUT"}, "bad size"},
        TBadCase{"NegativeSize", {"--size", "-5x5", "OUT"}, "bad size"},
        TBadCase{"SignedSize", {"--size", "+5x5", "OUT"}, "bad size"},
        TBadCase{"TooWide", {"--size", "16385x10", "OUT"}, "bad size"},
        TBadCase{"Overflowing", {"--size", "99999999999x10", "OUT"}, "bad size"},
        TBadCase{"TrailingText", {"--size=64x64px", "OUT"}, "bad size"},
        TBadCase{"Depth15", {"--depth", "15", "OUT"}, "bad depth '15'"},
        TBadCase{"DepthText", {"--depth", "deep", "OUT"}, "bad depth"},
        TBadCase{"ZeroFrames", {"--frames", "0", "OUT"}, "bad frame count '0'"},
        TBadCase{"NegativeFrames", {"--frames", "-3", "OUT"}, "bad frame count"},
        TBadCase{"TooManyFrames", {"--frames", "100000", "OUT"}, "bad frame count"},
        TBadCase{"FramesAndCycle", {"--frames", "5", "--cycle", "OUT"}, "exclude each other"},
        TBadCase{"ZeroStep", {"--every", "0", "OUT"}, "bad step"},
        TBadCase{"StepBeyondFrames", {"--frames", "3", "--every", "5", "OUT"},
                 "--every 5 is more than the 3 frames recorded: no frame would be written"},
        TBadCase{"StepBeyondCycle", {"--every", "426", "OUT"}, "more than the 425 frames"},
        TBadCase{"NegativeSeed", {"--seed", "-1", "OUT"}, "bad seed"},
        TBadCase{"MissingValue", {"OUT", "--seed"}, "--seed needs a value"},
        TBadCase{"UnknownOption", {"--colour", "OUT"}, "unknown option '--colour'"},
        TBadCase{"NoDirectory", {"--frames", "1"}, "no output directory"},
        TBadCase{"TwoDirectories", {"OUT", "OUT"}, "one output directory only"},
        TBadCase{"DirectoryIsAFile", {"--frames", "1", "FILE"}, "is not a directory"},
        TBadCase{"DirectoryUnderAFile", {"--frames", "1", "UNDERFILE"}, "cannot make output directory"},
        TBadCase{"ParentMissing", {"--frames", "1", "NOPARENT"}, "cannot make output directory"}),
    [](const testing::TestParamInfo<TBadCase>& i) { return std::string(i.param.Name); });

// Whatever stands in the folder other than the recording's own files: none
// may be a pending one, and every frame under its real name is whole.
void ExpectOnlyWholeFiles(const TTempDir& Out) {
  for (const std::string& f : Out.Files()) {
    EXPECT_EQ(f.find(".part"), std::string::npos) << f;
    if (f.ends_with(".png")) {
      TPngFile png;
      std::string error;
      EXPECT_TRUE(ReadPng(Out / f, png, error)) << f << ": " << error;
    }
  }
}

// A disk that fills up (a file-size limit as `ulimit -f` sets it, SIGXFSZ
// at its default action): the file being written is dropped, the run ends
// with a message, and whatever stands under a real name is complete.
TEST(Recorder, AFullDiskLeavesNoHalfFile) {
  for (long limit : {4000L, 60000L}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    TTempDir out;
    TChildProcess::TOptions o;
    o.FileSizeLimit = limit;
    std::string errors;
    const int code = Record({"--size", "640x480", "--frames", "60", out.Path}, o, &errors);
    EXPECT_EQ(code, 1) << "not ended by SIGXFSZ";
    EXPECT_NE(errors.find("File too large"), std::string::npos) << errors;
    ExpectOnlyWholeFiles(out);
    for (const std::string& f : out.Files()) EXPECT_NE(f, "tessaren.gif") << "the GIF is not complete";
    if (limit == 4000) {
      EXPECT_TRUE(out.Files().empty()) << "the first frame does not fit";
    }
  }
}

// A step as long as the run writes the run's last frame, and only that.
TEST(Recorder, AStepAsLongAsTheRunWritesOneFrame) {
  TTempDir out;
  ASSERT_EQ(Record({"--size", "64x48", "--frames", "5", "--every", "5", out.Path}), 0);
  EXPECT_EQ(out.Files(), (std::vector<std::string>{"frame-00005.png", "tessaren.gif"}));
  int code = 0;
  GifFileType* gif = DGifOpenFileName((out / "tessaren.gif").c_str(), &code);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->ImageCount, 1);
  DGifCloseFile(gif, &code);
}

// Frames that stand longer than a GIF frame can hold (65535 cs) are followed
// by frames that repeat them for the rest of their time, so the stand is
// kept whole instead of wrapping (30000 ticks of 30 ms once gave 24464 cs,
// 21846 ticks 2 cs).
TEST(Recorder, LongStandsAreSplitAcrossGifFrames) {
  struct TCase {
    int64_t Every;
    std::vector<int> Delays;
  };
  for (const TCase& c : {TCase{21845, {65535}}, TCase{21846, {65535, 3}}, TCase{30000, {65535, 24465}},
                         TCase{50000, {65535, 65535, 18930}}}) {
    SCOPED_TRACE("--every " + std::to_string(c.Every));
    TTempDir out;
    std::string errors;
    ASSERT_EQ(Record({"--size", "8x8", "--frames", std::to_string(c.Every), "--every", std::to_string(c.Every),
                      out.Path},
                     {}, &errors),
              0)
        << errors;
    int code = 0;
    GifFileType* gif = DGifOpenFileName((out / "tessaren.gif").c_str(), &code);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    std::vector<int> delays;
    for (int i = 0; i < gif->ImageCount; ++i) {
      GraphicsControlBlock gcb{};
      EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
      delays.push_back(gcb.DelayTime);
    }
    EXPECT_EQ(delays, c.Delays);
    // The frame itself first, then single pixels that change nothing.
    ASSERT_GE(gif->ImageCount, 1);
    EXPECT_EQ(gif->SavedImages[0].ImageDesc.Width, 8);
    for (int i = 1; i < gif->ImageCount; ++i) {
      EXPECT_EQ(gif->SavedImages[i].ImageDesc.Width, 1);
      EXPECT_EQ(gif->SavedImages[i].ImageDesc.Height, 1);
    }
    DGifCloseFile(gif, &code);
  }
}

// One recording at a time per folder: a second one into a folder that
// another holds is refused with a message and writes nothing, and the first
// goes on with only its own files.
TEST(Recorder, ASecondRecordingIntoTheSameFolderIsRefused) {
  TTempDir out;
  const std::vector<std::string> second{"--size", "32x20", "--frames", "3", "--seed", "2", out.Path};
  {
    // Held as a recording holds it.
    const int fd = open(out.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    std::string errors;
    EXPECT_EQ(Record(second, {}, &errors), 1);
    EXPECT_EQ(errors, "tessaren-record: another tessaren-record is writing into '" + out.Path +
                          "'; one recording at a time per folder\n");
    EXPECT_TRUE(out.Files().empty());
    close(fd);
  }
  // A running recording: long enough to be mid-run when the second comes,
  // stopped once the second has been refused.
  TChildProcess first({Recorder, "--size", "640x480", "--frames", "99999", "--seed", "1", out.Path}, {});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(out / "frame-00002.png") && std::chrono::steady_clock::now() < until) usleep(2000);
  ASSERT_TRUE(fs::exists(out / "frame-00002.png")) << first.Errors();
  std::string errors;
  EXPECT_EQ(Record(second, {}, &errors), 1);
  EXPECT_NE(errors.find("another tessaren-record is writing into"), std::string::npos) << errors;
  first.Signal(SIGTERM);
  ASSERT_TRUE(first.Wait(std::chrono::seconds(30)).has_value());
  // What stands is the first run's: its frames as a recording of seed 1 has them.
  TTempDir alone;
  ASSERT_EQ(Record({"--size", "640x480", "--frames", "2", "--seed", "1", alone.Path}), 0);
  EXPECT_EQ(Contents(out / "frame-00002.png"), Contents(alone / "frame-00002.png"));
}

// "--" ends the options: a folder whose name begins with a dash.
TEST(Recorder, TakesAFolderNamedLikeAnOptionAfterTwoDashes) {
  TTempDir base;
  const std::string cwd = fs::current_path().string();
  fs::current_path(base.Path);
  std::string errors;
  const int code = Record({"--size", "16x16", "--frames", "1", "--", "-x"}, {}, &errors);
  const int twice = Record({"--frames", "1", "--", "-x", "-y"}, {}, nullptr);
  fs::current_path(cwd);
  EXPECT_EQ(code, 0) << errors;
  EXPECT_TRUE(fs::exists(fs::path(base.Path) / "-x" / "frame-00001.png"));
  EXPECT_EQ(twice, 2) << "one output directory only";
}

// Stopped by a signal in the middle of a run over an earlier recording made
// with the same arguments: the pending frame and GIF go, the program says so
// and ends by that signal, and every file left is one of the earlier
// recording's, byte for byte (a frame written again is the same frame).
TEST(Recorder, AStopBySignalLeavesNoHalfFileAndTheEarlierRecordingWhole) {
  const std::vector<std::string> args{"--size", "640x480", "--cycle", "--seed", "3"};
  TTempDir earlier;
  std::vector<std::string> first = args;
  first.push_back(earlier.Path);
  ASSERT_EQ(Record(first), 0);
  const std::vector<std::string> files = earlier.Files();
  ASSERT_EQ(files.size(), 426u);

  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    TTempDir out;
    for (const std::string& f : files) fs::copy_file(earlier / f, out / f);
    struct stat before {};
    ASSERT_EQ(stat((out / "frame-00010.png").c_str(), &before), 0);
    std::vector<std::string> argv{Recorder};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out.Path);
    TChildProcess child(argv, {});
    // Mid-run: frame 10 has been written again (a new file under its name)
    // while the GIF is still pending.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool midRun = false;
    while (!midRun && std::chrono::steady_clock::now() < until) {
      struct stat now {};
      midRun = stat((out / "frame-00010.png").c_str(), &now) == 0 && now.st_ino != before.st_ino;
      if (!midRun) usleep(2000);
    }
    ASSERT_TRUE(midRun) << "frame 10 not written again in time";
    ASSERT_TRUE(fs::exists(out / "tessaren.gif.part")) << "the run ended before the signal";
    child.Signal(number);
    const std::optional<int> status = child.Wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << "still running after the signal";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == number) << "status " << *status;
    EXPECT_NE(child.Errors().find("the unfinished files are removed"), std::string::npos) << child.Errors();
    EXPECT_EQ(out.Files(), files) << "no pending file left, nothing missing";
    for (const std::string& f : files) ASSERT_EQ(Contents(out / f), Contents(earlier / f)) << f;
  }
}

// Links planted under the names the recorder writes, pointing to a file
// elsewhere: the recording is made beside them and replaces them, the file
// they point to stays as it was. A directory under a pending name ends the
// run with a message, and nothing pending is left.
TEST(Recorder, PlantedLinksAreReplacedNeverFollowed) {
  TTempDir base;
  const std::string victim = base / "victim";
  std::ofstream(victim) << "not the recorder's";
  fs::create_directory(base / "out");
  const std::string out = base / "out";
  for (const char* name : {"frame-00001.png.part", "tessaren.gif.part", ".tessaren-record-probe.part",
                           "frame-00002.png"})
    fs::create_symlink(victim, fs::path(out) / name);
  std::string errors;
  ASSERT_EQ(Record({"--size", "64x48", "--frames", "2", out}, {}, &errors), 0) << errors;
  EXPECT_EQ(Contents(victim), "not the recorder's");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) {
    names.push_back(e.path().filename().string());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(e.path()))) << e.path();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame-00001.png", "frame-00002.png", "tessaren.gif"}));

  TTempDir blocked;
  fs::create_directory(blocked / "frame-00002.png.part");
  const int code = Record({"--size", "64x48", "--frames", "2", blocked.Path}, {}, &errors);
  EXPECT_EQ(code, 1);
  EXPECT_NE(errors.find("frame-00002.png.part: File exists"), std::string::npos) << errors;
  EXPECT_EQ(blocked.Files(), (std::vector<std::string>{"frame-00001.png", "frame-00002.png.part"}))
      << "the directory stays, the GIF is not left pending";
  EXPECT_TRUE(fs::is_directory(blocked / "frame-00002.png.part"));
}

// A size whose memory the address-space limit does not allow, failing at
// the surface, at the first frame's picture (GIF pending) or at its GIF
// image (the frame already whole): a message, exit 1, no pending file and
// no GIF.
TEST(Recorder, NotEnoughMemoryEndsWithAMessageAndNoHalfFile) {
#ifdef TESSAREN_ASAN
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under an address-space limit";
#else
  struct TCase {
    const char* Size;
    long LimitMiB;
  };
  for (const TCase& c : {TCase{"16384x16384", 1024}, TCase{"8192x8192", 490}, TCase{"8192x8192", 650}}) {
    SCOPED_TRACE(std::string(c.Size) + " under " + std::to_string(c.LimitMiB) + " MiB");
    TTempDir out;
    TChildProcess::TOptions o;
    o.AddressSpaceLimit = c.LimitMiB << 20;
    std::string errors;
    EXPECT_EQ(Record({"--size", c.Size, "--frames", "3", out.Path}, o, &errors), 1);
    EXPECT_NE(errors.find("not enough memory for a " + std::string(c.Size) + " recording"), std::string::npos)
        << errors;
    ExpectOnlyWholeFiles(out);
    for (const std::string& f : out.Files()) EXPECT_NE(f, "tessaren.gif");
    if (c.LimitMiB == 1024) {
      EXPECT_TRUE(out.Files().empty());
    }
  }
#endif
}

// On a terminal a long recording shows a bar to its end; elsewhere it
// keeps quiet.
TEST(Recorder, ShowsProgressOnATerminalOnly) {
  TTempDir a, b;
  TChildProcess::TOptions terminal;
  terminal.Terminal = true;
  std::string shown, quiet;
  ASSERT_EQ(Record({"--size", "64x48", "--frames", "50", a.Path}, terminal, &shown), 0);
  EXPECT_NE(shown.find("[########################################] 100%  50/50 frames"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("\r["), std::string::npos);
  ASSERT_EQ(Record({"--size", "64x48", "--frames", "50", b.Path}, {}, &quiet), 0);
  EXPECT_EQ(quiet, "");
}

}  // namespace
