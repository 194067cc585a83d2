#!/usr/bin/env bash
# A way out of a call whose host has stopped, as a new user finds it: kvw-host listening on a
# loopback port, kvw --com1 tcp:127.0.0.1:PORT, the "KVW Demo Host" entry called and the
# password typed, the host's shell on the screen; then the host is stopped (kill -STOP) and F1
# brings the "Disconnect?" question within about a second; 'y' ends the call and the off-line
# desktop returns. A host that is there keeps F1 for itself: before the stop, F1 reaches its
# shell and nothing is asked.
set -euo pipefail
# shellcheck source=lib/tmux.bash
source "$(dirname "$0")/lib/tmux.bash"
kvw=$(realpath "$1")
host="$(dirname "$kvw")/kvw-host"
home_dir="$(dirname "$kvw")/home"
[ -x "$host" ] || { echo "SKIP: no kvw-host beside kvw"; exit 0; }
e2e_begin stalled
host_pid=""
# The listening host is this script's own child: it goes (woken first, if stopped) before the
# tmux server and the work directory.
stop_host() {
  if [ -n "$host_pid" ]; then
    kill -CONT "$host_pid" 2>/dev/null || true
    kill "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  e2e_cleanup
}
trap stop_host EXIT
for f in "$home_dir"/*.MDM "$home_dir"/KVW.hlp; do if [ -f "$f" ]; then cp "$f" "$work/"; fi; done
cd "$work"
mkdir hostdisk
prompt="stalled-host-$$>"
printf '%s\nroot=hostdisk\nshell=/bin/sh\ncopy_only=no\n' \
  "$(printf 'kestrel\n' | "$host" --hash-password)" >kvw-host.conf
for port in $((20000 + $$ % 20000)) $((41000 + $$ % 20000)) 0; do
  [ "$port" = 0 ] && fail "no free port for kvw-host"
  PS1="$prompt " env --default-signal "$host" --listen "$port" 2>host.log &
  host_pid=$!
  wait_until "kvw-host neither listens nor says why it cannot" \
    grep -q "waiting for a caller\|cannot listen" host.log
  grep -q "waiting for a caller" host.log && break
  wait "$host_pid" 2>/dev/null || true
  host_pid=""
done

session_start kvw \
  "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color '$record_pid' '$kvw' --com1 tcp:127.0.0.1:$port; echo \"EXIT STATUS \$?\"; $keep_pane"
wait_for "F10 to Exit"
wait_for "Call            F1"
keys F1
wait_for "Dialing Directory"
wait_for "KVW Demo Host"
selected=$'\e\\[30m\e\\[47m R  KVW Demo Host'
selected_host() { local s; s=$(colours 8) && grep -qE -- "$selected" <<<"$s"; }
keys Down
wait_until "the demo host entry is not selected" selected_host
keys Enter
wait_for "Enter Password:" 30
text kestrel
keys Enter
# The host's shell, and a command through it, so that the host is plainly there.
wait_for "$prompt" 30
text "echo up-\$((20+3))-$$"
keys Enter
wait_for "up-23-$$"

# While the host answers, F1 is its key: the shell echoes it and nothing is asked.
keys F1
wait_for "^[OP"
shows "Disconnect?" && fail "F1 was taken from a host that answers it"

# The host stops. F1 now brings the question within about a second of the key.
kill -STOP "$host_pid"
started_us=$(e2e_now_us)
keys F1
wait_for "Disconnect?" 5
waited_ms=$((($(e2e_now_us) - started_us) / 1000))
wait_for "Are you Sure (y/N)?"
[ "$waited_ms" -le 1500 ] || fail "Disconnect? took ${waited_ms} ms after F1"
keys y
wait_for "Off Line" 20
wait_for "Call            F1"
wait_until "the host's screen is still shown off line" not shows "$prompt"

kill -CONT "$host_pid"
keys F10
wait_for "EXIT STATUS 0"
echo "PASS (Disconnect? ${waited_ms} ms after F1)"
