#!/usr/bin/env bash
# Prints the processor time kvw uses while it waits off line for keys, over 10 seconds, as a
# percentage of one core. Usage: bench/idle_cpu.sh build/kvw
set -euo pipefail
kvw=$(realpath "${1:-build/kvw}")
seconds=${2:-10}
work=$(mktemp -d)
sock="kvw-bench-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
tmux -L "$sock" -f /dev/null new-session -d -s kvw -x 80 -y 25 "'$kvw'"
for _ in $(seq 50); do pid=$(pgrep -n -f "^$kvw" || true); [ -n "$pid" ] && break; sleep 0.1; done
sleep 1
hz=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
start=$(cpu); sleep "$seconds"; end=$(cpu)
awk -v t=$((end - start)) -v hz="$hz" -v s="$seconds" \
  'BEGIN { printf "kvw off line: %.3f%% of one core over %d s (%d ticks of 1/%d s)\n", 100 * t / hz / s, s, t, hz }'
