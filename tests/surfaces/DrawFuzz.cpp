// A bounded random run over both surface draws with the surfaces' pixels
// placed against inaccessible guard pages: any access beyond a surface
// faults. After every draw the destination may differ from its copy only
// inside the clipped box, nothing at all may change for Alpha <= 0, and an
// opaque draw may copy no texel from outside the source rectangle.
//
// Usage: draws_fuzz [seconds] [seed] [verbose]: verbose lists the draws
// whose runs the 64-bit check dropped.
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "render/DXRenderDraw.h"
#include "surfaces/DirectDrawSurface.h"
#include "surfaces/MemorySurface.h"

namespace {

// Memory with an inaccessible page before and after it. The block is placed
// either flush against the trailing guard page or right after the leading one.
class TGuardedBlock {
 public:
  TGuardedBlock(size_t Bytes, bool AgainstEnd) {
    FPage = PageSize();
    FBody = (Bytes + FPage - 1) / FPage * FPage;
    if (FBody == 0) FBody = FPage;
    FTotal = FBody + 2 * FPage;
#if defined(_WIN32)
    FBase = static_cast<uint8_t*>(VirtualAlloc(nullptr, FTotal, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!FBase) std::abort();
    DWORD old;
    VirtualProtect(FBase, FPage, PAGE_NOACCESS, &old);
    VirtualProtect(FBase + FPage + FBody, FPage, PAGE_NOACCESS, &old);
#else
    void* p = mmap(nullptr, FTotal, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    FBase = static_cast<uint8_t*>(p);
    mprotect(FBase, FPage, PROT_NONE);
    mprotect(FBase + FPage + FBody, FPage, PROT_NONE);
#endif
    Data = AgainstEnd ? FBase + FPage + FBody - Bytes : FBase + FPage;
  }
  ~TGuardedBlock() {
#if defined(_WIN32)
    VirtualFree(FBase, 0, MEM_RELEASE);
#else
    munmap(FBase, FTotal);
#endif
  }
  TGuardedBlock(const TGuardedBlock&) = delete;
  TGuardedBlock& operator=(const TGuardedBlock&) = delete;

  uint8_t* Data;

 private:
  static size_t PageSize() {
#if defined(_WIN32)
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
  }
  uint8_t* FBase = nullptr;
  size_t FPage = 0, FBody = 0, FTotal = 0;
};

// A surface whose rows lie tightly in a guarded block (pitch = row bytes), top-down or bottom-up.
struct TGuardedSurface {
  int32_t W, H, Bytes, Pitch;
  std::unique_ptr<TGuardedBlock> Block;
  uint8_t* Origin;
  TMemorySurface* Memory = nullptr;
  TDirectDrawSurface Surface;

  TGuardedSurface(int32_t w, int32_t h, const TMemoryFormat& f, bool bottomUp, bool againstEnd)
      : W(w), H(h), Bytes(f.BitCount / 8) {
    const int32_t rowBytes = w * Bytes;
    Block = std::make_unique<TGuardedBlock>(static_cast<size_t>(rowBytes) * h, againstEnd);
    Pitch = bottomUp ? -rowBytes : rowBytes;
    Origin = Block->Data + (bottomUp ? static_cast<size_t>(rowBytes) * (h - 1) : 0);
    auto m = std::make_unique<TMemorySurface>(w, h, f, Origin, Pitch);
    Memory = m.get();
    Surface.Attach(std::move(m));
  }
  uint32_t Get(int32_t x, int32_t y) const {
    return ReadPixel(Origin + static_cast<ptrdiff_t>(y) * Pitch + x * Bytes, Bytes * 8);
  }
  void Set(int32_t x, int32_t y, uint32_t v) {
    WritePixel(Origin + static_cast<ptrdiff_t>(y) * Pitch + x * Bytes, Bytes * 8, v);
  }
};

std::mt19937_64 Rng;

int64_t Pick(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(Rng); }

// Mostly values near the surfaces, sometimes the far ends of 32 bits.
int32_t Coord(int32_t around) {
  switch (Pick(0, 9)) {
    case 0: {
      static const int64_t extremes[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1,
                                         -65536, 65535, 32767, 32768, -32769, 1 << 30, -(1 << 30)};
      return static_cast<int32_t>(extremes[Pick(0, 10)]);
    }
    case 1: return static_cast<int32_t>(Pick(INT32_MIN, INT32_MAX));
    case 2: return static_cast<int32_t>(Pick(-5000, 5000));
    default: return static_cast<int32_t>(Pick(-around, 2 * around));
  }
}

double Pivot() {
  switch (Pick(0, 11)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return Pick(0, 1) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    case 2: return (Pick(0, 1) ? 1 : -1) * std::ldexp(1.0, static_cast<int>(Pick(10, 1000)));
    case 3: return std::ldexp(1.0, -1070);  // denormal
    case 4: return 0.5;
    default: return std::uniform_real_distribution<double>(-2.0, 3.0)(Rng);
  }
}

int32_t AlphaValue() {
  switch (Pick(0, 7)) {
    case 0: return static_cast<int32_t>(Pick(INT32_MIN, 0));
    case 1: return 0;
    case 2: return static_cast<int32_t>(Pick(255, INT32_MAX));
    case 3: return 255;
    default: return static_cast<int32_t>(Pick(1, 254));
  }
}

TMemoryFormat AnyFormat() {
  switch (Pick(0, 3)) {
    case 0: return TMemoryFormat::Indexed8();
    case 1: return TMemoryFormat::RGB565();
    case 2: return TMemoryFormat::RGB24();
    default: return TMemoryFormat::RGB32();
  }
}

int Failures = 0;

void Fail(uint64_t iteration, const char* what, int32_t x, int32_t y) {
  if (++Failures <= 20)
    std::fprintf(stderr, "iteration %" PRIu64 ": %s at %d,%d\n", iteration, what, x, y);
}

}  // namespace

int main(int argc, char** argv) {
  const bool verbose = argc > 3;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 0)
                                 : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  Rng.seed(seed);
  std::printf("draws_fuzz: seed %" PRIu64 ", %.1f s\n", seed, seconds);
  const auto start = std::chrono::steady_clock::now();
  const uint64_t maxIterations = 2000000;
  uint64_t it = 0, skippedRuns = 0, drawnRuns = 0;
  const uint32_t Poison = 0x00FEDCBA;
  for (; it < maxIterations; ++it) {
    if ((it & 63) == 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds)
      break;
    const TMemoryFormat df = AnyFormat();
    const TMemoryFormat sf = Pick(0, 3) == 0 ? AnyFormat() : (df.PaletteIndexed ? TMemoryFormat::RGB32() : df);
    TGuardedSurface dest(static_cast<int32_t>(Pick(1, 48)), static_cast<int32_t>(Pick(1, 40)), df,
                         Pick(0, 1) == 1, Pick(0, 1) == 1);
    TGuardedSurface src(static_cast<int32_t>(Pick(1, 40)), static_cast<int32_t>(Pick(1, 30)), sf,
                        Pick(0, 1) == 1, Pick(0, 1) == 1);
    // The source rectangle; texels outside it carry the poison value.
    TRect sr;
    if (Pick(0, 3) == 0) {
      sr = {Coord(src.W), Coord(src.H), Coord(src.W), Coord(src.H)};
    } else {
      sr.Left = static_cast<int32_t>(Pick(0, src.W - 1));
      sr.Top = static_cast<int32_t>(Pick(0, src.H - 1));
      sr.Right = static_cast<int32_t>(Pick(sr.Left + 1, src.W));
      sr.Bottom = static_cast<int32_t>(Pick(sr.Top + 1, src.H));
    }
    const uint32_t poison = src.Bytes == 1 ? 0xFE : src.Bytes == 2 ? (Poison & 0xFFFF) : Poison;
    for (int32_t y = 0; y < src.H; ++y)
      for (int32_t x = 0; x < src.W; ++x) {
        const bool inside = x >= sr.Left && x < sr.Right && y >= sr.Top && y < sr.Bottom;
        uint32_t v = static_cast<uint32_t>(Pick(0, 3) == 0 ? 0 : Pick(1, 0xFFFFFF));
        v &= src.Bytes == 1 ? 0xFF : src.Bytes == 2 ? 0xFFFF : 0xFFFFFF;
        if (v == poison) v ^= 1;
        src.Set(x, y, inside ? v : poison);
      }
    src.Surface.SetColorKey(Pick(0, 1) ? 0 : static_cast<uint32_t>(Pick(0, 0xFFFFFF)));
    for (int32_t y = 0; y < dest.H; ++y)
      for (int32_t x = 0; x < dest.W; ++x) dest.Set(x, y, static_cast<uint32_t>(Pick(0, 0xFFFFFF)));
    std::vector<uint32_t> before(static_cast<size_t>(dest.W * dest.H));
    for (int32_t y = 0; y < dest.H; ++y)
      for (int32_t x = 0; x < dest.W; ++x) before[static_cast<size_t>(y * dest.W + x)] = dest.Get(x, y);

    const int32_t alpha = AlphaValue();
    const bool transparent = Pick(0, 1) == 1;
    // The box that may change, from the design's own clipping.
    int32_t L = 0, T = 0, R = 0, B = 0;
    bool any = false;
    TRenderSurface ds{};
    ds.Width = dest.W;
    ds.Height = dest.H;
    // Both backends: the native routine where there is one, and the evaluator.
    RenderMachine().Backend = (it & 1) ? TRenderBackend::Evaluator : TRenderBackend::Auto;
    RenderDrawStats = {};  // a draw rejected before the render side leaves it as it was
    if (Pick(0, 1) == 0) {
      const TRect dr{Coord(dest.W), Coord(dest.H), Coord(dest.W), Coord(dest.H)};
      dest.Surface.DrawBlended(dr, sr, &src.Surface, transparent, alpha);
      if (verbose && RenderDrawStats.Skipped > 0)
        std::printf("stretch dest %dx%d src %dx%d DestRect %d %d %d %d SrcRect %d %d %d %d: %d dropped\n",
                    dest.W, dest.H, src.W, src.H, dr.Left, dr.Top, dr.Right, dr.Bottom, sr.Left,
                    sr.Top, sr.Right, sr.Bottom, RenderDrawStats.Skipped);
      L = dr.Left; T = dr.Top; R = dr.Right; B = dr.Bottom;
      int32_t cx = 0, cy = 0;
      any = dr.Left < dr.Right && dr.Top < dr.Bottom && ClipDestRect(ds, L, T, R, B, cx, cy);
      R = any ? R : 0;
    } else {
      const int32_t X = Coord(dest.W), Y = Coord(dest.H);
      const int32_t W = Pick(0, 2) == 0 ? Coord(src.W) : static_cast<int32_t>(Pick(-3 * src.W, 3 * src.W));
      const int32_t H = Pick(0, 2) == 0 ? Coord(src.H) : static_cast<int32_t>(Pick(-3 * src.H, 3 * src.H));
      const double px = Pivot(), py = Pivot();
      const int32_t angle = Pick(0, 3) == 0 ? static_cast<int32_t>(Pick(INT32_MIN, INT32_MAX))
                                            : static_cast<int32_t>(Pick(0, 255));
      dest.Surface.DrawBlendedRotated(X, Y, W, H, sr, &src.Surface, px, py, transparent, angle, alpha);
      if (verbose && RenderDrawStats.Skipped > 0)
        std::printf("rotated dest %dx%d src %dx%d X %d Y %d W %d H %d SrcRect %d %d %d %d pivot %a %a "
                    "angle %d: %d dropped\n",
                    dest.W, dest.H, src.W, src.H, X, Y, W, H, sr.Left, sr.Top, sr.Right, sr.Bottom,
                    px, py, angle, RenderDrawStats.Skipped);
      any = W != 0 && H != 0 && RotatedBounds(ds, X, Y, W, H, px, py, angle, L, T, R, B);
      R = dest.W;  // runs are bounded by the destination width, not the box
    }
    skippedRuns += static_cast<uint64_t>(RenderDrawStats.Skipped);
    drawnRuns += static_cast<uint64_t>(RenderDrawStats.Runs);
    if (src.Memory->Locked() || dest.Memory->Locked()) Fail(it, "left locked", 0, 0);

    const bool opaqueCopy = alpha >= 255 && !df.PaletteIndexed && sf.BitCount == df.BitCount &&
                            sf.RBitMask == df.RBitMask;
    for (int32_t y = 0; y < dest.H; ++y)
      for (int32_t x = 0; x < dest.W; ++x) {
        const uint32_t v = dest.Get(x, y);
        if (v == before[static_cast<size_t>(y * dest.W + x)]) continue;
        if (alpha <= 0) Fail(it, "changed with alpha <= 0", x, y);
        else if (!any || x < L || x >= R || y < T || y >= B) Fail(it, "changed outside the box", x, y);
        else if (opaqueCopy && v == poison) Fail(it, "texel from outside the source rectangle", x, y);
      }
  }
  std::printf("draws_fuzz: %" PRIu64 " draws, %" PRIu64 " runs, %" PRIu64
              " runs dropped by the 64-bit check, %d failures\n",
              it, drawnRuns, skippedRuns, Failures);
  return Failures == 0 ? 0 : 1;
}
