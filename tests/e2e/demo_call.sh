#!/usr/bin/env bash
# A first remote-control call as a new user makes it, in a real terminal (tmux at 80x25, LANG
# unset): kvw --com1 demo, F1, the "KVW Demo Host" entry called, a mistyped password and then
# the right one, the demo host's shell on the screen, a command and its output, F10 for the
# host's chat, F5 for the file manager and a listing of the host's drive, F1 and 'y' to hang
# up, "Off Line" again; a second call given up with ESC at the password, off line with the
# Phone menu down; and KVW.LOG with the first call's connect and disconnect lines (the second
# never got past the password, so it was no call). Each key is followed by a wait for what it
# shows.
set -euo pipefail
# shellcheck source=lib/tmux.bash
source "$(dirname "$0")/lib/tmux.bash"
kvw=$(realpath "$1")
home_dir="$(dirname "$kvw")/home"
e2e_begin demo

# The start directory as scripts/setup.sh makes build/home: the drivers and the help file the
# build put there, the demo host's settings and the disk it serves.
for f in "$home_dir"/*.MDM "$home_dir"/KVW.hlp; do if [ -f "$f" ]; then cp "$f" "$work/"; fi; done
mkdir "$work/hostdisk"
echo "a file on the host" >"$work/hostdisk/HOSTFILE.TXT"
# The password line is made as README tells: kvw-host --hash-password (openssl's SHA-512 crypt
# when kvw-host was not built).
host="$(dirname "$kvw")/kvw-host"
if [ -x "$host" ]; then
  hash_line=$(printf 'kestrel\n' | "$host" --hash-password)
else
  hash_line="password_hash=$(openssl passwd -6 kestrel)"
fi
printf '%s\nroot=hostdisk\nshell=/bin/sh\ncopy_only=no\n' "$hash_line" >"$work/kvw-host.conf"
prompt="demo-host-$$>"
cd "$work"
session_start kvw \
  "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color 'PS1=$prompt ' '$record_pid' '$kvw' --com1 demo; echo \"EXIT STATUS \$?\"; $keep_pane"
wait_for "F10 to Exit"
wait_for "Call            F1"

# F1 opens the dialing directory; the demo host is the second entry.
selected=$'\e\\[30m\e\\[47m R  KVW Demo Host'
colours_match() { local s; s=$(colours "$1") && grep -qE -- "$2" <<<"$s"; }
keys F1
wait_for "Dialing Directory"
wait_for "KVW Demo Host"
wait_until "no demo host entry on row 8" colours_has 8 "R  KVW Demo Host"
keys Down
wait_until "the demo host entry is not selected" colours_match 8 "$selected"
keys Enter

# The call connects, waits for the line to settle and asks for the password.
wait_for "Enter Password:" 30
wait_until "no connect mark in the status columns" shows "│C│"
# A mistyped password first, then the right one once the password window says that the host
# refused the first. Had the wrong one been let in, the shell would have been given "kestrel"
# as a command and shown it.
text kestrex
keys Enter
wait_for "Password Refused, Try Again" 20
text kestrel
keys Enter
# Every look until the host's prompt also checks that no password is on the screen.
logged_in() {
  local s
  s=$(screen)
  grep -qF "kestre" <<<"$s" && fail "the password is shown"
  grep -qF -- "$prompt" <<<"$s"
}
wait_until -t 30 "no host prompt: a wrong password ended the log-in, or the right one failed" logged_in

# The host's screen takes the display: the shell's prompt, then a command and its output
# (the output differs from the typed line, so the host really ran it).
wait_until "the password window is still shown" not shows "Enter Password"
text "echo hello-\$((40+2))-$$"
keys Enter
wait_for "hello-42-$$"
shows "kestre" && fail "a wrong password was let in (the shell was given the right one)"

# F10 asks the host for its chat; F5 there opens the file manager on the host's drive C:.
keys F10
wait_for "Demo host here." 20
wait_until "no Local pane" shows "Local"
# Nothing was typed in the chat: the host's line under its greeting holds what is typed and
# the block cursor (the break code of F10 is no character). An x typed now shows there once
# the host has everything typed before it, so the line is then the x alone; BackSpace takes
# it away again.
under_greeting() { local s; s=$(screen) && grep -A1 -F "Demo host here." <<<"$s" | sed -n 2p | sed 's/ *║$//'; }
under_greeting_is() { [ "$(under_greeting)" = "$1" ]; }
text x
poll_until "$e2e_deadline_s" under_greeting_is "║x█" \
  || fail "the chat shows what nobody typed: $(under_greeting)"
keys BSpace
wait_until "BackSpace did not take the x away" under_greeting_is "║█"
keys F5
wait_for "File Transfer" 20
# Keys typed while a request waits for its reply are dropped: the command bar comes after the
# host's current directory has been asked for.
wait_for "HC:\\" 20
wait_for "Copy  Dir  driVe" 20
keys d
wait_for "Directory of:"
text "HC:*.*"
wait_for "Directory of: HC:*.*"
keys Enter
wait_for "HOSTFILE TXT" 20
keys Escape
wait_until "the file manager did not close" not shows "File Transfer"
wait_for "Demo host here."

# F1 in the chat asks; 'y' hangs up and the off-line desktop returns.
keys F1
wait_for "Disconnect?"
wait_for "Are you Sure (y/N)?"
keys y
wait_for "Off Line" 30
wait_until "the host's screen is still shown off line" not shows "$prompt"
wait_for "F10 to Exit"
wait_for "Call            F1"

# A second call, given up with ESC at the password: off line again with the Phone menu down.
# The directory keeps its selection, so the highlight is on the first entry or on ours.
keys F1
wait_for "Dialing Directory"
some_entry_selected() { colours_match 7 $'\e\\[30m\e\\[47m [A-Z]  ' || colours_match 8 "$selected"; }
wait_until "no directory entry is selected" some_entry_selected
colours_match 8 "$selected" || keys Down
wait_until "the demo host entry is not selected" colours_match 8 "$selected"
keys Enter
wait_for "Enter Password:" 30
keys Escape
wait_for "Off Line" 30
wait_for "Call            F1"
wait_until "the Phone menu is not pulled down after ESC" shows "Exit to DOS    F10"

keys F10
wait_for "EXIT STATUS 0"
[ -f KVW.LOG ] || fail "no KVW.LOG"
grep -qE '^"C","[0-9]{2}:[0-9]{2}:[0-9]{2}","[0-9]{2}/[0-9]{2}/[0-9]{2}","KVW Demo Host +"'$'\r''?$' KVW.LOG \
  || { cat -v KVW.LOG; fail "no connect line for the demo host"; }
grep -qE '^"D","[0-9]{2}:[0-9]{2}:[0-9]{2}","[0-9]{2}/[0-9]{2}/[0-9]{2}"'$'\r''?$' KVW.LOG \
  || { cat -v KVW.LOG; fail "no disconnect line"; }
[ "$(cut -c2 KVW.LOG | tr -d '\n')" = CD ] \
  || { cat -v KVW.LOG; fail "the log is not one connect and one disconnect line"; }
echo "PASS"
