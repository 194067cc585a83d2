#!/usr/bin/env bash
# Prints the processor time kvw uses on line in the remote-control mode while nothing happens,
# over 10 seconds, as a percentage of one core. The call is made through tmux as a user makes
# it: kvw --com1 demo, F1, the "KVW Demo Host" entry, the password; then the host's shell
# waits at its prompt. The figure is kvw's own (the demo host runs inside it); the shell
# behind the host's screen is a separate process and is not counted. With "chat" the host's
# chat is open while it measures (F10), with "files" the file manager too (F10, F5).
# Usage: bench/online_cpu.sh build/kvw [seconds] [remote|chat|files]
set -euo pipefail
kvw=$(realpath "${1:-build/kvw}")
seconds=${2:-10}
mode=${3:-remote}
case "$mode" in remote | chat | files) ;; *) echo "online_cpu: no mode $mode" >&2; exit 2 ;; esac
home_dir="$(dirname "$kvw")/home"
work=$(mktemp -d)
sock="kvw-bench-online-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; sleep 0.5; rm -rf "$work"' EXIT

screen() { tmux -L "$sock" capture-pane -p -N -t kvw; }
wait_for() {
  for _ in $(seq $((${2:-10} * 10))); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "online_cpu: never saw: $1" >&2
  screen >&2
  exit 1
}
keys() { tmux -L "$sock" send-keys -t kvw "$@"; sleep 0.3; }

for f in "$home_dir"/*.MDM; do if [ -f "$f" ]; then cp "$f" "$work/"; fi; done
mkdir "$work/hostdisk"
host="$(dirname "$kvw")/kvw-host"
if [ -x "$host" ]; then
  hash_line=$(printf 'kestrel\n' | "$host" --hash-password)
else
  hash_line="password_hash=$(openssl passwd -6 kestrel)"
fi
printf '%s\nroot=hostdisk\nshell=/bin/sh\ncopy_only=no\n' "$hash_line" >"$work/kvw-host.conf"
prompt="bench-host-$$>"
cd "$work"
tmux -L "$sock" -f /dev/null new-session -d -s kvw -x 80 -y 25 \
  "env 'PS1=$prompt ' '$kvw' --com1 demo"
wait_for "F10 to Exit"
pid=$(pgrep -n -f "^$kvw --com1 demo")
keys F1
wait_for "KVW Demo Host"
keys Down
keys Enter
wait_for "Enter Password:" 30
tmux -L "$sock" send-keys -t kvw -l kestrel
keys Enter
wait_for "$prompt" 30
shown=$prompt
if [ "$mode" != remote ]; then
  keys F10
  wait_for "Demo host here." 20
  shown="Demo host here."
fi
if [ "$mode" = files ]; then
  keys F5
  wait_for "Copy  Dir  driVe" 20
  shown="Copy  Dir  driVe"
fi
sleep 1

hz=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
# The scheduler's run time of every thread, in nanoseconds: finer than the clock ticks.
run_ns() { cat /proc/"$pid"/task/*/schedstat | awk '{ n += $1 } END { printf "%d", n }'; }
start=$(cpu); start_ns=$(run_ns); sleep "$seconds"; end=$(cpu); end_ns=$(run_ns)
screen | grep -qF "$shown" || { echo "online_cpu: the call ended during the measurement" >&2; exit 1; }
awk -v t=$((end - start)) -v hz="$hz" -v s="$seconds" -v ns=$((end_ns - start_ns)) -v mode="$mode" \
  'BEGIN { printf "kvw on line (" mode ", idle): %.3f%% of one core over %d s (%d ticks of 1/%d s; %.1f ms run time, %.3f%%)\n", 100 * t / hz / s, s, t, hz, ns / 1e6, 100 * ns / 1e9 / s }'
