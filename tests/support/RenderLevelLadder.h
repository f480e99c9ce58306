// The render machine's code levels as the tests walk them: from everything
// the processor has down to the general loop without packed forms, one level
// switched off per step. The levels that TESSAREN_RENDER_DISABLE switched off
// at start stay off in every step.
#pragma once

#include <cstdint>
#include <string>

#include "render/RenderLevels.h"

struct TRenderLevelStep {
  const char* Name;
  uint32_t Disabled;
};

inline constexpr TRenderLevelStep RenderLevelLadder[] = {
    {"all", 0},
    {"no_avx2", rlAVX2},
    {"no_sse2", rlAVX2 | rlSSE2},
    {"no_fast", rlAVX2 | rlSSE2 | rlFast},
    {"no_mmx", rlAVX2 | rlSSE2 | rlFast | rlMMX},
};
inline constexpr int RenderLevelSteps = sizeof RenderLevelLadder / sizeof RenderLevelLadder[0];

// What the environment switched off when the program started.
inline uint32_t RenderStartDisabled() {
  static const uint32_t start = RenderDisabledLevels();
  return start;
}

// Switches to one step of the ladder for its scope.
class TRenderLevelScope {
 public:
  explicit TRenderLevelScope(const TRenderLevelStep& step)
      : FSaved(RenderDisableLevels(step.Disabled | RenderStartDisabled())) {}
  ~TRenderLevelScope() { RenderDisableLevels(FSaved); }
  TRenderLevelScope(const TRenderLevelScope&) = delete;
  TRenderLevelScope& operator=(const TRenderLevelScope&) = delete;

 private:
  uint32_t FSaved;
};

// "step no_sse2 (levels in use: fast mmx)"
inline std::string RenderLevelText(const TRenderLevelStep& step) {
  return std::string("level step ") + step.Name + " (in use: " + RenderLevelsText(RenderLevels()) + ")";
}
