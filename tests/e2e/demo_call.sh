#!/usr/bin/env bash
# A first remote-control call as a new user makes it, in a real terminal (tmux at 80x25, LANG
# unset): kvw --com1 demo, F1, the "KVW Demo Host" entry called, a mistyped password and then
# the right one, the demo host's shell on the screen, a command and its output, F10 for the
# host's chat, F5 for the file manager and a listing of the host's drive, F1 and 'y' to hang
# up, "Off Line" again; a second call given up with ESC at the password, off line with the
# Phone menu down; and KVW.LOG with each call's connect and disconnect lines.
set -euo pipefail
kvw=$(realpath "$1")
home_dir="$(dirname "$kvw")/home"
work=$(mktemp -d)
sock="kvw-e2e-demo-$$"
# The program may still be writing its settings after the terminal goes: a second try then.
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; echo "--- screen:"; screen; exit 1; }
screen() { tmux -L "$sock" capture-pane -p -N -t kvw; }
colours() { tmux -L "$sock" capture-pane -p -e -N -t kvw | sed -n "$(($1 + 1))p"; }
# Waits up to $2 seconds (10 unless given) for the screen to contain a text.
wait_for() {
  for _ in $(seq $((${2:-10} * 10))); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "never saw: $1"
}
keys() { tmux -L "$sock" send-keys -t kvw "$@"; sleep 0.3; }
text() { tmux -L "$sock" send-keys -t kvw -l "$1"; sleep 0.3; }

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
tmux -L "$sock" -f /dev/null new-session -d -s kvw -x 80 -y 25 \
  "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color 'PS1=$prompt ' '$kvw' --com1 demo; echo \"EXIT STATUS \$?\"; sleep 60"
wait_for "F10 to Exit"
sleep 0.3

# F1 opens the dialing directory; the demo host is the second entry.
keys F1
wait_for "Dialing Directory"
wait_for "KVW Demo Host"
keys Down
colours 8 | grep -qF "R  KVW Demo Host" || fail "no demo host entry on row 8"
colours 8 | grep -qE $'\e\\[30m\e\\[47m R  KVW Demo Host' || fail "the demo host entry is not selected"
keys Enter

# The call connects, waits for the line to settle and asks for the password.
wait_for "Enter Password:" 30
screen | grep -qF "│C│" || fail "no connect mark in the status columns"
# A mistyped password first: the host refuses it and the prompt stays for another try.
text kestrex
keys Enter
sleep 1
screen | grep -qF "Enter Password:" || fail "a wrong password ended the log-in"
screen | grep -qF "$prompt" && fail "a wrong password was let in"
text kestrel
screen | grep -qF "kestrel" && fail "the password is shown"
keys Enter

# The host's screen takes the display: the shell's prompt, then a command and its output
# (the output differs from the typed line, so the host really ran it).
wait_for "$prompt" 30
screen | grep -qF "Enter Password" && fail "the password window is still shown"
text "echo hello-\$((40+2))-$$"
keys Enter
wait_for "hello-42-$$"

# F10 asks the host for its chat; F5 there opens the file manager on the host's drive C:.
keys F10
wait_for "Demo host here." 20
screen | grep -qF "Local" || fail "no Local pane"
# Nothing was typed in the chat: the line under the greeting holds the block cursor alone (the
# break code of F10 is no character).
sleep 1
under=$(screen | grep -A1 -F "Demo host here." | sed -n 2p)
[ "$(printf '%s' "$under" | sed 's/ *║$//')" = "║█" ] || fail "the chat shows what nobody typed: $under"
keys F5
wait_for "File Transfer" 20
# Keys typed while a request waits for its reply are dropped: the command bar comes after the
# host's current directory has been asked for.
wait_for "HC:\\" 20
wait_for "Copy  Dir  driVe" 20
keys d
wait_for "Directory of:"
text "HC:*.*"
keys Enter
wait_for "HOSTFILE TXT" 20
keys Escape
for _ in $(seq 100); do screen | grep -qF "File Transfer" || break; sleep 0.1; done
screen | grep -qF "File Transfer" && fail "the file manager did not close"
wait_for "Demo host here."

# F1 in the chat asks; 'y' hangs up and the off-line desktop returns.
keys F1
wait_for "Disconnect?"
wait_for "Are you Sure (y/N)?"
keys y
wait_for "Off Line" 30
screen | grep -qF "$prompt" && fail "the host's screen is still shown off line"
wait_for "F10 to Exit"
wait_for "Call            F1"

# A second call, given up with ESC at the password: off line again with the Phone menu down.
keys F1
wait_for "Dialing Directory"
colours 8 | grep -qE $'\e\\[30m\e\\[47m R  KVW Demo Host' || keys Down
colours 8 | grep -qE $'\e\\[30m\e\\[47m R  KVW Demo Host' || fail "the demo host entry is not selected"
keys Enter
wait_for "Enter Password:" 30
keys Escape
wait_for "Off Line" 30
wait_for "Call            F1"
screen | grep -qF "Exit to DOS    F10" || fail "the Phone menu is not pulled down after ESC"

keys F10
wait_for "EXIT STATUS 0"
[ -f KVW.LOG ] || fail "no KVW.LOG"
grep -qE '^"C","[0-9]{2}:[0-9]{2}:[0-9]{2}","[0-9]{2}/[0-9]{2}/[0-9]{2}","KVW Demo Host +"'$'\r''?$' KVW.LOG \
  || { cat -v KVW.LOG; fail "no connect line for the demo host"; }
grep -qE '^"D","[0-9]{2}:[0-9]{2}:[0-9]{2}","[0-9]{2}/[0-9]{2}/[0-9]{2}"'$'\r''?$' KVW.LOG \
  || { cat -v KVW.LOG; fail "no disconnect line"; }
[ "$(cut -c2 KVW.LOG | tr -d '\n')" = CDCD ] \
  || { cat -v KVW.LOG; fail "the log is not connect, disconnect for each call"; }
echo "PASS"
