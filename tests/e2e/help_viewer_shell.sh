#!/usr/bin/env bash
# The help viewer, the file viewer and the DOS shell in a real terminal (tmux at 80x25, LANG
# unset), with the help file the build puts beside the program in home/. Alt-H lists the
# topics; a topic pages with PgDn, PgUp, Down and Up; Alt-V shows a fixture with a colour, a
# long line, a form feed and a Ctrl-Z; Alt-Z runs a shell, and "exit" brings the desktop back.
set -euo pipefail
kvw=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
help_file="$(dirname "$kvw")/home/KVW.hlp"
[ -f "$help_file" ] || { echo "FAIL: no help file at $help_file"; exit 1; }
work=$(mktemp -d)
sock="kvw-e2e-help-$$"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

fail() { echo "FAIL: $*"; echo "--- screen:"; screen; exit 1; }
screen() { tmux -L "$sock" capture-pane -p -N -t kvw; }
colours() { tmux -L "$sock" capture-pane -p -e -N -t kvw | sed -n "$(($1 + 1))p"; }
row() { screen | sed -n "$(($1 + 1))p"; }
# Waits up to 10 s for the screen to contain a text.
wait_for() {
  for _ in $(seq 100); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "never saw: $1"
}
# Waits up to 10 s for screen row $1 to contain a text.
wait_row() {
  for _ in $(seq 100); do
    row "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  fail "row $1 never showed: $2"
}
keys() { tmux -L "$sock" send-keys -t kvw "$@"; sleep 0.3; }

cp "$help_file" "$work/KVW.hlp"
cp "$here/fixtures/view_sample.txt" "$work/VIEW.TXT"
cd "$work"
# COMSPEC names the DOS interpreter, for which the user's SHELL runs.
tmux -L "$sock" -f /dev/null new-session -d -s kvw -x 80 -y 25 \
  "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color SHELL=/bin/sh 'COMSPEC=c:\\command.com' '$kvw'; echo \"EXIT STATUS \$?\"; sleep 60"
wait_for "F10 to Exit"
sleep 0.3
screen >"$work/desktop.txt"
same_desktop() {
  diff <(screen) "$work/desktop.txt" >"$work/diff" || { cat "$work/diff"; fail "$1"; }
}

# The Help pull-down lists the topics of the help file.
keys M-h
wait_for "About KVW Remote"
for title in "Calling a host" "Dialing directory" "Modems and drivers" "File manager" \
  "Terminal mode" "Settings" "Hotkeys" "Viewer and DOS shell"; do
  screen | grep -qF "$title" || fail "no topic $title"
done
screen | grep -q "No Help Available" && fail "the template item is still there"

# A topic by its letter; its first page, the next, back, a line down and Up after it.
keys c
wait_row 3 "Making a call"
row 2 | grep -qF "Help" || fail "no Help title"
row 24 | grep -qF "PgUp/PgDn, ESC to Exit" || fail "no footer"
keys NPage
wait_row 3 "Ending a call"
keys PPage
wait_row 3 "Making a call"
row 22 | grep -qF "reached, the files copied" || fail "the first page's last line"
keys Down
wait_row 21 "reached, the files copied"
row 3 | grep -qF "Making a call" && fail "Down did not scroll"
keys Up
wait_row 3 "Making a call"
keys NPage Up
wait_row 3 "reached, the files copied"
keys Escape
wait_for "About KVW Remote"
screen | grep -qF "PgUp/PgDn" && fail "the viewer is still shown"
keys M-p
wait_for "Exit to DOS"
same_desktop "the desktop after the help differs"

# A file: a colour, a line cut at the frame, a form feed, a Ctrl-Z.
keys M-v
wait_for "Enter Filename:"
keys VIEW.TXT Enter
wait_row 3 "View fixture: first line"
row 2 | grep -qF "View" || fail "no View title"
row 4 | grep -qF "plain yellow plain" || fail "the ANSI sequence is shown or the text lost"
colours 4 | grep -qF "[93myellow" || colours 4 | grep -qE "\[(1;)?33m.*yellow" \
  || fail "no yellow: $(colours 4 | cat -v)"
[ "$(row 5)" = "║ $(printf 'L%.0s' $(seq 77))║" ] || fail "the long line is not cut at column 78"
wait_row 6 "after the long line"
[ "$(row 7)" = "║$(printf ' %.0s' $(seq 78))║" ] || fail "the form feed did not end the page"
keys NPage
wait_row 3 "second page"
row 4 | grep -qF "cut here" || fail "the text before Ctrl-Z"
screen | grep -qF "hidden" && fail "text after Ctrl-Z is shown"
keys Escape
wait_for "Exit to DOS"
sleep 0.3
same_desktop "the desktop after the file view differs"

# The shell: its banner, a command, exit, and the desktop exactly as it was.
keys M-z
wait_for "Type exit to return to KVW Remote."
keys "cd / && echo shell-ran-here" Enter
wait_for "shell-ran-here"
keys exit Enter
wait_for "F10 to Exit"
sleep 0.5
same_desktop "the desktop after the shell differs"

keys F10
wait_for "EXIT STATUS 0"
echo "PASS"
