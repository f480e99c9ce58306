// The tests' main: the render unit starts as the program starts it (its
// processor check decides which routines the tests see), then every test
// runs.
#include <gtest/gtest.h>

#include "render/DXRenderDraw.h"
#include "render/RenderDump.h"

int main(int argc, char** argv) {
  RenderUnitStartup();
  RenderDumpRoutinesOnRequest();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
