#!/usr/bin/env bash
# The help viewer, the file viewer and the DOS shell in a real terminal (tmux at 80x25, LANG
# unset), with the help file the build puts beside the program in home/. Alt-H lists the
# topics; a topic pages with PgDn, PgUp, Down and Up; Alt-V shows a fixture with a colour, a
# long line, a form feed and a Ctrl-Z; Alt-Z runs a shell, and "exit" brings the desktop back.
# Each key is followed by a wait for what it shows.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/tmux.bash
source "$here/lib/tmux.bash"
kvw=$(realpath "$1")
help_file="$(dirname "$kvw")/home/KVW.hlp"
[ -f "$help_file" ] || { echo "FAIL: no help file at $help_file"; exit 1; }
e2e_begin help

cp "$help_file" "$work/KVW.hlp"
cp "$here/fixtures/view_sample.txt" "$work/VIEW.TXT"
cd "$work"
# COMSPEC names the DOS interpreter, for which the user's SHELL runs.
session_start kvw \
  "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color SHELL=/bin/sh 'COMSPEC=c:\\command.com' '$record_pid' '$kvw'; echo \"EXIT STATUS \$?\"; $keep_pane"
# The desktop it starts with is the off-line one; each excursion must bring it back exactly.
desktop="$here/fixtures/offline_desktop.txt"
wait_screen "$desktop"

# The Help pull-down lists the topics of the help file.
keys M-h
wait_for "About KVW Remote"
for title in "Calling a host" "Dialing directory" "Modems and drivers" "File manager" \
  "Terminal mode" "Settings" "Hotkeys" "Viewer and DOS shell"; do
  wait_until "no topic $title" shows "$title"
done
wait_until "the template item is still there" not shows "No Help Available"

# A topic by its letter; its first page, the next, back, a line down and Up after it.
keys c
wait_row 3 "Making a call"
wait_until "no Help title" row_has 2 "Help"
wait_until "no footer" row_has 24 "PgUp/PgDn, ESC to Exit"
keys NPage
wait_row 3 "Ending a call"
keys PPage
wait_row 3 "Making a call"
wait_until "the first page's last line" row_has 22 "reached, the files copied"
keys Down
wait_row 21 "reached, the files copied"
wait_until "Down did not scroll" not row_has 3 "Making a call"
keys Up
wait_row 3 "Making a call"
keys NPage
wait_row 3 "Ending a call"
keys Up
wait_row 3 "reached, the files copied"
keys Escape
wait_for "About KVW Remote"
wait_until "the viewer is still shown" not shows "PgUp/PgDn"
keys M-p
wait_for "Exit to DOS"
wait_screen "$desktop" "the desktop after the help differs"

# A file: a colour, a line cut at the frame, a form feed, a Ctrl-Z.
keys M-v
wait_for "Enter Filename:"
text VIEW.TXT
wait_for "Enter Filename: VIEW.TXT"
keys Enter
wait_row 3 "View fixture: first line"
wait_until "no View title" row_has 2 "View"
wait_until "the ANSI sequence is shown or the text lost" row_has 4 "plain yellow plain"
yellow_on_row_4() {
  colours_has 4 "[93myellow" || { local s; s=$(colours 4) && grep -qE "\[(1;)?33m.*yellow" <<<"$s"; }
}
wait_until "no yellow: $(colours 4 | cat -v)" yellow_on_row_4
wait_until "the long line is not cut at column 78" row_is 5 "║ $(printf 'L%.0s' $(seq 77))║"
wait_row 6 "after the long line"
wait_until "the form feed did not end the page" row_is 7 "║$(printf ' %.0s' $(seq 78))║"
keys NPage
wait_row 3 "second page"
wait_until "the text before Ctrl-Z" row_has 4 "cut here"
# What follows the Ctrl-Z would be drawn on the same row, with the text before it.
shows "hidden" && fail "text after Ctrl-Z is shown"
keys Escape
wait_for "Exit to DOS"
wait_screen "$desktop" "the desktop after the file view differs"

# The shell: its banner, a command (its output differs from the typed line, so the shell ran
# it), exit, and the desktop exactly as it was.
keys M-z
wait_for "Type exit to return to KVW Remote."
text "cd / && echo shell-ran-\$((40+2))"
keys Enter
wait_for "shell-ran-42"
text exit
keys Enter
wait_for "F10 to Exit"
wait_screen "$desktop" "the desktop after the shell differs"

keys F10
wait_for "EXIT STATUS 0"
echo "PASS"
