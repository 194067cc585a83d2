#!/usr/bin/env bash
# Zmodem both ways with a board, as a new user does it in a real terminal (tmux at 80x25, LANG
# unset): kvw --com1 tcp: to a small board of our own on a local port (Python, below), the
# directory's terminal entry called. D on the board runs lrzsz's sz on a file: the program
# spots the sender and downloads at once, with the progress window and without the dialog, into
# the download directory, which it makes; the file is byte for byte what was sent and KVW.LOG
# has its "R" line. Then U on the board runs rz; PgUp, the file's name, Zmodem in the protocol
# bar, Go: the progress window, rz takes the file byte for byte, and KVW.LOG has its "S" line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/tmux.bash
source "$here/lib/tmux.bash"
kvw=$(realpath "$1")
home_dir="$(dirname "$kvw")/home"
for program in python3 sz rz tmux; do
  command -v "$program" >/dev/null || { echo "SKIP: $program is needed (python3, lrzsz, tmux)"; exit 0; }
done
e2e_begin zmodem
cd "$work"

# The board: one caller at a time; Enter shows its menu, D runs sz on the download file with
# the connection as its line, U runs rz into uploads/. Each run's start and end go to board.log.
cat >board.py <<'PY'
import os, socket, subprocess, sys
port_file, log_file, download, uploads = sys.argv[1:5]
log = open(log_file, "a", buffering=1)
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
with open(port_file + ".new", "w") as f:
    f.write(str(listener.getsockname()[1]))
os.rename(port_file + ".new", port_file)

def menu(conn):
    conn.sendall(b"\x1b[2J\x1b[1;1HZMODEM TEST BOARD\r\n\r\n"
                 b"  D  download the board file\r\n  U  upload a file\r\n\r\nChoice: ")

def run(conn, what, argv, cwd):
    log.write(what + " started\n")
    status = subprocess.run(argv, stdin=conn.fileno(), stdout=conn.fileno(),
                            stderr=subprocess.DEVNULL, cwd=cwd).returncode
    log.write("%s ended %d\n" % (what, status))
    menu(conn)

while True:  # the caller's DTR drop and raise before a call is a new connection
    conn, _ = listener.accept()
    log.write("connected\n")
    while True:
        data = conn.recv(1)
        if not data:
            break
        key = data.decode("latin-1").lower()
        if key == "\r":
            menu(conn)
        elif key == "d":
            conn.sendall(b"\r\nStarting Zmodem send\r\n")
            run(conn, "sz", ["sz", "-q", os.path.abspath(download)], os.path.dirname(download))
        elif key == "u":
            conn.sendall(b"\r\nStart your Zmodem upload now\r\n")
            run(conn, "rz", ["rz", "-q"], uploads)
    log.write("closed\n")
    conn.close()
PY

# What goes each way: every byte value (ZDLE, XON, XOFF, CR after '@' among them) and random
# bytes, enough for the progress window to stay up a while on a fast line.
mkdir board uploads
# The program sends slower than it receives: the upload is the smaller.
python3 - board/NEWS.ZIP UP.BIN <<'PY'
import os, sys
for path, size in zip(sys.argv[1:], (8 << 20, 1 << 20)):
    data = bytes(range(256)) * 16 + b"@\r\x18\x11\x13\x91\x93" * 100 + os.urandom(size)
    open(path, "wb").write(data)
PY
env --default-signal python3 board.py board.port board.log board/NEWS.ZIP uploads 2>board.err &
board_pid=$!
trap 'kill "$board_pid" 2>/dev/null || true; e2e_cleanup' EXIT
wait_for_file board.port
port=$(<board.port)
board_has() { grep -qx -- "$1" board.log; }
log_has() { [ -f KVW.LOG ] && grep -q -- "$1" KVW.LOG; }

# The start directory as setup.sh leaves build/home: the help file and the drivers.
for f in "$home_dir"/*.MDM "$home_dir"/KVW.hlp; do if [ -f "$f" ]; then cp "$f" .; fi; done
session_start kvw \
  "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color '$record_pid' '$kvw' --com1 tcp:127.0.0.1:$port; echo \"EXIT STATUS \$?\"; $keep_pane"
wait_for "F10 to Exit"

# F1, the directory's first entry (the terminal entry) and Enter: the call, which is logged.
keys F1
wait_for "Brindlewickson Support"
keys Enter
wait_until -t 30 "the terminal call did not connect" shows "│C│"
wait_gone "Dialing Directory"
wait_until "the call has no connect line in KVW.LOG" log_has "Brindlewickson"
keys Enter
wait_for "ZMODEM TEST BOARD"

# The download: D, and sz's ZRQINIT starts it without a key more.
text d
wait_for "Starting Zmodem send"
progress_shows() { shows "Current Block" && shows "$1"; }
wait_until -t 20 "no progress window for NEWS.ZIP" progress_shows "NEWS.ZIP"
wait_until -t 60 "sz did not end" board_has "sz ended 0"
wait_gone "Current Block" 60
[ -f KESTREL/NEWS.ZIP ] || fail "nothing in the download directory: $(ls -R KESTREL 2>&1)"
cmp board/NEWS.ZIP KESTREL/NEWS.ZIP || fail "NEWS.ZIP differs from what the board sent"
wait_until "no R line for NEWS.ZIP in KVW.LOG" log_has '"R",.*NEWS.ZIP'
[ ! -e KESTREL/KVW.LOG ] || fail "the call log went into the download directory"
wait_for "Choice:"

# The upload: U starts rz on the board; PgUp opens File Send.
text u
wait_for "Start your Zmodem upload now"
wait_until "the board did not start rz" board_has "rz started"
keys PPage
wait_for "File Send"
text UP.BIN
keys Enter
wait_for "Protocol"
keys p
wait_for "Batch"
keys b
wait_for "Zmodem"
keys Right Enter
wait_for "Protocol:      Zmodem"
keys g
wait_until -t 20 "no progress window for UP.BIN" progress_shows "UP.BIN"
wait_until -t 60 "rz did not end" board_has "rz ended 0"
wait_gone "Current Block" 60
[ -f uploads/up.bin ] || [ -f uploads/UP.BIN ] || fail "rz received nothing: $(ls uploads)"
cmp UP.BIN uploads/up.bin 2>/dev/null || cmp UP.BIN uploads/UP.BIN \
  || fail "UP.BIN differs from what rz received"
wait_until "no S line for UP.BIN in KVW.LOG" log_has '"S",.*UP.BIN'

# F1 and y hang up; F10 leaves.
keys F1
wait_for "Disconnect?"
keys y
wait_until "the board did not see the call end" board_has "closed"
keys F10
wait_for "EXIT STATUS 0"
echo "PASS"
