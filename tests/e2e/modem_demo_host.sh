#!/usr/bin/env bash
# A remote-control call through the built-in modem, as README tells a new user to make it, in a
# real terminal (tmux at 80x25, LANG unset): build/kvw-host listening on a local port, kvw
# --com1 modem with the modem's driver installed from the Settings menu, and the "KVW Demo
# Host" entry, whose number DEMO the phone book gives to that port as a raw entry. The password,
# the host's shell, F10 for its chat and F5 for the file manager; Copy brings a file from the
# host and takes one to it, each of every byte value and random bytes, and both arrive byte for
# byte; Esc, F1 and 'y' hang up and kvw-host sees its caller go.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/tmux.bash
source "$here/lib/tmux.bash"
# shellcheck source=lib/modem.bash
source "$here/lib/modem.bash"
kvw=$(realpath "$1")
home_dir="$(dirname "$kvw")/home"
host="$(dirname "$kvw")/kvw-host"
e2e_begin modemhost
host_pid=""
stop_host() {
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true; fi
  e2e_cleanup
}
trap stop_host EXIT
[ -x "$host" ] || fail "no kvw-host beside $kvw"
modem_home
cd "$work"

# The host's own directory and disk; the files to copy each way.
mkdir -p hostside/hostdisk/DATA hostside/hostdisk/BACK UP
make_file() {
  python3 - "$1" "$2" <<'PY' 2>/dev/null || { head -c "$2" /dev/urandom >"$1"; }
import os, sys
data = bytes(range(256)) * 4 + b"\xf6\x05\x02\x1b\xff\x00\r\n" * 32
data += os.urandom(int(sys.argv[2]) - len(data))
open(sys.argv[1], "wb").write(data)
PY
}
make_file hostside/hostdisk/DATA/DOWN.BIN 40000
make_file UP/UP.BIN 12000
hash_line=$(printf 'kestrel\n' | "$host" --hash-password)
printf '%s\nroot=hostdisk\nshell=/bin/sh\ncopy_only=no\n' "$hash_line" >hostside/kvw-host.conf
port=$(free_port)
prompt="modem-host-$$>"
(cd hostside && PS1="$prompt " exec env --default-signal "$host" --listen "$port" --refusal-wait-ms 1) 2>host.log &
host_pid=$!
wait_until "kvw-host neither listens nor says why it cannot" \
  grep -q "waiting for a caller\|cannot listen" host.log
grep -q "waiting for a caller" host.log || fail "kvw-host cannot listen: $(cat host.log)"
# The phone book as README shows it, on this port.
printf '# NUMBER  HOST[:PORT]  [raw]\nDEMO      127.0.0.1:%s   raw\n' "$port" >Modem.Pbk

session_start kvw \
  "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color '$record_pid' '$kvw' --com1 modem; echo \"EXIT STATUS \$?\"; $keep_pane"
install_netmodem
call_entry 8 "KVW Demo Host"
wait_for "Enter Password:" 30
wait_until "no connect mark in the status columns" shows "│C│"
text kestrel
keys Enter
wait_for "$prompt" 30
wait_until "the password window is still shown" not shows "Enter Password"

keys F10
wait_for "Demo host here." 20
keys F5
wait_for "File Transfer" 20
wait_for "Copy  Dir  driVe" 20

# Host to here: into drive C:, the program's start directory.
keys c
wait_for "From:"
text 'HC:\DATA\*.*'
keys Enter
wait_for "To:"
text 'RC:\'
keys Enter
wait_for "Copying from DOWN.BIN to DOWN.BIN" 30
wait_for_file DOWN.BIN 30
wait_until -t 60 "DOWN.BIN did not arrive whole" cmp -s hostside/hostdisk/DATA/DOWN.BIN DOWN.BIN
wait_until -t 30 "the command bar did not come back" row_has 21 "Copy  Dir  driVe"

# Here to the host.
keys c
wait_until "no second From:" test "$(screen | grep -c 'From:')" -ge 2
text 'RC:\UP\*.BIN'
keys Enter
wait_until "no second To:" test "$(screen | grep -c 'To:')" -ge 2
text 'HC:\BACK\'
keys Enter
wait_for "Copying from UP.BIN to UP.BIN" 30
wait_until -t 60 "UP.BIN did not arrive whole" cmp -s UP/UP.BIN hostside/hostdisk/BACK/UP.BIN
wait_until -t 30 "the command bar did not come back" row_has 21 "Copy  Dir  driVe"
shows "Not responding" && fail "a request went unanswered"

keys Escape
wait_until "the file manager did not close" not shows "File Transfer"
wait_for "Demo host here."
keys F1
wait_for "Disconnect?"
keys y
modem_set_up_again
wait_until "kvw-host did not see its caller go" grep -q "the call ended" host.log
keys F10
wait_for "EXIT STATUS 0"
cmp hostside/hostdisk/DATA/DOWN.BIN DOWN.BIN || fail "DOWN.BIN differs"
cmp UP/UP.BIN hostside/hostdisk/BACK/UP.BIN || fail "UP.BIN differs"
echo "PASS"
