// The render unit's two blended draws: a stretched draw and a rotated, scaled
// draw, both with constant opacity and an optional source colour key. They
// clip, work out the 16.16 texture steps, set up the shared render machine
// once and run its routine once per destination row.
//
// All 16.16 arithmetic wraps at 32 bits as the machine's own stepping does.
// Before every run the draws check, in 64-bit arithmetic, that the run lies
// inside the destination row and that its first and last source points lie
// inside the source rectangle; a run that fails the check is skipped. For
// parameters whose arithmetic does not wrap the check never fires.
#pragma once

#include <cstdint>

#include "render/DXRender.h"

// Half-open rectangle: columns Left .. Right - 1, rows Top .. Bottom - 1.
struct TRenderRect {
  int32_t Left, Top, Right, Bottom;
};

struct TRenderPoint {
  int32_t X, Y;
};

// The render unit's start-up step: the processor check and the saturation
// tables of the machine, and the cosine table of the rotated draw. The
// program runs it at start; a draw or machine made without it gets what it
// needs on first use.
void RenderUnitStartup();

// The one machine of the program, made on first use and freed at program end.
TDXRMachine& RenderMachine();

// A x B as a signed 64-bit product divided by C, truncating toward zero; the
// quotient is kept to its low 32 bits. C = 0 gives 0 (no draw divides by 0).
int32_t MulDivTrunc(int32_t A, int32_t B, int32_t C);

// Reset, stage 0 and the tree blend(texture 0, destination), compiled.
void PrepareBlendRun(TRenderSurface& Dest, TRenderSurface& Src, TRenderBlendMode BlendMode,
                     int32_t Alpha, int32_t StepU, int32_t StepV, bool Transparent,
                     uint32_t ColorKey);

// Clips the span L..R (then T..B) to the destination, adding what is cut off
// at the start to CutX (CutY). True when something is left.
bool ClipDestRect(const TRenderSurface& Dest, int32_t& L, int32_t& T, int32_t& R, int32_t& B,
                  int32_t& CutX, int32_t& CutY);

// The draws return the box of the runs they handed to the machine (every
// pixel they can have written lies inside it; {0, 0, 0, 0} when none): the
// dirty region of the draw.
TRenderRect RenderBlendedStretch(TRenderSurface& Dest, TRenderSurface& Src, const TRenderRect& DestRect,
                                 const TRenderRect& SrcRect, TRenderBlendMode BlendMode, int32_t Alpha,
                                 bool Transparent, uint32_t ColorKey);

// The unit's own cosine table: entry i = cos(i / 256 x 2 x pi), computed in
// 80-bit extended precision and stored as double, identical on every build.
extern const double (&RenderCosTable)[256];
double RenderCos(int32_t Angle);  // entry Angle mod 256
double RenderSin(int32_t Angle);  // entry (Angle + 192) mod 256

// Integer part of an extended value, cut toward zero and kept to its low 32
// bits; NaN and values beyond 64 bits give 0 (the processor's indefinite
// integer, whose low half is 0).
int32_t RenderTrunc(long double Value);

TRenderPoint RotateCorner(int32_t px, int32_t py, int32_t X, int32_t Y, int32_t Width,
                          int32_t Height, double PivotX, double PivotY, int32_t Angle);

bool RotatedBounds(const TRenderSurface& Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                   double PivotX, double PivotY, int32_t Angle, int32_t& L, int32_t& T,
                   int32_t& R, int32_t& B);

TRenderRect RenderBlendedRotated(TRenderSurface& Dest, TRenderSurface& Src, int32_t X, int32_t Y,
                                 int32_t Width, int32_t Height, const TRenderRect& SrcRect, double PivotX,
                                 double PivotY, int32_t Angle, TRenderBlendMode BlendMode, int32_t Alpha,
                                 bool Transparent, uint32_t ColorKey);

// What the rotated draw works out before its runs; exposed for tests.
struct TRotatedSteps {
  int32_t C, S;            // inverse turn in 16.16
  int32_t UX, VX, UY, VY;  // per column (UX, VX) and per row (UY, VY)
  int32_t U0, V0;          // source point of the box's top-left pixel
  int32_t L, T, R, B;      // the clipped box
};
bool RotatedSteps(const TRenderSurface& Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                  const TRenderRect& SrcRect, double PivotX, double PivotY, int32_t Angle,
                  TRotatedSteps& Steps);

// The check of one axis before every run: a run of Count pixels whose raw
// 16.16 coordinate starts at Start and moves by Step per pixel keeps its
// texel index (the unsigned value shifted right by 16) inside [Lo, Hi): the
// first and last unwrapped values both lie in [max(Lo, 0) x 65536,
// min(Hi x 65536, 2^32)), so the straight line between them never wraps.
bool RenderAxisInside(uint32_t Start, int32_t Step, int32_t Count, int32_t Lo, int32_t Hi);

// Statistics of the last draw, for tests: runs handed to the machine and
// runs dropped by the run check.
struct TRenderDrawStats {
  int32_t Runs;
  int32_t Skipped;
};
extern TRenderDrawStats RenderDrawStats;
