#!/usr/bin/env bash
# What the user sees when things are not as they should be: a bad command line, no terminal,
# a terminal too small, and SIGTERM/SIGHUP ending the program as a confirmed exit would.
set -euo pipefail
kvw=$(realpath "$1")
work=$(mktemp -d)
sock="kvw-e2e-err-$$"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$work"

# Usage errors: one sentence on standard error, exit status 2, nothing else.
for args in "--bogus" "--drive" "--drive 1=/tmp" "--drive D=/no/such/dir/here"; do
  set +e; err=$("$kvw" $args 2>&1 </dev/null); status=$?; set -e
  [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || fail "'$args' printed more than one line: $err"
  case "$args" in
    *no/such*) [ $status -ne 0 ] || fail "'$args' exited 0" ;;
    *) [ $status = 2 ] || fail "'$args' exited $status, not 2" ;;
  esac
done
"$kvw" --help | grep -q -- "--drive" || fail "--help does not list --drive"

# No terminal: one sentence, a non-zero status, and no escape sequences on standard output.
set +e; out=$("$kvw" </dev/null 2>"$work/err"); status=$?; set -e
[ $status -ne 0 ] || fail "no terminal: exit status 0"
[ -z "$out" ] || fail "no terminal: wrote to standard output"
[ "$(wc -l <"$work/err")" = 1 ] || fail "no terminal: $(cat "$work/err")"

screen() { tmux -L "$sock" capture-pane -p -N -t "$1"; }
wait_for() {
  for _ in $(seq 100); do
    screen "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  screen "$1"; fail "never saw: $2"
}

# Too small a terminal: a sentence and nothing torn; growing it brings the desktop.
tmux -L "$sock" -f /dev/null new-session -d -s small -x 60 -y 20 \
  "env -u LANG TERM=xterm-256color '$kvw'; echo \"EXIT STATUS \$?\"; sleep 60"
wait_for small "80x25"
screen small | grep -q "Phone" && fail "drew the desktop in a small terminal"
tmux -L "$sock" resize-window -t small -x 80 -y 25
wait_for small "F10 to Exit"
tmux -L "$sock" send-keys -t small F10
wait_for small "EXIT STATUS 0"

# SIGTERM and SIGHUP: settings written, terminal given back, the banner, status 0.
for sig in TERM HUP; do
  rm -f KVW.CNF
  tmux -L "$sock" new-session -d -s "sig$sig" -x 80 -y 25 \
    "env TERM=xterm-256color '$kvw'; echo \"EXIT STATUS \$?\"; stty -a | grep -o ' echo ' ; sleep 60"
  wait_for "sig$sig" "F10 to Exit"
  tmux -L "$sock" send-keys -t "sig$sig" M-b   # a change that must reach KVW.CNF
  sleep 0.3
  pkill "-$sig" -f "^$kvw" || fail "no kvw to signal"
  wait_for "sig$sig" "EXIT STATUS 0"
  screen "sig$sig" | grep -q "KESTRELVIEW (tm) Remote Version" || fail "SIG$sig: no banner"
  screen "sig$sig" | grep -q " echo " || fail "SIG$sig: terminal not restored (echo off)"
  [ "$(od -An -tu1 -j257 -N1 KVW.CNF | tr -d ' ')" = 3 ] || fail "SIG$sig: settings not saved"
done
echo PASS
