#!/usr/bin/env bash
# The built program in a real terminal: tmux at 80x25 with LANG unset. Checks the off-line
# desktop against the fixture drawn from the window layout, moves through the menus with the
# keys a user presses, and leaves with F10. Each key is followed by a wait for what it shows.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/tmux.bash
source "$here/lib/tmux.bash"
kvw=$(realpath "$1")
e2e_begin desktop

# Drive C: is the empty work directory: no help file, and the settings written there.
cd "$work"
session_start kvw \
  "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color '$record_pid' '$kvw' --drive C=.; echo \"EXIT STATUS \$?\"; $keep_pane"
wait_screen "$here/fixtures/offline_desktop.txt"

# Down twice selects "Long Distance": its row turns light grey on black (07h) inside the frame,
# and "Call" goes back to black on cyan (30h).
esc=$'\e'
wait_until "Call is not highlighted at start" colours_has 2 "${esc}[37m${esc}[40m Call"
keys Down
wait_until "Hangup not highlighted" colours_has 3 "${esc}[37m${esc}[40m Hangup"
keys Down
wait_until "Long Distance not highlighted" colours_has 4 "${esc}[37m${esc}[40m Long Distance"
wait_until "Call still highlighted" not colours_has 2 "${esc}[37m${esc}[40m Call"

# Right opens Files (off line: "View a File" only) and puts the Phone menu away.
keys Right
wait_for "View a File"
wait_until "Phone menu still shown after Right" not row_has 2 "Hangup"
# Left twice goes Files -> Phone -> Help.
keys Left
wait_for "Hangup"
keys Left
wait_for "No Help Available"
# Right from Help wraps to Phone, where the highlight stayed on "Long Distance".
keys Right
wait_for "Hangup"
wait_until "Long Distance not highlighted after Right" colours_has 4 "${esc}[37m${esc}[40m Long Distance"
# Alt-S opens Settings wherever the current menu is; the auto-answer item toggles by letter.
keys M-s
wait_for "Auto-answer (off)"
keys a
wait_for "Auto-answer (on )"
keys A
wait_for "Auto-answer (off)"
# Alt-B cycles the bell mode: 2 (♪) -> 3 (♫) shown in column 41.
keys M-b
wait_until "bell symbol after Alt-B" row_has 0 "│Off Line│♫│"
# Back to Phone with Alt-P, and out with F10.
keys M-p
wait_for "Exit to DOS"
keys F10
wait_for "EXIT STATUS 0"
shows "KESTRELVIEW (tm) Remote Version" || fail "no exit banner"
shows "Exiting ..." || fail "no Exiting line"
[ "$(stat -c %s KVW.CNF)" = 280 ] || fail "KVW.CNF is not 280 bytes"
# The bell mode chosen with Alt-B was saved.
[ "$(od -An -tu1 -j257 -N1 KVW.CNF | tr -d ' ')" = 3 ] || fail "bell mode not saved"
echo "PASS"
