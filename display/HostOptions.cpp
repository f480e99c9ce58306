/*
 * Builds the part of the command line that hosts share. HostOptionTable makes the table with
 * either dash accepted, and the two Add functions append rows bound to the caller's THostOptions.
 */
#include "display/HostOptions.h"

#include <limits>

namespace {
// The width of the synopsis' lines.
constexpr size_t SynopsisWidth = 86;
}  // namespace

TOptionTable HostOptionTable(const THostProgram& Program, std::string Epilogue) {
  return TOptionTable(Program.Name, "", std::move(Epilogue), {.EitherDash = true, .SynopsisWidth = SynopsisWidth});
}

void AddAnimationRows(TOptionTable& Table, const std::string& Dash, const THostProgram& Program, THostOptions& O) {
  // The fps row holds O by reference, so O must outlive the parsing. Seed and delay accept 0
  // because their optionals tell a given 0 from an absent option.
  Table.Flag({(Dash + "fps").c_str()}, "show the frames per second", [&O] { O.Fps = true; })
      .Number({(Dash + "seed").c_str()}, "S", "seed of the place generator (default: the clock)", O.Seed, uint64_t{0},
              std::numeric_limits<uint64_t>::max(), "seed")
      .Number({(Dash + "delay").c_str()}, "USEC",
              "time from one frame to the next (default " + std::to_string(Program.FrameIntervalUs) + ")", O.DelayUs,
              int64_t{0}, int64_t{10000000}, "delay", "0 to 10000000 microseconds");
}

void AddStopAfterRow(TOptionTable& Table, const std::string& Dash, const std::string& Where, THostOptions& O) {
  // The range starts at 1 because StopAfter 0 already means that the run never holds.
  Table.Number({(Dash + "stop-after").c_str()}, "N",
               "hold after N frames (again after each resize) and print\n"
               "'held FRAME " + Where + " WIDTHxHEIGHT' on standard output",
               O.StopAfter, int64_t{1}, std::numeric_limits<int64_t>::max(), "frame count");
}
