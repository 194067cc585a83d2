#!/usr/bin/env bash
# The program installed as a new user gets it: `cmake --install` into a temporary prefix,
# `kvw --help` from there, and a first run started somewhere else that makes the per-user home
# ($XDG_DATA_HOME/kvw) from the installed share/kvw, with its help, drivers and demo host,
# which is then called and logged in to. A start directory that cannot be written: one
# sentence at start-up, and a call still works. Then the Debian package that CPack builds,
# unpacked with dpkg -x (installing it as root would change this machine): its contents, its
# dependencies, and a first run of the unpacked program filling a home of its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/tmux.bash
source "$here/lib/tmux.bash"
kvw=$(realpath "$1")
build=$(dirname "$kvw")
e2e_begin install
# Everything here may be run by nobody (the unwritable directory, below, as root).
chmod 755 "$work"

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log"
  fail "cmake --install failed"
}
share="$prefix/share/kvw"
for f in bin/kvw bin/kvw-host share/kvw/KVW.hlp share/kvw/kvw-host.conf \
  share/kvw/hostdisk/README share/man/man1/kvw.1; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ "$(find "$share" -maxdepth 1 -name '*.MDM' | wc -l)" -ge 4 ] || fail "the drivers are not installed"
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/kvw.1" 2>&1)
  [ -z "$warnings" ] || fail "kvw.1: $warnings"
fi

# --help from the prefix, started elsewhere, makes no home.
export XDG_DATA_HOME="$work/xdg"
mkdir "$work/elsewhere"
cd "$work/elsewhere"
"$prefix/bin/kvw" --help | grep -q -- "--drive X=DIR" || fail "the installed kvw --help"
[ ! -e "$XDG_DATA_HOME" ] || fail "--help made a home"

# The first run of the installed program, in a directory of the user's: the home is made and
# filled, the help is there, and the demo host answers with the shipped password.
prompt="installed-host-$$>"
# The tmux server keeps the environment it started with: XDG_DATA_HOME goes on each line.
first_run() {  # first_run SESSION KVW [ARGS...]: the desktop with the help file loaded
  local name=$1 program=$2
  shift 2
  session_start "$name" \
    "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color 'XDG_DATA_HOME=$XDG_DATA_HOME' 'PS1=$prompt ' '$record_pid' '$program' $* 2>'$work/$name.err'; echo \"EXIT STATUS \$?\"; $keep_pane"
  wait_for "F10 to Exit"
  keys M-h
  wait_for "About KVW Remote"
  keys M-p
  wait_gone "About KVW Remote"
  wait_for "Exit to DOS    F10"
}
call_demo_host() {  # the demo host called and logged in to, a command run, and the call ended
  keys F1
  wait_for "KVW Demo Host"
  keys Down
  wait_until "the demo host entry is not selected" colours_has 8 $'\e[30m\e[47m R  KVW Demo Host'
  keys Enter
  wait_for "Enter Password:" 30
  text kestrel
  keys Enter
  wait_for "$prompt" 30
  text "echo called-\$((40+2))"
  keys Enter
  wait_for "called-42"
  text exit
  keys Enter
  wait_for "Off Line" 30
  wait_for "F10 to Exit"
}
first_run installed "$prefix/bin/kvw" --com1 demo
home="$XDG_DATA_HOME/kvw"
for f in KVW.hlp kvw-host.conf hostdisk/README "$(cd "$share" && ls ./*.MDM | head -1)"; do
  cmp -s "$share/$f" "$home/$f" || fail "the home's $f is not the shipped one"
done
[ ! -s "$work/installed.err" ] || fail "the first run said: $(cat "$work/installed.err")"
call_demo_host
keys F10
wait_for "EXIT STATUS 0"
[ "$(stat -c %s "$home/KVW.CNF")" = 280 ] || fail "the settings are not kept in the home"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the start directory got files: $(ls -A "$work/elsewhere")"

# A start directory that cannot be written (for root, whom permissions do not stop, the
# program runs as nobody): one sentence, then a call as before, and nothing written there.
cp -r "$home" "$work/readonly"
rm -f "$work/readonly/KVW.CNF" "$work/readonly/KVW.LOG" "$work/readonly/Call.Dat"
chmod -R a+rX "$work/readonly" "$prefix"
chmod a-w "$work/readonly"
as_user=""
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null || fail "setpriv (util-linux) is needed to run as nobody"
  # The leak check of a sanitizer build cannot attach to a process whose user was changed
  # under it, and would spin at exit: it is off for this run.
  as_user="env ASAN_OPTIONS=detect_leaks=0 setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
cd "$work"
# shellcheck disable=SC2086
session_start readonly \
  "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color 'PS1=$prompt ' '$record_pid' $as_user '$prefix/bin/kvw' --drive 'C=$work/readonly' --com1 demo 2>'$work/readonly.err'; echo \"EXIT STATUS \$?\"; $keep_pane"
wait_for "F10 to Exit"
[ "$(wc -l <"$work/readonly.err")" = 1 ] && grep -q "cannot be written, so the settings" "$work/readonly.err" \
  || fail "no one sentence for the unwritable start directory: $(cat "$work/readonly.err")"
call_demo_host
keys F10
wait_for "EXIT STATUS 0"
[ ! -e "$work/readonly/KVW.CNF" ] || fail "KVW.CNF written into the unwritable directory"

# The Debian package: built by CPack, its files and dependencies, unpacked and started.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "cpack -G DEB failed"
}
deb=$(ls "$work"/pkg/*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/kvw ./usr/bin/kvw-host ./usr/share/kvw/KVW.hlp ./usr/share/kvw/kvw-host.conf \
  ./usr/share/kvw/hostdisk/README ./usr/share/man/man1/kvw.1; do
  grep -qF " $f" <<<"$contents" || fail "the package lacks $f"
done
grep -q ncurses <<<"$(dpkg-deb -f "$deb" Depends)" || fail "the package's Depends lacks ncurses"
dpkg -x "$deb" "$work/deb"
"$work/deb/usr/bin/kvw" --help | grep -q -- "--drive X=DIR" || fail "the packaged kvw --help"
export XDG_DATA_HOME="$work/xdg-deb"
cd "$work/elsewhere"
first_run packaged "$work/deb/usr/bin/kvw"
cmp -s "$work/deb/usr/share/kvw/KVW.hlp" "$XDG_DATA_HOME/kvw/KVW.hlp" \
  || fail "the packaged program's home has not the packaged help file"
keys F10
wait_for "EXIT STATUS 0"
echo PASS
