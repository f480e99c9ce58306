#!/usr/bin/env bash
# The draws benchmark for both shipped architectures in one run: the native
# benchmark with its peers (pixman, SDL2, the memcpy limit) and our native
# x86-64 draws, then the self-timed harness natively, as win64 and as win32
# under Wine (which runs the code at native speed). Prints one table: every
# build's figure and its ratio to the fastest peer measured natively in this
# same run, and the 32-bit build against the 64-bit one.
#
#   scripts/bench-draws-windows.sh          (builds what it needs with -j2)
#   TESSAREN_RENDER_DISABLE=avx2 scripts/bench-draws-windows.sh   (one level off everywhere)
#   REPEAT=5 CORE=3 scripts/bench-draws-windows.sh   (best of five runs, on core 3)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="${JOBS:-2}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# Builds: the native benchmark and the harness in the linux, win64 and win32 presets.
for preset in linux win64 win32; do
  [ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
done
cmake --build build/linux -j"$jobs" --target tessaren_bench tessaren_draws_selftimed >/dev/null
cmake --build build/win64 -j"$jobs" --target tessaren_draws_selftimed >/dev/null
cmake --build build/win32 -j"$jobs" --target tessaren_draws_selftimed >/dev/null
x64=build/linux/bench/tessaren_draws_selftimed
win64=build/win64/bench/tessaren_draws_selftimed.exe
win32=build/win32/bench/tessaren_draws_selftimed.exe

# Runs, one after the other so that they do not compete, each on one core
# (CORE, default the last) where taskset is at hand. The self-timed harnesses
# run REPEAT times in turn (default 3) and each figure is the best of them:
# on a shared machine one run's figures can be off by a tenth, which the
# ratio between the builds would show as a difference of its own.
repeat="${REPEAT:-3}"
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${CORE:-$(($(nproc) - 1))}"); fi
"${pin[@]}" build/linux/bench/tessaren_bench --benchmark_filter='draws/.*/(tessaren|pixman|sdl2|memcpy_limit)$' \
  --benchmark_min_time=0.3 >"$out/native.txt" 2>/dev/null
for _ in $(seq "$repeat"); do
  "${pin[@]}" "$x64" >>"$out/x64-self.txt"
  "${pin[@]}" scripts/wine-run.sh "$win64" >>"$out/win64.txt" 2>/dev/null
  "${pin[@]}" scripts/wine-run.sh "$win32" >>"$out/win32.txt" 2>/dev/null
done

python3 - "$out" "$repeat" <<'PY'
import sys, re
d = sys.argv[1]
peers = {}
for line in open(f"{d}/native.txt"):
    f = line.split()
    if len(f) >= 9 and f[0] in ("fade_1to1", "fade_2to1", "spin_37") and f[1] in ("32", "16"):
        peers[(f[0], f[1])] = dict(ours=float(f[2]), pixman=float(f[3]), sdl2=float(f[4]), limit=float(f[5]))
def harness(name):
    r, setup, head = {}, {}, ""
    for line in open(f"{d}/{name}.txt"):
        if line.startswith("#"): head = line[2:].strip(); continue
        f = line.split()
        if f[0] == "setup": setup[f[1]] = min(float(f[2]), setup.get(f[1], float("inf")))
        elif len(f) == 3: r[(f[0], f[1])] = min(float(f[2]), r.get((f[0], f[1]), float("inf")))
    return r, setup, head
builds = {n: harness(n) for n in ("x64-self", "win64", "win32")}
for n, (_, _, head) in builds.items(): print(f"{n:9s} {head}")
print()
print(f"ns per logo pixel, the best of {sys.argv[2]} runs of each harness; ratio = ours / fastest peer (pixman, SDL2, measured natively in this run)")
hdr = f"{'work':10s} {'bits':>4s} {'pixman':>8s} {'sdl2':>8s} {'limit':>7s} | {'x64 gbm':>8s} {'r':>5s} | {'x64':>7s} {'r':>5s} | {'win64':>7s} {'r':>5s} | {'win32':>7s} {'r':>5s} | {'w32/w64':>7s} {'x64/lim':>7s}"
print(hdr)
for w in ("fade_1to1", "fade_2to1", "spin_37"):
    for b in ("32", "16"):
        p = peers.get((w, b))
        if not p: continue
        peer = min(p["pixman"], p["sdl2"])
        x = builds["x64-self"][0].get((w, b), float("nan"))
        w64 = builds["win64"][0].get((w, b), float("nan"))
        w32 = builds["win32"][0].get((w, b), float("nan"))
        print(f"{w:10s} {b:>4s} {p['pixman']:8.3f} {p['sdl2']:8.3f} {p['limit']:7.3f} | {p['ours']:8.3f} {p['ours']/peer:5.2f} | "
              f"{x:7.3f} {x/peer:5.2f} | {w64:7.3f} {w64/peer:5.2f} | {w32:7.3f} {w32/peer:5.2f} | {w32/w64:7.2f} {x/p['limit']:7.2f}")
print()
print("setting up and compiling one draw, microseconds")
for n, (_, setup, _) in builds.items():
    print(f"{n:9s} " + "  ".join(f"{k} {v:.2f}" for k, v in setup.items()))
PY
