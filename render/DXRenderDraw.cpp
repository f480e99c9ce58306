// The stretched and the rotated blended draw of the render unit.
#include "render/DXRenderDraw.h"
#include "render/RenderFloat.h"

#include <cmath>
#include <cstdint>
#include <cstring>

TRenderDrawStats RenderDrawStats{};

// ---------------------------------------------------------------------------
// 32-bit wrapping arithmetic. 16.16 values and the integers mixed with them
// wrap as the machine's stepping does; working in unsigned keeps C++ free of
// signed overflow.

namespace {

inline int32_t Add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t Neg32(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// Signed division truncating toward zero; the one quotient that does not fit
// (minimum by -1) wraps, and a zero divisor gives 0.
inline int32_t Div32(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return Neg32(a);
  return a / b;
}

// Whole 16.16 texels [Lo, Hi) as the raw values [Lo, Last]: Lo x 65536
// raised to 0 up to min(Hi x 65536, 2^32) - 1; none when that holds no
// 32-bit value. A draw works its two spans out once, not once a row.
struct TRunSpan {
  uint32_t Lo = 0, Last = 0;
  bool Any = false;
};

TRunSpan TexelSpan(int32_t Lo, int32_t Hi) {
  TRunSpan s;
  if (Lo >= 65536 || Hi <= 0 || Hi <= Lo) return s;
  s.Lo = Lo <= 0 ? 0u : static_cast<uint32_t>(Lo) << 16;
  s.Last = Hi >= 65536 ? 0xFFFFFFFFu : (static_cast<uint32_t>(Hi) << 16) - 1u;
  s.Any = true;
  return s;
}

// In 32-bit arithmetic beside one 32 x 32 -> 64-bit product, as it runs
// once a row (64-bit sums and compares cost the 32-bit build more than the
// row's divisions). With Start inside, the run stays inside when its whole
// travel Step x (Count - 1) fits in the room towards the edge it moves to.
bool SpanHolds(const TRunSpan& s, uint32_t Start, int32_t Step, int32_t Count) {
  if (!s.Any || Start - s.Lo > s.Last - s.Lo) return false;
  const uint32_t room = Step >= 0 ? s.Last - Start : Start - s.Lo;
  const uint32_t stride = Step >= 0 ? static_cast<uint32_t>(Step) : 0u - static_cast<uint32_t>(Step);
  return static_cast<uint64_t>(stride) * static_cast<uint32_t>(Count - 1) <= room;
}

struct TRunSpans {
  TRunSpan U, V;
};
TRunSpans SpansOf(const TRenderRect& SrcRect) {
  return {TexelSpan(SrcRect.Left, SrcRect.Right), TexelSpan(SrcRect.Top, SrcRect.Bottom)};
}

// The check before every Run: the run inside the destination row and every
// texel it fetches inside the source rectangle.
bool RunInside(const TRenderSurface& Dest, const TRunSpans& Spans, int32_t DestX, int32_t DestY,
               int32_t Count, int32_t U, int32_t V, int32_t StepU, int32_t StepV) {
  if (Count <= 0) return false;
  if (DestY < 0 || DestY >= Dest.Height) return false;
  if (DestX < 0 || static_cast<int64_t>(DestX) + Count > Dest.Width) return false;
  return SpanHolds(Spans.U, static_cast<uint32_t>(U), StepU, Count) &&
         SpanHolds(Spans.V, static_cast<uint32_t>(V), StepV, Count);
}

}  // namespace

bool RenderAxisInside(uint32_t Start, int32_t Step, int32_t Count, int32_t Lo, int32_t Hi) {
  return Count > 0 && SpanHolds(TexelSpan(Lo, Hi), Start, Step, Count);
}

namespace {

// The box of the runs a draw hands to the machine.
void JoinRun(TRenderRect& Box, int32_t DestX, int32_t DestY, int32_t Count) {
  const int32_t right = DestX + Count;  // RunInside holds: no overflow
  if (Box.Left >= Box.Right) {
    Box = {DestX, DestY, right, DestY + 1};
    return;
  }
  if (DestX < Box.Left) Box.Left = DestX;
  if (right > Box.Right) Box.Right = right;
  if (DestY < Box.Top) Box.Top = DestY;
  if (DestY + 1 > Box.Bottom) Box.Bottom = DestY + 1;
}

// The runs of one draw through one run record, bound once: between the rows
// only the place, the count and stage 0's start change, so each row writes
// those five fields and calls the routine. Binding and unbinding the record
// around every row cost the spin and the fades 3 to 5 per cent. What
// the routine leaves in the record (stepped stages, work slots) carries over
// from row to row as it did through the machine, and goes back to the
// machine at the end.
class TRowRuns {
 public:
  explicit TRowRuns(TDXRMachine& M) : M(M), R(M.BindRun(0)) {}
  ~TRowRuns() { M.UnbindRun(); }
  TRowRuns(const TRowRuns&) = delete;
  TRowRuns& operator=(const TRowRuns&) = delete;

  void Run(const TRenderSurface& Dest, const TRunSpans& Spans, int32_t DestX, int32_t DestY,
           int32_t Count, int32_t U, int32_t V, int32_t StepU, int32_t StepV, TRenderRect& Box) {
    if (Count <= 0) return;
    if (!RunInside(Dest, Spans, DestX, DestY, Count, U, V, StepU, StepV)) {
      ++RenderDrawStats.Skipped;
      return;
    }
    R.DestX = DestX;
    R.DestY = DestY;
    R.Count = Count;
    R.Textures[0].U = U;
    R.Textures[0].V = V;
    M.RunFrom(R);
    ++RenderDrawStats.Runs;
    JoinRun(Box, DestX, DestY, Count);
  }

 private:
  TDXRMachine& M;
  TRenderRunRecord& R;
};

bool SrcRectInside(const TRenderSurface& Src, const TRenderRect& SrcRect) {
  return !(SrcRect.Left < 0 || SrcRect.Top < 0 || SrcRect.Right > Src.Width ||
           SrcRect.Bottom > Src.Height || SrcRect.Left >= SrcRect.Right ||
           SrcRect.Top >= SrcRect.Bottom);
}

// ---------------------------------------------------------------------------
// Cosine of an extended value in [-pi/4, 2 pi + pi/4], by the quadrant and a
// Taylor series on the remainder. Only +, -, x and / of long double take part,
// each correctly rounded to 64 bits, so the result is the same on every build
// whatever the C library's own cosine does.
__attribute__((noinline)) long double ExtendedCos(long double x) {
  // pi/2 in three parts: two of 32 bits, so that q x part is exact for the
  // small quadrant numbers q, and the 64-bit rest.
  constexpr long double P1 = 0xC90FDAA2p-31L;
  constexpr long double P2 = 0x85A308D3p-65L;
  constexpr long double P3 = 0x98CC51701B839A25p-132L;
  constexpr long double TwoOverPi = 0.636619772367581343075535053490057448L;
  const int q = static_cast<int>(x * TwoOverPi + 0.5L);
  const long double fq = static_cast<long double>(q);
  const long double r = ((x - fq * P1) - fq * P2) - fq * P3;
  const long double r2 = r * r;
  // cos r = sum (-1)^k r^2k / (2k)!, sin r = sum (-1)^k r^(2k+1) / (2k+1)!,
  // to k = 12: for |r| <= pi/4 the first term left out is below 2^-80.
  long double c = 0.0L, s = 0.0L;
  for (int k = 12; k >= 1; --k) {
    c = 1.0L - c * r2 / static_cast<long double>((2 * k) * (2 * k - 1));
    s = 1.0L - s * r2 / static_cast<long double>((2 * k + 1) * (2 * k));
  }
  s *= r;
  switch (q & 3) {
    case 0: return c;
    case 1: return -s;
    case 2: return -c;
    default: return s;
  }
}

double FCosTable[256];

__attribute__((noinline)) bool FillCosTable() {
  TExtendedPrecision precision;
  // The extended value nearest to pi (what the processor's own pi is).
  constexpr long double Pi = 0xC90FDAA22168C235p-62L;
  for (int i = 0; i < 256; ++i) {
    volatile long double angle = static_cast<long double>(i) / 256.0L * 2.0L * Pi;
    FCosTable[i] = static_cast<double>(ExtendedCos(angle));
  }
  return true;
}

// Filled on first use, which the unit's start-up step makes.
const double* CosTable() {
  static const double* const table = FillCosTable() ? FCosTable : nullptr;
  return table;
}

}  // namespace

const double (&RenderCosTable)[256] = FCosTable;

void RenderUnitStartup() {
  RenderMachineStartup();
  CosTable();
}

double RenderCos(int32_t Angle) { return CosTable()[static_cast<uint32_t>(Angle) & 255u]; }

double RenderSin(int32_t Angle) {
  return CosTable()[(static_cast<uint32_t>(Angle) + 192u) & 255u];
}

int32_t RenderTrunc(long double Value) {
  // NaN fails the comparison as well.
  if (!(std::fabs(Value) < 9223372036854775808.0L)) return 0;
  const int64_t whole = static_cast<int64_t>(Value);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
}

// ---------------------------------------------------------------------------
// Shared parts

TDXRMachine& RenderMachine() {
  static TDXRMachine Machine;
  return Machine;
}

int32_t MulDivTrunc(int32_t A, int32_t B, int32_t C) {
  if (C == 0) return 0;
  // |A x B| <= 2^62, so neither the product nor the quotient overflows 64 bits.
  const int64_t q = (static_cast<int64_t>(A) * B) / C;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
}

void PrepareBlendRun(TRenderSurface& Dest, TRenderSurface& Src, TRenderBlendMode BlendMode,
                     int32_t Alpha, int32_t StepU, int32_t StepV, bool Transparent,
                     uint32_t ColorKey) {
  TDXRMachine& M = RenderMachine();
  M.Reset();
  M.Destination = &Dest;
  TTextureStage& stage = M.TextureStages[0];
  stage.ColorKeyEnabled = Transparent;
  stage.ColorKey = ColorKey;
  stage.Surface = &Src;
  stage.Addressing = taDirect;
  stage.StepU = StepU;
  stage.StepV = StepV;
  stage.StepsFixed = true;
  const uint16_t lane = static_cast<uint16_t>(static_cast<uint32_t>(Alpha) << 8);
  for (uint16_t& w : stage.DefaultColor.W) w = lane;
  TRenderNode* dest = M.NewNode(nkDestination);
  TRenderNode* tex = M.NewTextureNode(0);
  M.Compile(M.NewBlendNode(BlendMode, tex, dest));
}

// One span of ClipDestRect. Start and End are the span, Cut what is cut off
// at the start, Limit the destination's width or height.
static bool ClipSpan(int32_t& Start, int32_t& End, int32_t& Cut, int32_t Limit) {
  if (Start < 0) {
    Cut = Add32(Cut, Neg32(Start));
    Start = 0;
  }
  if (End > Limit) End = Limit;
  return !(End <= 0 || Sub32(End, Start) <= 0);
}

bool ClipDestRect(const TRenderSurface& Dest, int32_t& L, int32_t& T, int32_t& R, int32_t& B,
                  int32_t& CutX, int32_t& CutY) {
  if (!ClipSpan(L, R, CutX, Dest.Width)) return false;
  return ClipSpan(T, B, CutY, Dest.Height);
}

// ---------------------------------------------------------------------------
// Stretched draw

TRenderRect RenderBlendedStretch(TRenderSurface& Dest, TRenderSurface& Src, const TRenderRect& DestRect,
                                 const TRenderRect& SrcRect, TRenderBlendMode BlendMode, int32_t Alpha,
                                 bool Transparent, uint32_t ColorKey) {
  RenderDrawStats = {};
  TRenderRect box{0, 0, 0, 0};
  if (DestRect.Left >= DestRect.Right || DestRect.Top >= DestRect.Bottom) return box;
  if (!SrcRectInside(Src, SrcRect)) return box;

  int32_t L = DestRect.Left, T = DestRect.Top, R = DestRect.Right, B = DestRect.Bottom;
  int32_t CutX = 0, CutY = 0;
  if (!ClipDestRect(Dest, L, T, R, B, CutX, CutY)) return box;

  // The unclipped size divides, so clipping never changes the scale.
  const int32_t DU = MulDivTrunc(SrcRect.Right - SrcRect.Left, 65536,
                                 Sub32(DestRect.Right, DestRect.Left));
  const int32_t DV = MulDivTrunc(SrcRect.Bottom - SrcRect.Top, 65536,
                                 Sub32(DestRect.Bottom, DestRect.Top));
  const int32_t U0 = Add32(Mul32(CutX, DU), Mul32(SrcRect.Left, 65536));
  const int32_t V0 = Add32(Mul32(CutY, DV), Mul32(SrcRect.Top, 65536));
  if (U0 < 0 || V0 < 0) return box;
  // The point one step past the last pixel may lie on the far edge.
  if ((static_cast<uint32_t>(Add32(Mul32(R - L, DU), U0)) >> 16) >
      static_cast<uint32_t>(Src.Width))
    return box;
  if ((static_cast<uint32_t>(Add32(Mul32(B - T, DV), V0)) >> 16) >
      static_cast<uint32_t>(Src.Height))
    return box;

  PrepareBlendRun(Dest, Src, BlendMode, Alpha, DU, 0, Transparent, ColorKey);
  TRowRuns rows(RenderMachine());
  int32_t V = V0;
  const TRunSpans spans = SpansOf(SrcRect);
  for (int32_t y = T; y < B; ++y) {
    rows.Run(Dest, spans, L, y, R - L, U0, V, DU, 0, box);
    V = Add32(V, DV);
  }
  return box;
}

// ---------------------------------------------------------------------------
// Rotated draw

TRenderPoint RotateCorner(int32_t px, int32_t py, int32_t X, int32_t Y, int32_t Width,
                          int32_t Height, double PivotX, double PivotY, int32_t Angle) {
  TExtendedPrecision precision;
  const long double a = static_cast<long double>(
      RenderTrunc(static_cast<long double>(px) -
                  static_cast<long double>(Width) * static_cast<long double>(PivotX)));
  const long double b = static_cast<long double>(
      RenderTrunc(static_cast<long double>(py) -
                  static_cast<long double>(Height) * static_cast<long double>(PivotY)));
  const long double c = RenderCos(Angle);
  const long double s = RenderSin(Angle);
  TRenderPoint p;
  p.X = Add32(RenderTrunc(a * c - b * s), X);
  p.Y = Add32(RenderTrunc(a * s + b * c), Y);
  return p;
}

bool RotatedBounds(const TRenderSurface& Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                   double PivotX, double PivotY, int32_t Angle, int32_t& L, int32_t& T,
                   int32_t& R, int32_t& B) {
  const int32_t px[4] = {0, Width, 0, Width};
  const int32_t py[4] = {0, 0, Height, Height};
  for (int i = 0; i < 4; ++i) {
    const TRenderPoint p = RotateCorner(px[i], py[i], X, Y, Width, Height, PivotX, PivotY, Angle);
    if (i == 0 || p.X < L) L = p.X;
    if (i == 0 || p.Y < T) T = p.Y;
    if (i == 0 || p.X > R) R = p.X;
    if (i == 0 || p.Y > B) B = p.Y;
  }
  if (L < 0) L = 0;
  if (T < 0) T = 0;
  if (R > Dest.Width) R = Dest.Width;
  if (B > Dest.Height) B = Dest.Height;
  // Here 0 <= L, T and R, B <= the destination size, so the differences fit.
  return !(L > Dest.Width || R <= 0 || R - L <= 0 || T > Dest.Height || B <= 0 || B - T <= 0);
}

bool RotatedSteps(const TRenderSurface& Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                  const TRenderRect& SrcRect, double PivotX, double PivotY, int32_t Angle,
                  TRotatedSteps& St) {
  St = {};
  if (!RotatedBounds(Dest, X, Y, Width, Height, PivotX, PivotY, Angle, St.L, St.T, St.R, St.B))
    return false;
  TExtendedPrecision precision;
  const int32_t back = Neg32(Angle);
  St.C = RenderTrunc(static_cast<long double>(RenderCos(back)) * 65536.0L);
  St.S = RenderTrunc(static_cast<long double>(RenderSin(back)) * 65536.0L);
  const int32_t SW = SrcRect.Right - SrcRect.Left;
  const int32_t SH = SrcRect.Bottom - SrcRect.Top;
  St.UX = MulDivTrunc(SW, St.C, Width);
  St.VX = MulDivTrunc(SH, St.S, Height);
  St.UY = MulDivTrunc(SW, St.S, Width);
  St.VY = MulDivTrunc(SH, St.C, Height);
  const int32_t pivotU = RenderTrunc(static_cast<long double>(SW) *
                                     static_cast<long double>(PivotX) * 65536.0L);
  const int32_t pivotV = RenderTrunc(static_cast<long double>(SH) *
                                     static_cast<long double>(PivotY) * 65536.0L);
  const int32_t dx = Sub32(St.L, X);
  const int32_t dy = Sub32(Y, St.T);
  St.U0 = Add32(Add32(Add32(pivotU, Mul32(dx, St.UX)), Mul32(dy, St.UY)),
                Mul32(SrcRect.Left, 65536));
  St.V0 = Add32(Sub32(Add32(pivotV, Mul32(dx, St.VX)), Mul32(dy, St.VY)),
                Mul32(SrcRect.Top, 65536));
  return true;
}

namespace {

// First offset k at which a coordinate starting at s with step d enters the
// span [n, f).
int32_t EntryOffset(int32_t s, int32_t d, int32_t n, int32_t f) {
  if (d > 0 && s < n) return Div32(Sub32(Add32(Sub32(n, s), d), 1), d);
  if (d < 0 && s >= f) return Div32(Add32(Sub32(f, s), d), d);
  return 0;
}

// Whole steps from c that still fit before the far edge; a zero step counts
// as a step of one 65536th of a texel.
int32_t RunLength(int32_t c, int32_t d, int32_t n, int32_t f) {
  if (d > 0) return Div32(Sub32(f, c), d);
  if (d == 0) return Sub32(f, c);
  return Div32(Sub32(c, n), Neg32(d));
}

}  // namespace

namespace {

// The runs of the rotated draw, row by row, as (DestX, DestY, Count, U, V).
template <typename TRunFn>
void ForEachRotatedRun(const TRenderSurface& Dest, const TRenderRect& SrcRect, const TRotatedSteps& St,
                       TRunFn Fn) {
  const int32_t NU = Mul32(SrcRect.Left, 65536), FU = Mul32(SrcRect.Right, 65536);
  const int32_t NV = Mul32(SrcRect.Top, 65536), FV = Mul32(SrcRect.Bottom, 65536);
  int32_t US = St.U0, VS = St.V0;
  for (int32_t y = St.T; y < St.B; ++y) {
    const bool never = (St.UX == 0 && US < NU) || (St.VX == 0 && VS < NV);
    if (!never) {
      const int32_t ku = EntryOffset(US, St.UX, NU, FU);
      const int32_t kv = EntryOffset(VS, St.VX, NV, FV);
      const int32_t K = ku > kv ? ku : kv;
      const int32_t U = Add32(US, Mul32(K, St.UX));
      const int32_t V = Add32(VS, Mul32(K, St.VX));
      const int32_t nu = RunLength(U, St.UX, NU, FU);
      const int32_t nv = RunLength(V, St.VX, NV, FV);
      int32_t N = nu < nv ? nu : nv;
      const int32_t DestX = Add32(St.L, K);
      const int32_t room = Sub32(Dest.Width, DestX);
      if (room < N) N = room;
      Fn(DestX, y, N, U, V);
    }
    US = Sub32(US, St.UY);
    VS = Add32(VS, St.VY);
  }
}

}  // namespace

TRenderRect RenderBlendedRotated(TRenderSurface& Dest, TRenderSurface& Src, int32_t X, int32_t Y,
                                 int32_t Width, int32_t Height, const TRenderRect& SrcRect, double PivotX,
                                 double PivotY, int32_t Angle, TRenderBlendMode BlendMode, int32_t Alpha,
                                 bool Transparent, uint32_t ColorKey) {
  RenderDrawStats = {};
  TRenderRect box{0, 0, 0, 0};
  if (Width == 0 || Height == 0) return box;
  if (!SrcRectInside(Src, SrcRect)) return box;
  TRotatedSteps St;
  if (!RotatedSteps(Dest, X, Y, Width, Height, SrcRect, PivotX, PivotY, Angle, St)) return box;

  PrepareBlendRun(Dest, Src, BlendMode, Alpha, St.UX, St.VX, Transparent, ColorKey);
  TRowRuns rows(RenderMachine());
  const TRunSpans spans = SpansOf(SrcRect);
  ForEachRotatedRun(Dest, SrcRect, St, [&](int32_t DestX, int32_t DestY, int32_t N, int32_t U, int32_t V) {
    rows.Run(Dest, spans, DestX, DestY, N, U, V, St.UX, St.VX, box);
  });
  return box;
}
