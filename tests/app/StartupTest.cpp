// The program's start-up runs every module's step once, in the design's
// order, the instance lock last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Startup.h"

namespace {

struct TRecordedSteps : TStartupSteps {
  std::vector<std::string> Log;
  bool LockFree = true;
  void Platform() override { Log.push_back("platform"); }
  void RenderUnit() override { Log.push_back("render unit"); }
  void ComponentPack() override { Log.push_back("component pack"); }
  bool InstanceLock() override {
    Log.push_back("instance lock");
    return LockFree;
  }
};

TEST(Startup, EveryModuleInOrderAndTheLockDecides) {
  for (bool lockFree : {true, false}) {
    TRecordedSteps steps;
    steps.LockFree = lockFree;
    EXPECT_EQ(RunStartup(steps), lockFree);
    EXPECT_EQ(steps.Log, (std::vector<std::string>{"platform", "render unit", "component pack", "instance lock"}));
  }
}

}  // namespace
