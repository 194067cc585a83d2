# Sourced by the scripts in tests/e2e/ (never run as a test itself: CTest takes only
# tests/e2e/*.sh): the program in tmux sessions on a private server, what a pane shows, and
# waits for what a step is expected to bring. Nothing here sleeps for a fixed time to let the
# program catch up: every wait polls its condition until a deadline and then fails, showing
# the screen. The scripts themselves never sleep.
#
#   e2e_begin TAG             a work directory ($work), a private tmux socket, cleanup at exit,
#                             and XDG_DATA_HOME in a private directory (the program's home)
#   session_start NAME CMD [COLUMNS ROWS]
#                             runs the shell line CMD in a new session (80x25 unless given),
#                             which then takes the keys and is the one the waits look at; CMD
#                             starts the program as "'$record_pid' '$kvw' ..." so that
#                             program_pid can find it, and ends with "; $keep_pane"
#   use_session NAME          turns to another session
#   keys KEY...  text STRING  tmux key names / literal text to the session
#   screen  row N  colours N  the pane as text; row N (0-based); row N with its colour escapes
#   shows TEXT  row_has N TEXT  row_is N LINE  colours_has N TEXT
#                             checks of the pane as it is now, for use after a wait or in one
#   wait_for TEXT [S]  wait_gone TEXT [S]  wait_row N TEXT [S]  wait_for_file PATH [S]
#   wait_screen FILE [MESSAGE]
#                             the whole pane equal to FILE (trailing blanks aside)
#   wait_until [-t S] MESSAGE COMMAND...
#                             any other condition; `not` turns one round
#   program_pid [NAME]        the pid of the program started through $record_pid in the pane
#   pane_tty [NAME]           the pane's terminal device
#   fail MESSAGE              says why, shows the screen, exits 1
#
# A deadline is 10 s unless a call gives its own; KVW_E2E_DEADLINE_S replaces that default
# on a machine slower still (the longer deadlines some waits give stay as they are).
#
# A peer that a script starts in the background (kvw-host, a board, socat) is started through
# `env --default-signal`: a shell without job control starts it with SIGINT and SIGQUIT
# ignored, and the peer and what it runs (sb, a shell) would keep them so.

e2e_deadline_s=${KVW_E2E_DEADLINE_S:-10}
e2e_poll_s=0.05
e2e_session=""
# Keeps the pane, and what the program left on it, until cleanup ends the server.
keep_pane="exec sleep 3600"

# Microseconds on a clock that only goes forward for the length of a test. EPOCHREALTIME
# prints the locale's decimal point, so every non-digit goes.
e2e_now_us() { local t=${EPOCHREALTIME:-}; [ -n "$t" ] || t="$(date +%s).000000"; echo "${t//[!0-9]/}"; }

e2e_begin() {
  sock="kvw-e2e-$1-$$"
  work=$(mktemp -d)
  e2e_dir=$(mktemp -d)
  # A program started without drive C: makes its per-user home here, never in the user's own.
  export XDG_DATA_HOME="$e2e_dir/data"
  # The pane's program writes its pid (which exec keeps) under the pane's id, then becomes the
  # program: program_pid then needs neither a name to search for nor the pane's process tree.
  record_pid="$e2e_dir/record-pid"
  cat >"$record_pid" <<EOF
#!/bin/sh
echo \$\$ >"$e2e_dir/pid.\$TMUX_PANE.new" && mv "$e2e_dir/pid.\$TMUX_PANE.new" "$e2e_dir/pid.\$TMUX_PANE"
exec "\$@"
EOF
  chmod +x "$record_pid"
  trap e2e_cleanup EXIT
}

# Ends the server, whose panes take SIGHUP, and waits for each program started through
# $record_pid to be gone: one still saving its settings would otherwise write into a work
# directory being removed.
e2e_cleanup() {
  local pids=() f pid
  for f in "$e2e_dir"/pid.*; do
    [ -f "$f" ] || continue
    pid=$(<"$f")
    [ /proc/"$pid"/exe -ef "${kvw:-/nonexistent}" ] && pids+=("$pid")
  done
  tmux -L "$sock" kill-server 2>/dev/null || true
  if [ ${#pids[@]} -gt 0 ]; then
    poll_until "$e2e_deadline_s" e2e_all_gone "${pids[@]}" \
      || echo "e2e: the program (pid ${pids[*]}) outlived its terminal" >&2
  fi
  rm -rf "$work" "$e2e_dir"
}

e2e_all_gone() {
  local pid
  for pid in "$@"; do [ -e /proc/"$pid" ] && [ /proc/"$pid"/exe -ef "$kvw" ] && return 1; done
  return 0
}

# poll_until SECONDS COMMAND...: runs COMMAND until it succeeds (status 0) or SECONDS pass
# (status 1). The one loop that sleeps, a twentieth of a second a turn.
poll_until() {
  local limit_us=$(($1 * 1000000)) start_us
  shift
  start_us=$(e2e_now_us)
  while :; do
    "$@" && return 0
    [ $(($(e2e_now_us) - start_us)) -lt "$limit_us" ] || break
    sleep "$e2e_poll_s"
  done
  "$@"  # a last look after the deadline, so that a slow turn does not count against it
}

not() { ! "$@"; }

# On standard error, so that a failure inside $(...) still shows.
fail() {
  {
    echo "FAIL: $*"
    if [ -n "$e2e_session" ] && tmux -L "$sock" has-session -t "$e2e_session" 2>/dev/null; then
      echo "--- screen of session $e2e_session:"
      screen
    fi
  } >&2
  exit 1
}

# wait_until [-t SECONDS] MESSAGE COMMAND...: fails with MESSAGE unless COMMAND succeeds in time.
wait_until() {
  local limit_s=$e2e_deadline_s
  if [ "$1" = -t ]; then limit_s=$2; shift 2; fi
  local message=$1
  shift
  poll_until "$limit_s" "$@" || fail "$message (after ${limit_s} s)"
}

session_start() {
  local name=$1 command=$2 columns=${3:-80} rows=${4:-25}
  # The first session starts the server, with no configuration of the user's.
  tmux -L "$sock" -f /dev/null new-session -d -s "$name" -x "$columns" -y "$rows" "$command"
  e2e_session=$name
}

use_session() { e2e_session=$1; }

keys() { tmux -L "$sock" send-keys -t "$e2e_session" "$@"; }
text() { tmux -L "$sock" send-keys -t "$e2e_session" -l "$1"; }

screen() { tmux -L "$sock" capture-pane -p -N -t "$e2e_session"; }
row() { screen | sed -n "$(($1 + 1))p"; }
colours() { tmux -L "$sock" capture-pane -p -e -N -t "$e2e_session" | sed -n "$(($1 + 1))p"; }

# The checks take the capture whole before matching: grep -q leaving a pipe early could
# otherwise fail the capture under pipefail.
shows() { local s; s=$(screen) && grep -qF -- "$1" <<<"$s"; }
row_has() { local s; s=$(row "$1") && grep -qF -- "$2" <<<"$s"; }
row_is() { local s; s=$(row "$1") && [ "$s" = "$2" ]; }
colours_has() { local s; s=$(colours "$1") && grep -qF -- "$2" <<<"$s"; }
screen_is() { diff <(screen | sed "s/ *$//") <(sed "s/ *$//" "$1") >/dev/null; }

wait_for() { wait_until -t "${2:-$e2e_deadline_s}" "never saw: $1" shows "$1"; }
wait_gone() { wait_until -t "${2:-$e2e_deadline_s}" "still shows: $1" not shows "$1"; }
wait_row() { wait_until -t "${3:-$e2e_deadline_s}" "row $1 never showed: $2" row_has "$1" "$2"; }
wait_for_file() { wait_until -t "${2:-$e2e_deadline_s}" "no file $1" test -s "$1"; }
wait_screen() {
  poll_until "$e2e_deadline_s" screen_is "$1" && return 0
  diff <(screen | sed "s/ *$//") <(sed "s/ *$//" "$1") >&2 || true
  fail "${2:-the screen differs from $1} (the diff above: < screen, > expected)"
}

# The terminal device of the session's pane, for stty -F.
pane_tty() { tmux -L "$sock" display-message -p -t "${1:-$e2e_session}" '#{pane_tty}'; }

# The pid of the program that $record_pid started in the session's pane, once it is that
# program (the pid file is written just before the exec): pid=$(program_pid), which set -e
# ends if it fails.
program_pid() {
  local pane file pid
  pane=$(tmux -L "$sock" display-message -p -t "${1:-$e2e_session}" '#{pane_id}') || fail "no pane ${1:-$e2e_session}"
  file="$e2e_dir/pid.$pane"
  wait_for_file "$file"
  pid=$(<"$file")
  wait_until "pid $pid in pane $pane is not $kvw" test /proc/"$pid"/exe -ef "$kvw"
  echo "$pid"
}
