# Processor time of a saver and of its display server, for the benchmark
# scripts.
#   tessaren_ticks PID...                user and system clock ticks, summed
#   tessaren_cpu_shares SAVER SERVER S   waits S seconds and prints the two
#                                        processes' shares of one core over
#                                        them, in percent: "SAVER SERVER"

tessaren_ticks() {
  local t=0 p
  for p in "$@"; do t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0))); done
  echo "$t"
}

tessaren_cpu_shares() {
  local saver="$1" server="$2" seconds="$3" s0 x0 s1 x1
  s0="$(tessaren_ticks "$saver")"
  x0="$(tessaren_ticks "$server")"
  sleep "$seconds"
  s1="$(tessaren_ticks "$saver")"
  x1="$(tessaren_ticks "$server")"
  awk -v s=$((s1 - s0)) -v x=$((x1 - x0)) -v hz="$(getconf CLK_TCK)" -v t="$seconds" \
    'BEGIN { printf "%.2f %.2f\n", 100 * s / hz / t, 100 * x / hz / t }'
}
