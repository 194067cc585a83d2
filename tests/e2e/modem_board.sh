#!/usr/bin/env bash
# A telnet board on the Internet called through the built-in modem, as a new user does it in a
# real terminal (tmux at 80x25, LANG unset): kvw --com1 modem, the modem's driver installed from
# the Settings menu, a phone book that gives the directory's "Brindlewickson Support" number to
# a board of our own on 127.0.0.1 (lib/telnet_board.py: telnet negotiation, an ANSI screen, and
# lrzsz's sb through the telnet stream), the entry called. The board's screen shows in its
# colours; a Ymodem batch of every byte value and random bytes (0FFh runs, CR NUL, IAC
# sequences among them) arrives byte for byte in the download directory; F1 and 'y' hang up
# and the board sees the connection end. Then the "KVW Demo Host" entry, whose number the book
# gives to a port nobody listens on: "Busy, Redial (Y/n)?", Enter, the redial countdown, ESC.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/tmux.bash
source "$here/lib/tmux.bash"
# shellcheck source=lib/modem.bash
source "$here/lib/modem.bash"
kvw=$(realpath "$1")
home_dir="$(dirname "$kvw")/home"
for program in python3 sb; do
  command -v "$program" >/dev/null || { echo "SKIP: $program is needed (python3, lrzsz)"; exit 0; }
done
e2e_begin board
board_pid=""
stop_board() {
  if [ -n "$board_pid" ]; then kill "$board_pid" 2>/dev/null || true; wait "$board_pid" 2>/dev/null || true; fi
  e2e_cleanup
}
trap stop_board EXIT
modem_home
cd "$work"

# The file the board sends: every byte value in order and backwards, the sequences telnet
# treats specially, and random bytes.
mkdir files
python3 - files/BOARD.BIN <<'PY'
import os, sys
data = bytes(range(256)) * 8 + bytes(reversed(range(256))) * 8
data += b"\xff\xff\xff\xfb\x01\r\x00\r\n\xff\xfa\x18\x01\xff\xf0\r\r\x00\xff" * 64
data += os.urandom(96 * 1024)
open(sys.argv[1], "wb").write(data)
PY
env --default-signal python3 "$here/lib/telnet_board.py" board.port board.log files/BOARD.BIN 2>board.err &
board_pid=$!
wait_for_file board.port
board_port=$(<board.port)
closed_port=$(free_port)
cat >Modem.Pbk <<EOF
# The board, and a number whose host refuses every call.
555-0187   127.0.0.1:$board_port
DEMO       127.0.0.1:$closed_port   raw
EOF

session_start kvw \
  "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color '$record_pid' '$kvw' --com1 modem; echo \"EXIT STATUS \$?\"; $keep_pane"
install_netmodem

# The preset terminal entry: its number, with the area code in front, ends in the book's.
call_entry 7 "Brindlewickson Support"
wait_for "Dialing Phone"
wait_until -t 30 "the call never connected" shows "│C│"
# The board's greeting, sent the moment the call connects and longer than the receive ring,
# comes whole: its last line is on the screen. Then its telnet negotiation, and its request
# for Enter.
wait_for "Welcome, caller: the loopback board greets at once" 20
wait_for "Press ENTER to continue" 20
board_has() { grep -qx -- "$1" board.log; }
for line in "remote BINARY on" "local BINARY on" "remote SGA on" "local SGA on" "local ECHO on" \
  "ttype ANSI" "naws 80 25"; do
  board_has "$line" || { cat board.log; fail "the board's negotiation lacks: $line"; }
done
keys Enter
wait_for "THE LOOPBACK TELNET BOARD"
wait_for "Your terminal: ANSI 80x25"
wait_for "Choice:"
# Its colours: bright yellow on blue for the frame, bright green for the terminal line.
wait_until "the board's frame is not yellow on blue" colours_has 1 $'\e[93m\e[44m'
wait_until "the terminal line is not green" colours_has 5 $'\e[92m'

# D on the board starts sb; PgDn opens File Receive with the name found on the screen.
text d
wait_for "Starting Ymodem batch: BOARD.BIN"
wait_until "the board did not start sb" board_has "sb started"
keys NPage
wait_for "File Receive"
wait_for "BOARD.BIN"
keys p
wait_for "Batch"
keys b
wait_for "Batch/Ymodem"
keys Enter
wait_for "Protocol:      Batch/Ymodem"
keys g
# The download directory is new: the program makes it and says so.
wait_for "Download directory created"
keys Space
wait_until -t 60 "sb did not end" grep -q "^sb ended" board.log
board_has "sb ended 0" || { cat board.log; fail "sb failed"; }
wait_for "Transfer complete."
[ -f KESTREL/BOARD.BIN ] || fail "nothing in the download directory: $(ls -R KESTREL 2>&1)"
cmp files/BOARD.BIN KESTREL/BOARD.BIN || fail "BOARD.BIN differs from what the board sent"

# F1 hangs up: the board sees its caller go.
keys F1
wait_for "Disconnect?"
keys y
wait_until "the board did not see the call end" board_has "closed"
modem_set_up_again

# A refused call is a busy line: the first asks, Enter counts down to the redial, ESC stops it.
call_entry 8 "KVW Demo Host"
wait_for "Busy, Redial (Y/n)?" 30
keys Enter
wait_for "Seconds to Redial.."
wait_until "the countdown is not shown" shows "Seconds to Redial.."
keys Escape
modem_set_up_again

keys F10
wait_for "EXIT STATUS 0"
echo "PASS"
