#!/usr/bin/env bash
# What the user sees when things are not as they should be: a bad command line, no terminal,
# a terminal too small, and SIGTERM/SIGHUP ending the program as a confirmed exit would.
set -euo pipefail
# shellcheck source=lib/tmux.bash
source "$(dirname "$0")/lib/tmux.bash"
kvw=$(realpath "$1")
e2e_begin err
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

# Too small a terminal: a sentence and nothing torn; growing it brings the desktop.
session_start small \
  "env -u LANG TERM=xterm-256color '$record_pid' '$kvw'; echo \"EXIT STATUS \$?\"; $keep_pane" 60 20
wait_for "80x25"
shows "Phone" && fail "drew the desktop in a small terminal"
tmux -L "$sock" resize-window -t small -x 80 -y 25
wait_for "F10 to Exit"
keys F10
wait_for "EXIT STATUS 0"

# SIGTERM and SIGHUP: settings written, terminal given back, the banner, status 0. The signal
# goes to the pid of the program in the pane, which $record_pid wrote down.
for sig in TERM HUP; do
  rm -f KVW.CNF
  session_start "sig$sig" \
    "env TERM=xterm-256color '$record_pid' '$kvw' --drive C=.; echo \"EXIT STATUS \$?\"; stty -a | grep -o ' echo '; echo \"TTY CHECKED\"; $keep_pane"
  wait_for "F10 to Exit"
  # Alt-B is a change that must reach KVW.CNF; its bell symbol in the status line shows that
  # the program took it before the signal comes.
  keys M-b
  wait_until "SIG$sig: no bell symbol after Alt-B" row_has 0 "│Off Line│♫│"
  pid=$(program_pid)
  kill "-$sig" "$pid" || fail "no kvw to signal (pid $pid)"
  wait_for "EXIT STATUS 0"
  wait_for "TTY CHECKED"
  shows "KESTRELVIEW (tm) Remote Version" || fail "SIG$sig: no banner"
  shows " echo " || fail "SIG$sig: terminal not restored (echo off)"
  [ "$(od -An -tu1 -j257 -N1 KVW.CNF | tr -d ' ')" = 3 ] || fail "SIG$sig: settings not saved"
done
echo PASS
