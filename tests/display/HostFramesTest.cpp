// The native hosts' frame clock: the rate keeps its phase, a late frame
// moves the clock on instead of bursting, and a delay given wins.
#include <gtest/gtest.h>

#include "display/HostFrames.h"

namespace {

TEST(HostPacer, KeepsPhaseAndNeverCatchesUp) {
  THostPacer p(std::nullopt);
  p.Restart(1000);
  EXPECT_EQ(p.Wait(1000), 0) << "due at once after a start";
  // Drawn 5 us late: the next is still due one delay after this one was due.
  p.Stepped(1005, 30000);
  EXPECT_EQ(p.Wait(1005), 29995);
  // 100 ms late: one frame runs, and the next is due at once, not three.
  p.Stepped(131000, 30000);
  EXPECT_EQ(p.Wait(131000), 0);
  p.Stepped(131000, 30000);
  EXPECT_EQ(p.Wait(131000), 30000);
  p.NotBefore(200000);
  EXPECT_EQ(p.Wait(131000), 69000);
  p.NotBefore(0);
  EXPECT_EQ(p.Wait(131000), 69000) << "an earlier bound changes nothing";

  THostPacer given(0);
  given.Restart(50);
  given.Stepped(60, 30000);
  EXPECT_EQ(given.Wait(60), 0) << "a delay given wins over the step's";
}

TEST(HostFpsRate, CountsOverASecond) {
  THostFpsRate r;
  for (int64_t t = 5000000; t < 6000000; t += 20000) r.Frame(t);
  EXPECT_EQ(r.Rate(), 0) << "nothing until a second has passed";
  r.Frame(6000000);
  EXPECT_NEAR(r.Rate(), 51.0, 0.01);
}

}  // namespace
