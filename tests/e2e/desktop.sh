#!/usr/bin/env bash
# The built program in a real terminal: tmux at 80x25 with LANG unset. Checks the off-line
# desktop against the fixture drawn from the window layout, moves through the menus with the
# keys a user presses, and leaves with F10.
set -euo pipefail
kvw=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
sock="kvw-e2e-$$"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

fail() { echo "FAIL: $*"; echo "--- screen:"; screen; exit 1; }
screen() { tmux -L "$sock" capture-pane -p -N -t kvw; }
# Waits up to 10 s for the screen to contain a text.
wait_for() {
  for _ in $(seq 100); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "never saw: $1"
}
keys() { tmux -L "$sock" send-keys -t kvw "$@"; sleep 0.3; }
row() { screen | sed -n "$(($1 + 1))p"; }

cd "$work"
tmux -L "$sock" -f /dev/null new-session -d -s kvw -x 80 -y 25 \
  "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color '$kvw'; echo \"EXIT STATUS \$?\"; sleep 60"
wait_for "F10 to Exit"
sleep 0.3

diff <(screen | sed "s/ *$//") <(sed "s/ *$//" "$here/fixtures/offline_desktop.txt") >"$work/diff" || { cat "$work/diff"; fail "off-line desktop differs"; }

# Down twice selects "Long Distance": its row turns light grey on black (07h) inside the frame,
# and "Call" goes back to black on cyan (30h).
esc=$'\e'
colours() { tmux -L "$sock" capture-pane -p -e -N -t kvw | sed -n "$(($1 + 1))p"; }
colours 2 | grep -qF "${esc}[37m${esc}[40m Call" || fail "Call is not highlighted at start"
keys Down Down
colours 4 | grep -qF "${esc}[37m${esc}[40m Long Distance" || fail "Long Distance not highlighted"
colours 2 | grep -qF "${esc}[37m${esc}[40m Call" && fail "Call still highlighted"

# Right opens Files (off line: "View a File" only) and puts the Phone menu away.
keys Right
wait_for "View a File"
row 2 | grep -q "Hangup" && fail "Phone menu still shown after Right"
# Left twice goes Files -> Phone -> Help.
keys Left Left
wait_for "No Help Available"
# Right from Help wraps to Phone, where the highlight stayed on "Long Distance".
keys Right
wait_for "Hangup"
# Alt-S opens Settings wherever the current menu is; the auto-answer item toggles by letter.
keys M-s
wait_for "Auto-answer (off)"
keys a
wait_for "Auto-answer (on )"
keys A
wait_for "Auto-answer (off)"
# Alt-B cycles the bell mode: 2 (♪) -> 3 (♫) shown in column 41.
keys M-b
row 0 | grep -qF "│Off Line│♫│" || fail "bell symbol after Alt-B"
# Back to Phone with Alt-P; Home selects Call and End selects Exit to DOS.
keys M-p
wait_for "Exit to DOS"
keys F10
wait_for "EXIT STATUS 0"
screen | grep -q "KESTRELVIEW (tm) Remote Version" || fail "no exit banner"
screen | grep -q "Exiting ..." || fail "no Exiting line"
[ "$(stat -c %s KVW.CNF)" = 280 ] || fail "KVW.CNF is not 280 bytes"
# The bell mode chosen with Alt-B was saved.
[ "$(od -An -tu1 -j257 -N1 KVW.CNF | tr -d ' ')" = 3 ] || fail "bell mode not saved"
echo "PASS"
