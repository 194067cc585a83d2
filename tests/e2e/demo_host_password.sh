#!/usr/bin/env bash
# kvw-host's password as a user handles it: --hash-password from a pipe and at a terminal (no
# echo, asked twice), a fresh salt each time, a clear-text password= line and --password
# refused, and a caller on TCP let in by the hashed password and no other.
set -euo pipefail
# shellcheck source=lib/tmux.bash
source "$(dirname "$0")/lib/tmux.bash"
kvw=$(realpath "$1")
host="$(dirname "$kvw")/kvw-host"
e2e_begin hostpw
host_pid=""
# The listening host is this script's own child: it goes before the tmux server and the
# work directory.
stop_host() {
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true; fi
  e2e_cleanup
}
trap stop_host EXIT
cd "$work"
hash_form='^password_hash=\$6\$[./0-9A-Za-z]{16}\$[./0-9A-Za-z]{86}$'

# From a pipe: one line out, the SHA-512 form, a new salt on every run.
first=$(printf 'kestrel\n' | "$host" --hash-password)
second=$(printf 'kestrel\n' | "$host" --hash-password)
printf '%s\n' "$first" | grep -qE "$hash_form" || fail "not a SHA-512 hash line: $first"
[ "$first" != "$second" ] || fail "two runs gave the same salt"
set +e; err=$(printf '' | "$host" --hash-password 2>&1); status=$?; set -e
[ $status = 2 ] || fail "no password on stdin exited $status: $err"
set +e; err=$(printf '%070d\n' 0 | "$host" --hash-password 2>&1); status=$?; set -e
[ $status = 2 ] || fail "a 70-character password exited $status: $err"

# At a terminal: nothing typed is shown, and the password is asked twice. kvw-host turns echo
# off (throwing away what was typed before) just after its prompt, so each answer waits for
# the terminal's echo flag to go as well as for the prompt; the prompt that follows shows that
# the answer was read.
session_start pw "'$host' --hash-password >'$work/tty.out'; echo \"EXIT STATUS \$?\"; $keep_pane"
pw_tty=$(pane_tty)
echo_off() { local s; s=$(stty -F "$pw_tty" -a) && grep -qw -- "-echo" <<<"$s"; }
wait_for "Password:"
wait_until "echo stays on at Password:" echo_off
text "falcon9"; keys Enter
wait_for "Again:"
wait_until "echo stays on at Again:" echo_off
text "falcon9"; keys Enter
wait_for "EXIT STATUS 0"
shows "falcon9" && fail "the typed password was echoed"
grep -qE "$hash_form" "$work/tty.out" || fail "no hash line from the terminal: $(cat "$work/tty.out")"
use_session ""  # what follows has no screen to show on failure

# A clear-text password line and the old option are refused with how to make the hash line.
printf 'password=kestrel\n' >clear.conf
set +e; err=$("$host" --config clear.conf --listen 1 2>&1); status=$?; set -e
[ $status = 2 ] || fail "password= exited $status: $err"
printf '%s\n' "$err" | grep -qF -- "--hash-password" || fail "password= refusal says no remedy: $err"
set +e; err=$("$host" --password kestrel 2>&1); status=$?; set -e
[ $status = 2 ] || fail "--password exited $status: $err"

# A caller on TCP: a wrong password is refused, kestrel is greeted (00h CDh 0Bh 00h).
printf '%s\nshell=/bin/sh\n' "$first" >kvw-host.conf
for port in $((20000 + $$ % 20000)) $((41000 + $$ % 20000)) 0; do
  [ "$port" = 0 ] && fail "no free port for kvw-host"
  env --default-signal "$host" --listen "$port" 2>host.log &
  host_pid=$!
  wait_until "kvw-host neither listens nor says why it cannot" \
    grep -q "waiting for a caller\|cannot listen" host.log
  grep -q "waiting for a caller" host.log && break
  wait "$host_pid" 2>/dev/null || true
  host_pid=""
done
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf '\r\rkestrl\r' >&3
said=$(timeout 10 head -c 30 <&3 | tr -d '\r')
[ "$said" = $'\nWrong password. Try again.' ] || fail "a wrong password got: $(printf '%s' "$said" | od -c)"
printf 'kestrel\r' >&3
greeting=$(timeout 10 head -c 5 <&3 | od -An -tx1 | tr -d ' \n')
[ "$greeting" = "00cd0b0066" ] || fail "kestrel got $greeting, not the greeting and 00h 'f' (Copy alone)"
exec 3>&-
echo "PASS"
