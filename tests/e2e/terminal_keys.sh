#!/usr/bin/env bash
# A terminal call to a board with a light-bar menu, as a new user makes it: kvw on a tcp:
# cable to a small board on a local port (Python, below), the directory's terminal entry
# called, then the arrows, Home and End move the board's highlight and Enter picks an item;
# Ins, Del and the free function keys reach it too. The board names every key it hears on its
# screen, and at the end its record of the bytes is compared with what a PC ANSI terminal
# sends. PgDn and F1 stay the terminal's own. Each key is followed by a wait for its answer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/tmux.bash
source "$here/lib/tmux.bash"
kvw=$(realpath "$1")
home_dir="$(dirname "$kvw")/home"
e2e_begin keys
command -v python3 >/dev/null || fail "python3 is needed for the board"

# The board: one caller; every byte it hears goes to board.bytes. Enter shows the menu; in it
# the arrows, Home and End move the highlight (reverse video) and Enter says what was picked.
# Every other sequence it knows is named on row 20 ("KEY name"); it reads them byte by byte,
# as board software does, so a sequence split across reads is still one key.
cat >"$work/board.py" <<'PY'
import os, socket, sys
items = ["Messages", "Files", "Bulletins", "Goodbye"]
names = {b"\x1b[A": "UP", b"\x1b[B": "DOWN", b"\x1b[C": "RIGHT", b"\x1b[D": "LEFT",
         b"\x1b[H": "HOME", b"\x1b[K": "END", b"\x1b[@": "INS", b"\x7f": "DEL",
         b"\x1bOQ": "F2", b"\x1bOR": "F3", b"\x1bOS": "F4", b"\x1b[15~": "F5",
         b"\x1b[17~": "F6", b"\x1b[18~": "F7", b"\x1b[19~": "F8", b"\x1b[20~": "F9",
         b"\x1b[23~": "F11", b"\x1b[24~": "F12"}
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
with open(sys.argv[1] + ".new", "w") as f:
    f.write(str(listener.getsockname()[1]))
os.rename(sys.argv[1] + ".new", sys.argv[1])
record = open(sys.argv[2], "wb", buffering=0)

def draw(conn, current, line):
    out = "\x1b[2J\x1b[1;1HLIGHT-BAR BOARD\r\n"
    for i, item in enumerate(items):
        out += "\x1b[%d;3H%s %-10s\x1b[0m" % (3 + i, "\x1b[7m" if i == current else "", item)
    out += "\x1b[20;1H%s\x1b[K" % line
    conn.sendall(out.encode())

def serve(conn):
    menu, current, pending, count = False, 0, b"", 0
    while True:
        data = conn.recv(1)
        if not data:
            return
        if not menu:  # until the caller's first Enter (what came before is not the user's)
            if data == b"\r":
                menu = True
                draw(conn, current, "READY")
            continue
        record.write(data)
        pending += data
        if pending == b"\r":
            pending = b""
            count += 1
            draw(conn, current, "CHOSE %s %d" % (items[current], count))
        elif pending in names:
            key, pending = names[pending], b""
            if key == "UP": current = max(current - 1, 0)
            if key == "DOWN": current = min(current + 1, len(items) - 1)
            if key == "HOME": current = 0
            if key == "END": current = len(items) - 1
            count += 1
            draw(conn, current, "KEY %s %d" % (key, count))
        elif not any(seq.startswith(pending) for seq in names):
            count += 1
            draw(conn, current, "OTHER %r %d" % (pending, count))
            pending = b""

while True:  # the caller's DTR drop and raise before a call is a new connection
    conn, _ = listener.accept()
    serve(conn)
    conn.close()
PY
env --default-signal python3 "$work/board.py" "$work/port" "$work/board.bytes" &
board_pid=$!
trap 'kill "$board_pid" 2>/dev/null || true; e2e_cleanup' EXIT
wait_for_file "$work/port"
port=$(<"$work/port")

# The start directory as setup.sh leaves build/home: the help file and the drivers.
for f in "$home_dir"/*.MDM "$home_dir"/KVW.hlp; do if [ -f "$f" ]; then cp "$f" "$work/"; fi; done
cd "$work"
session_start kvw \
  "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color '$record_pid' '$kvw' --com1 tcp:127.0.0.1:$port; echo \"EXIT STATUS \$?\"; $keep_pane"
wait_for "F10 to Exit"
wait_for "Call            F1"

# F1, the board's entry (the directory's first, a terminal entry) and Enter: the call.
keys F1
wait_for "Brindlewickson Support"
keys Enter
wait_until -t 30 "the terminal call did not connect" shows "│C│"
wait_gone "Dialing Directory"
keys Enter
wait_for "READY"

n=0
press() {  # press TMUX-KEY NAME: the key, and the board's line naming it
  n=$((n + 1))
  keys "$1"
  wait_row 20 "$2 $n"
}
# The light bar (black on light grey where the board asks for reverse video): Down twice to
# Bulletins, Up to Files, End to Goodbye, Home to Messages, Down to Files; Enter picks it.
lit() { wait_until "the bar is not on $2" colours_has "$1" $'\e[30m\e[47m '"$2"; }
press Down "KEY DOWN"
press Down "KEY DOWN"
lit 5 Bulletins
press Up "KEY UP"
lit 4 Files
press End "KEY END"
lit 6 Goodbye
press Home "KEY HOME"
lit 3 Messages
press Down "KEY DOWN"
lit 4 Files
press Enter "CHOSE Files"
press Right "KEY RIGHT"
press Left "KEY LEFT"
press IC "KEY INS"
press DC "KEY DEL"
for f in 2 3 4 5 6 7 8 9 11 12; do press "F$f" "KEY F$f"; done

# The terminal's own keys are not sent: F1 asks "Disconnect?" (n keeps the call), F10 does
# nothing on line; the board hears neither. A plain key after them still goes.
keys F1
wait_for "Are you Sure"
keys n
wait_gone "Are you Sure"
keys F10
n=$((n + 1))
text q
wait_row 20 "OTHER b'q' $n"

expected=$'\e[B\e[B\e[A\e[K\e[H\e[B\r\e[C\e[D\e[@\x7f'
expected+=$'\eOQ\eOR\eOS\e[15~\e[17~\e[18~\e[19~\e[20~\e[23~\e[24~q'
got=$(od -An -c "$work/board.bytes" | tr -s ' \n' ' ')
want=$(printf '%s' "$expected" | od -An -c | tr -s ' \n' ' ')
[ "$got" = "$want" ] || fail "the board heard: $got; a PC ANSI terminal sends: $want"

# F1 and y end the call; F10 leaves.
keys F1
wait_for "Are you Sure"
keys y
wait_for "Off Line" 20
wait_for "F10 to Exit"
keys F10
wait_for "EXIT STATUS 0"
echo PASS
