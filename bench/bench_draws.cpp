// The two blended draws of the logo animation against peers on the same
// work, and against the limit of the memory traffic they need:
//   fade: the 600 x 173 logo (about three quarters black, the colour key) at
//         Alpha 128, one to one and shrunk 2:1;
//   spin: the logo at Angle 37, Alpha 127, full size, turned about its centre;
// into 1024 x 768 surfaces of 32 bits (8-8-8) and 16 bits (5-6-5).
// Peers: pixman (the logo with alpha 0 where black, OVER through a solid
// mask of the opacity, nearest filter, the same affine transform, over the
// turned logo's bounding box) and SDL2's software blitter (colour key with
// alpha modulation, scaled blit, its software renderer for the turn).
// Limit: memcpy of the bytes the draw must read (the logo rows it samples)
// and write (the destination pixels it covers).
//
// Every figure is in ns per logo pixel (a destination pixel covered by the
// logo); at exit a table gives each figure's ratio to the fastest peer and to
// the limit.
#include <benchmark/benchmark.h>
#include <pixman.h>

#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/BenchLogo.h"
#include "render/DXRenderDraw.h"
#include "surfaces/DirectDrawSurface.h"
#include "surfaces/MemorySurface.h"
#include "surfaces/PictureCollection.h"

namespace {

using namespace benchlogo;

TRect FadeRectOf(TWork w) {
  const TBox b = FadeRect(w);
  return {b.Left, b.Top, b.Right, b.Bottom};
}

enum TImpl { imTessaren, imPixman, imSdl, imLimit, imEvaluator };
const char* const ImplNames[] = {"tessaren", "pixman", "sdl2", "memcpy_limit", "tessaren_evaluator"};




// The turned logo's bounding box, as the draw works it out.
TRect SpinBox() {
  TRenderSurface d{};
  d.Width = ScreenW;
  d.Height = ScreenH;
  int32_t L, T, R, B;
  RotatedBounds(d, 512, 384, LogoW, LogoH, 0.5, 0.5, SpinAngle, L, T, R, B);
  return {L, T, R, B};
}

// ---------------------------------------------------------------------------
// Results for the closing table: the mean time of the last (largest) run of
// each benchmark.

struct TKey {
  int Work, Bits, Impl;
  bool operator<(const TKey& o) const {
    return std::tie(Work, Bits, Impl) < std::tie(o.Work, o.Bits, o.Impl);
  }
};

struct TSummary {
  std::map<TKey, double> NsPerPixel;
  int Native = -1;  // our routine: 1 native code, 0 the portable evaluator
  ~TSummary() {
    if (NsPerPixel.empty()) return;
    std::printf("\nBlended draws, ns per logo pixel (ratio to the fastest peer, ratio to the memcpy limit)\n");
    if (Native >= 0) std::printf("tessaren scanline routine: %s\n", Native ? "native x86 code" : "portable evaluator");
    std::printf("%-10s %-5s %12s %12s %12s %12s %18s %18s %12s\n", "work", "bits", "tessaren", "pixman",
                "sdl2", "limit", "tessaren/peer", "tessaren/limit", "evaluator");
    for (int w = 0; w < 3; ++w)
      for (int bits : {32, 16}) {
        auto get = [&](int impl) {
          auto it = NsPerPixel.find({w, bits, impl});
          return it == NsPerPixel.end() ? NAN : it->second;
        };
        const double t = get(imTessaren), p = get(imPixman), s = get(imSdl), l = get(imLimit);
        const double peer = std::fmin(p, s);
        std::printf("%-10s %-5d %12.3f %12.3f %12.3f %12.3f %18.2f %18.2f %12.3f\n", WorkNames[w], bits, t,
                    p, s, l, t / peer, t / l, get(imEvaluator));
      }
  }
} Summary;

template <typename F>
void Measure(benchmark::State& state, TWork work, int bits, TImpl impl, F&& once) {
  const auto start = std::chrono::steady_clock::now();
  int64_t n = 0;
  for (auto _ : state) {
    once();
    benchmark::ClobberMemory();
    ++n;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  const double pixels = static_cast<double>(LogoPixels(work));
  state.counters["ns_per_logo_px"] =
      benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  if (n > 0) Summary.NsPerPixel[{work, bits, impl}] = ns / static_cast<double>(n) / pixels;
}

// ---------------------------------------------------------------------------
// Ours: the picture item over memory surfaces, the path the animation takes.

// Evaluator: the same draws with the portable evaluator forced, for
// comparison with the native routine.
void RunTessaren(benchmark::State& state, TWork work, int bits, bool Evaluator) {
  TLogoDraw draw(work, bits);
  RenderMachine().Backend = Evaluator ? TRenderBackend::Evaluator : TRenderBackend::Auto;
  Measure(state, work, bits, Evaluator ? imEvaluator : imTessaren, [&] { draw(); });
  if (!Evaluator) Summary.Native = RenderMachine().EntryIsNative() ? 1 : 0;
  RenderMachine().Backend = TRenderBackend::Auto;
}

// ---------------------------------------------------------------------------
// pixman

void RunPixman(benchmark::State& state, TWork work, int bits) {
  const TPictureGraphic& pic = LogoPicture();
  std::vector<uint32_t> srcBits(pic.Pixels.size());
  for (size_t i = 0; i < srcBits.size(); ++i)
    srcBits[i] = pic.Pixels[i] == 0 ? 0 : 0xFF000000u | pic.Pixels[i];  // black: alpha 0
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, LogoW, LogoH, srcBits.data(), LogoW * 4);
  const int32_t stride = bits == 16 ? ScreenW * 2 : ScreenW * 4;
  std::vector<uint32_t> dstBits(static_cast<size_t>(stride / 4 * ScreenH), 0);
  pixman_image_t* dst = pixman_image_create_bits(bits == 16 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8, ScreenW,
                                                 ScreenH, dstBits.data(), stride);
  const int32_t alpha = work == wkSpin ? SpinAlpha : FadeAlpha;
  const pixman_color_t maskColor{0, 0, 0, static_cast<uint16_t>(alpha * 257)};
  pixman_image_t* mask = pixman_image_create_solid_fill(&maskColor);
  TRect box = FadeRectOf(work);
  if (work != wkFade1) {
    pixman_f_transform f;
    if (work == wkFade2) {
      pixman_f_transform_init_scale(&f, 2.0, 2.0);
    } else {
      box = SpinBox();
      // Destination pixel (relative to the box) -> source point: move to the
      // pivot, turn back, move to the picture's centre.
      const double a = SpinAngle * 2 * M_PI / 256;
      pixman_f_transform t1, rot, t2, tmp;
      pixman_f_transform_init_translate(&t1, box.Left - 512.0, box.Top - 384.0);
      pixman_f_transform_init_rotate(&rot, std::cos(a), -std::sin(a));
      pixman_f_transform_init_translate(&t2, LogoW * 0.5, LogoH * 0.5);
      pixman_f_transform_multiply(&tmp, &rot, &t1);
      pixman_f_transform_multiply(&f, &t2, &tmp);
    }
    pixman_transform_t t;
    pixman_transform_from_pixman_f_transform(&t, &f);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  }
  const int32_t w = box.Right - box.Left, h = box.Bottom - box.Top;
  Measure(state, work, bits, imPixman, [&] {
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, box.Left, box.Top, w, h);
  });
  pixman_image_unref(mask);
  pixman_image_unref(dst);
  pixman_image_unref(src);
}

// ---------------------------------------------------------------------------
// SDL2

void RunSdl(benchmark::State& state, TWork work, int bits) {
  const uint32_t fmt = bits == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
  SDL_Surface* logo = SDL_CreateRGBSurfaceWithFormat(0, LogoW, LogoH, bits, fmt);
  SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, ScreenW, ScreenH, bits, fmt);
  if (!logo || !screen) {
    state.SkipWithError("SDL surfaces");
    return;
  }
  const TPictureGraphic& pic = LogoPicture();
  SDL_LockSurface(logo);
  for (int32_t y = 0; y < LogoH; ++y)
    for (int32_t x = 0; x < LogoW; ++x) {
      const uint32_t p = pic.Pixel(x, y);
      const uint32_t v = SDL_MapRGB(logo->format, (p >> 16) & 255, (p >> 8) & 255, p & 255);
      uint8_t* at = static_cast<uint8_t*>(logo->pixels) + y * logo->pitch + x * (bits / 8);
      if (bits == 16) {
        const uint16_t v16 = static_cast<uint16_t>(v);
        std::memcpy(at, &v16, 2);
      } else {
        std::memcpy(at, &v, 4);
      }
    }
  SDL_UnlockSurface(logo);
  SDL_SetColorKey(logo, SDL_TRUE, 0);
  SDL_SetSurfaceBlendMode(logo, SDL_BLENDMODE_BLEND);
  if (work == wkSpin) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(screen);
    SDL_Texture* tex = renderer ? SDL_CreateTextureFromSurface(renderer, logo) : nullptr;
    if (!tex) {
      state.SkipWithError("SDL software renderer");
    } else {
      SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
      SDL_SetTextureAlphaMod(tex, SpinAlpha);
      const SDL_Rect dst{512 - LogoW / 2, 384 - LogoH / 2, LogoW, LogoH};
      const SDL_Point centre{LogoW / 2, LogoH / 2};
      const double degrees = SpinAngle * 360.0 / 256.0;
      Measure(state, work, bits, imSdl, [&] {
        SDL_RenderCopyEx(renderer, tex, nullptr, &dst, degrees, &centre, SDL_FLIP_NONE);
        SDL_RenderFlush(renderer);
      });
    }
    if (tex) SDL_DestroyTexture(tex);
    if (renderer) SDL_DestroyRenderer(renderer);
  } else {
    SDL_SetSurfaceAlphaMod(logo, FadeAlpha);
    const TRect r = FadeRectOf(work);
    SDL_Rect dst{r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top};
    Measure(state, work, bits, imSdl, [&] {
      SDL_Rect d = dst;
      if (work == wkFade1)
        SDL_BlitSurface(logo, nullptr, screen, &d);
      else
        SDL_BlitScaled(logo, nullptr, screen, &d);
    });
  }
  SDL_FreeSurface(screen);
  SDL_FreeSurface(logo);
}

// ---------------------------------------------------------------------------
// The limit: one memcpy of the logo rows the draw samples into a scratch
// block, and one of a scratch block into the destination rows it covers.

void RunLimit(benchmark::State& state, TWork work, int bits) {
  const int32_t bpp = bits / 8;
  const int32_t readRows = work == wkFade2 ? LogoH / 2 : LogoH;
  std::vector<uint8_t> logo(static_cast<size_t>(LogoW * LogoH * bpp), 1);
  std::vector<uint8_t> scratchIn(static_cast<size_t>(LogoW * readRows * bpp));
  std::vector<uint8_t> screen(static_cast<size_t>(ScreenW * ScreenH * bpp));
  const int32_t outW = work == wkFade2 ? 300 : LogoW, outH = work == wkFade2 ? 86 : LogoH;
  std::vector<uint8_t> scratchOut(static_cast<size_t>(outW * outH * bpp), 2);
  const TRect r = FadeRectOf(work == wkSpin ? wkFade1 : work);
  Measure(state, work, bits, imLimit, [&] {
    std::memcpy(scratchIn.data(), logo.data(), scratchIn.size());
    for (int32_t y = 0; y < outH; ++y)
      std::memcpy(&screen[static_cast<size_t>(((r.Top + y) * ScreenW + r.Left) * bpp)],
                  &scratchOut[static_cast<size_t>(y * outW * bpp)], static_cast<size_t>(outW * bpp));
    benchmark::DoNotOptimize(scratchIn.data());
    benchmark::DoNotOptimize(screen.data());
  });
}

const bool Registered = [] {
  for (int w = 0; w < 3; ++w)
    for (int bits : {32, 16})
      for (int impl = 0; impl < 5; ++impl) {
        const std::string name = std::string("draws/") + WorkNames[w] + "/rgb" + std::to_string(bits) + "/" +
                                 ImplNames[impl];
        benchmark::RegisterBenchmark(name.c_str(), [w, bits, impl](benchmark::State& st) {
          const TWork work = static_cast<TWork>(w);
          switch (impl) {
            case imTessaren: RunTessaren(st, work, bits, false); break;
            case imEvaluator: RunTessaren(st, work, bits, true); break;
            case imPixman: RunPixman(st, work, bits); break;
            case imSdl: RunSdl(st, work, bits); break;
            case imLimit: RunLimit(st, work, bits); break;
          }
        })->Unit(benchmark::kMicrosecond);
      }
  return true;
}();

}  // namespace
