#!/usr/bin/env bash
# The window console against the terminal console, on an X server of its own (Xvfb): the
# processor time per full screen while a host streams full screens (window_bench), then the
# processor time of kvw --window waiting off line, over 10 seconds, as a percentage of one
# core (it must stay below 1 %). Usage: bench/window_bench.sh build [seconds]
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-10}
work=$(mktemp -d)
x_pid="" kvw_pid=""
cleanup() {
  [ -n "$kvw_pid" ] && kill "$kvw_pid" 2>/dev/null && wait "$kvw_pid" 2>/dev/null || true
  [ -n "$x_pid" ] && kill "$x_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
x_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
export SDL_AUDIODRIVER=dummy
status=0
"$build/window_bench" || status=$?

cd "$work"
"$build/kvw" --window </dev/null >/dev/null 2>"$work/kvw.err" &
kvw_pid=$!
sleep 1
hz=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$kvw_pid/stat"; }
start=$(cpu); sleep "$seconds"; end=$(cpu)
awk -v t=$((end - start)) -v hz="$hz" -v s="$seconds" \
  'BEGIN { p = 100 * t / hz / s; printf "kvw --window off line: %.3f%% of one core over %d s (%d ticks of 1/%d s): %s 1%%\n", p, s, t, hz, p < 1 ? "below" : "NOT below"; exit p < 1 ? 0 : 1 }' \
  || status=1
exit "$status"
