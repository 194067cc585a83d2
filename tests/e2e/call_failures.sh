#!/usr/bin/env bash
# Calls that fail, as a new user meets them in a real terminal (tmux at 80x25, LANG unset):
# kvw --com1 tcp:127.0.0.1:PORT with nothing listening there, the "KVW Demo Host" entry called,
# and the notice "No Answer From the Host"; then kvw-host listening on the port, three wrong
# passwords, "Password Refused, Try Again" under the prompt after the first two and the notice
# "Password Refused" after the third; and "Host is Busy" while another caller has the host.
# None of the calls got in, so KVW.LOG holds no line of any.
set -euo pipefail
# shellcheck source=lib/tmux.bash
source "$(dirname "$0")/lib/tmux.bash"
kvw=$(realpath "$1")
host="$(dirname "$kvw")/kvw-host"
home_dir="$(dirname "$kvw")/home"
e2e_begin fails
host_pid=""
# The listening host is this script's own child: it goes before the tmux server and the
# work directory.
stop_host() {
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true; fi
  e2e_cleanup
}
trap stop_host EXIT
[ -x "$host" ] || fail "no kvw-host beside $kvw"
for f in "$home_dir"/KVW.hlp; do if [ -f "$f" ]; then cp "$f" "$work/"; fi; done
cd "$work"

port_closed() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=0
for candidate in $((20000 + $$ % 20000)) $((41000 + $$ % 20000)) $((30500 + $$ % 9000)); do
  if port_closed "$candidate"; then port=$candidate; break; fi
done
[ "$port" != 0 ] || fail "no closed port to call"

# F1, the demo host (the directory's second entry), Enter.
selected=$'\e\\[30m\e\\[47m R  KVW Demo Host'
colours_match() { local s; s=$(colours "$1") && grep -qE -- "$2" <<<"$s"; }
call_demo_host() {
  wait_for "F10 to Exit"
  wait_for "Call            F1"
  keys F1
  wait_for "Dialing Directory"
  wait_until "no demo host entry on row 8" colours_has 8 "R  KVW Demo Host"
  colours_match 8 "$selected" || keys Down
  wait_until "the demo host entry is not selected" colours_match 8 "$selected"
  keys Enter
}
start_kvw() {
  session_start "$1" \
    "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color '$record_pid' '$kvw' --com1 tcp:127.0.0.1:$port; echo \"EXIT STATUS \$?\"; $keep_pane"
}
no_call_logged() {
  if [ -f KVW.LOG ] && grep -q '^"[CD]"' KVW.LOG; then
    cat -v KVW.LOG
    fail "$1"
  fi
}

# Nothing listens: the cable's far end never comes, and the program says so. The password is
# never asked for and the call never shows as connected.
start_kvw closed
call_demo_host
no_answer_or_prompt() { shows "No Answer From the Host" || shows "Enter Password:" || shows "│C│"; }
wait_until -t 30 "no notice after calling a closed port" no_answer_or_prompt
shows "No Answer From the Host" || fail "a closed port was taken for a call"
keys Escape
wait_gone "No Answer From the Host"
wait_for "Off Line"
keys F10
wait_for "EXIT STATUS 0"
no_call_logged "a call to a closed port was logged"

# kvw-host on the port, with a password; three wrong ones.
hash_line=$(printf 'kestrel\n' | "$host" --hash-password)
mkdir hostdisk
printf '%s\nroot=hostdisk\nshell=/bin/sh\n' "$hash_line" >kvw-host.conf
env --default-signal "$host" --listen "$port" --refusal-wait-ms 1 2>host.log &
host_pid=$!
wait_until "kvw-host neither listens nor says why it cannot" \
  grep -q "waiting for a caller\|cannot listen" host.log
grep -q "waiting for a caller" host.log || fail "kvw-host cannot listen: $(cat host.log)"

start_kvw wrong
call_demo_host
wait_for "Enter Password:" 30
for attempt in 1 2 3; do
  text "falcon$attempt"
  # The refusal of the last one goes once something new is typed.
  wait_gone "Try Again"
  keys Enter
  if [ "$attempt" != 3 ]; then wait_for "Password Refused, Try Again" 20; fi
done
refused() { shows "Password Refused" && ! shows "Try Again"; }
wait_until -t 20 "no notice after the third wrong password" refused
shows "Enter Password:" && fail "the password window is still up under the notice"
keys Escape
wait_gone "Password Refused"
wait_for "Off Line"
keys F10
wait_for "EXIT STATUS 0"
no_call_logged "a call refused at the password was logged"

# A second caller while the host is taken: the first is a plain TCP connection here.
exec 4<>"/dev/tcp/127.0.0.1/$port"
wait_until "kvw-host did not take the first caller" grep -q "a caller is on the line" host.log
start_kvw second
call_demo_host
wait_until -t 30 "no notice for a busy host" shows "Host is Busy"
shows "Enter Password:" && fail "a busy host was asked for a password"
keys Escape
wait_gone "Host is Busy"
wait_for "Off Line"
keys F10
wait_for "EXIT STATUS 0"
exec 4>&-
no_call_logged "a call to a busy host was logged"
echo "PASS"
