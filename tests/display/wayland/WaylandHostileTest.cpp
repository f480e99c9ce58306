// The Wayland saver against a compositor that sends what a broken or hostile
// one sends (wayland-hostile-compositor, over a socket pair): an output
// whose configure, mode or scale leaves no buffer that can be made goes
// uncovered with a message while the others are covered and input still
// ends the saver; with no output left to cover it ends with status 1; a
// keymap that claims more than its file is refused, not read past the
// file's end; a compositor that never answers does not keep SIGTERM or
// SIGINT from ending it, by that signal; a bad WAYLAND_SOCKET is named.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/AddressSpaceSweep.h"
#include "tests/support/ChildProcess.h"

using namespace std::chrono_literals;

namespace {

// What the compositor saw: the buffers committed, and how the saver ended.
struct TSeen {
  std::vector<std::string> Buffers;
  std::string End;  // "exit N" or "signal N"; empty when it did not end in time
  int Pid = 0;
};

TSeen Watch(TChildProcess& Compositor) {
  TSeen seen;
  while (std::optional<std::string> line = Compositor.ReadLine(60s)) {
    if (line->starts_with("pid ")) seen.Pid = std::stoi(line->substr(4));
    if (line->starts_with("buffer ")) seen.Buffers.push_back(line->substr(7));
    if (line->starts_with("exit ") || line->starts_with("signal ")) {
      seen.End = *line;
      break;
    }
  }
  return seen;
}

TChildProcess Hostile(const std::string& Case) {
  TChildProcess::TOptions options;
  options.Unset = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY"};
  return TChildProcess({TESSAREN_HOSTILE, Case, "--", TESSAREN_SAVER, "--seed", "3"}, options);
}

struct THostileCase {
  const char* Name;
  const char* End;        // how the saver ends
  bool Covered;           // the good output got its buffer of 320x240
  const char* Message;    // on standard error
};
void PrintTo(const THostileCase& C, std::ostream* Out) { *Out << C.Name; }

class WaylandHostile : public testing::TestWithParam<THostileCase> {};

TEST_P(WaylandHostile, AnOutputWithoutABufferGoesUncovered) {
  const THostileCase& c = GetParam();
  TChildProcess compositor = Hostile(c.Name);
  const TSeen seen = Watch(compositor);
  EXPECT_TRUE(compositor.Wait(10s).has_value());
  const std::string errors = compositor.Errors();
  EXPECT_EQ(seen.End, c.End) << errors;
  if (c.Covered) {
    EXPECT_EQ(seen.Buffers, std::vector<std::string>{"GOOD-1 320x240"}) << errors;
  } else {
    EXPECT_TRUE(seen.Buffers.empty()) << errors;
  }
  EXPECT_NE(errors.find(c.Message), std::string::npos) << errors;
  EXPECT_EQ(errors.find("runtime error"), std::string::npos) << "no undefined behaviour: " << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaylandHostile,
    testing::Values(
        THostileCase{"huge-configure", "exit 0", true,
                     "output BAD-1: a buffer of 2144408873x1075281416 is too large; it stays uncovered"},
        THostileCase{"huge-mode", "exit 0", true,
                     "output BAD-1: a buffer of 2144408873x1075281416 is too large; it stays uncovered"},
        THostileCase{"huge-scale", "exit 0", true,
                     "output BAD-1: a buffer of 1000x1000 at scale 1073741824 is too large; it stays uncovered"},
        THostileCase{"no-area-at-scale", "exit 0", true, "output BAD-1: the surface has no area; it stays uncovered"},
        THostileCase{"pool-too-large", "exit 0", true,
                     "output BAD-1: a buffer of 16384x16384 is too large; it stays uncovered"},
        THostileCase{"only-bad-outputs", "exit 1", false, "tessaren-wayland: no output can be covered"},
        THostileCase{"keymap-beyond-file", "exit 0", true,
                     "the compositor's keymap claims 1048576 bytes, more than its file holds"}),
    [](const testing::TestParamInfo<THostileCase>& i) {
      std::string n = i.param.Name;
      for (char& ch : n)
        if (ch == '-') ch = '_';
      return n;
    });

// A compositor that takes the connection and never answers: the saver
// waits in its set-up, and a stop signal still ends it, by that signal.
TEST(WaylandHostileSilent, EndsOnASignalWhileTheCompositorIsSilent) {
  for (int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number == SIGTERM ? "SIGTERM" : "SIGINT");
    TChildProcess compositor = Hostile("silent");
    std::optional<std::string> line = compositor.ReadLine(30s);
    ASSERT_TRUE(line && line->starts_with("pid ")) << compositor.Errors();
    const pid_t saver = std::stoi(line->substr(4));
    line = compositor.ReadLine(30s);
    ASSERT_EQ(line.value_or(""), "request") << "the saver has asked for the globals";
    ASSERT_EQ(kill(saver, number), 0);
    line = compositor.ReadLine(30s);
    EXPECT_EQ(line.value_or("still running"), "signal " + std::to_string(number)) << compositor.Errors();
    EXPECT_TRUE(compositor.Wait(10s).has_value());
  }
}

// Under address-space limits from too small to load the saver up to enough
// to run it: it runs (and ends on the key), the loader refuses it, or it says
// that memory is short and ends with status 1; never an uncaught exception.
TEST(WaylandHostileSilent, NotEnoughMemoryEndsWithAMessage) {
#ifdef TESSAREN_ASAN
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under an address-space limit";
#else
  const std::vector<TLimitRun> runs = SweepAddressSpace([](long KiB) {
    SCOPED_TRACE(std::to_string(KiB) + " KiB");
    TChildProcess::TOptions options;
    options.Unset = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
    TChildProcess compositor({TESSAREN_HOSTILE, "plain", "--limit", std::to_string(KiB), "--", TESSAREN_SAVER}, options);
    const TSeen seen = Watch(compositor);
    compositor.Wait(10s);
    const std::string& e = compositor.Errors();
    if (seen.End == "exit 127" || (seen.End == "signal 6" && TooLittleToStart(SIGABRT, e)))
      return TLimitOutcome::TooLittleToStart;
    if (seen.End == "exit 0" && !seen.Buffers.empty()) return TLimitOutcome::Ran;
    EXPECT_EQ(seen.End, "exit 1") << e;
    // Out of memory in the drawing, or shared memory that cannot be mapped.
    EXPECT_TRUE(e == "tessaren-wayland: not enough memory\n" || e.find("it stays uncovered") != std::string::npos)
        << e;
    return TLimitOutcome::Refused;
  });
  EXPECT_GT(CountRefused(runs), 0) << "no limit reached the out-of-memory path";
#endif
}

// WAYLAND_SOCKET that names no descriptor: said so, not "Success".
TEST(WaylandHostileSilent, NamesABadWaylandSocket) {
  for (const char* value : {"abc", "999", "-1"}) {
    SCOPED_TRACE(value);
    TChildProcess::TOptions options;
    options.Env = {std::string("WAYLAND_SOCKET=") + value};
    options.Unset = {"WAYLAND_DISPLAY"};
    std::string errors;
    EXPECT_EQ(RunProgram({TESSAREN_SAVER}, options, &errors, 60s), 1);
    EXPECT_NE(errors.find(std::string("WAYLAND_SOCKET '") + value + "' is not an open descriptor"),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("Success"), std::string::npos) << errors;
  }
}

}  // namespace
