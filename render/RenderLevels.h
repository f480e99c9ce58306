// The machine's code levels: each can be switched off on its own, so that
// one binary runs every level (tests, comparisons). A level is in use when
// the processor has it and it is not switched off:
//   mmx   the packed-integer forms of the blends and steps
//   fast  the dedicated pixel loops of the fast-path table
//   sse2  the 128-bit loops (4 pixels of 32 bits, 8 of 16 bits per step)
//   avx2  the 256-bit loops (8 pixels of 32 bits, 16 of 16 bits per step)
// TESSAREN_RENDER_DISABLE=avx2,sse2,fast,mmx (any of them, in any order)
// switches levels off when the unit starts.
#pragma once

#include <cstdint>
#include <string>

enum TRenderLevel : uint32_t {
  rlMMX = 1,
  rlFast = 2,
  rlSSE2 = 4,
  rlAVX2 = 8,
  rlAll = 15,
};

// Processor support, found when the unit starts (the one place the unit
// asks the processor). Packed-integer (MMX) support follows the mmx level;
// tests may clear it. AVX2 counts only where the system saves the 256-bit
// registers.
extern bool CpuHasMMX;
extern bool CpuHasSSE2;
extern bool CpuHasAVX2;
bool DetectCpuHasMMX();
bool DetectCpuHasSSE2();
bool DetectCpuHasAVX2();

// The levels in use now.
uint32_t RenderLevels();
inline bool RenderLevelOn(TRenderLevel l) { return (RenderLevels() & l) != 0; }
// Switches the given levels off (and every other one back on, where the
// processor has it); CpuHasMMX follows the mmx level. Returns the levels that
// were switched off before.
uint32_t RenderDisableLevels(uint32_t Disabled);
uint32_t RenderDisabledLevels();
// "avx2,sse2" -> rlAVX2 | rlSSE2; unknown words are ignored.
uint32_t RenderParseLevels(const char* Text);
// "avx2 sse2 fast mmx" for the set levels, "none" for none.
std::string RenderLevelsText(uint32_t Levels);
