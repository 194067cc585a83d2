#!/usr/bin/env bash
# kvw --window where no window can be had goes on in the terminal (tmux at 80x25): with no
# display, with a font named in KVW_FONT that does not exist, and with one that is no PSF font,
# standard error holds one sentence saying why, the off-line desktop is drawn in the pane, and
# F10 ends the program with status 0.
set -euo pipefail
# shellcheck source=lib/tmux.bash
source "$(dirname "$0")/lib/tmux.bash"
kvw=$(realpath "$1")
home_dir="$(dirname "$kvw")/home"
e2e_begin window-fallback
for f in "$home_dir"/*.MDM "$home_dir"/KVW.hlp; do if [ -f "$f" ]; then cp "$f" "$work/"; fi; done
printf "this is no font\n%.0s" {1..200} >"$work/damaged.psf"
printf '\x72\xb5\x4a\x86' >"$work/short.psf"  # a PSF 2 magic number and nothing after it
cd "$work"

# run_case NAME ENVIRONMENT EXPECTED-SENTENCE
run_case() {
  local name=$1 environment=$2 expected=$3
  rm -f "$work/err.$name"
  session_start "$name" \
    "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER $environment TERM=xterm-256color '$record_pid' '$kvw' --window 2>'$work/err.$name'; echo \"EXIT STATUS \$?\"; $keep_pane"
  wait_for "F10 to Exit"
  wait_for "Call            F1"
  keys F10
  wait_for "EXIT STATUS 0"
  local said
  said=$(<"$work/err.$name")
  [ "$said" = "$expected" ] || fail "$name: standard error was <<$said>>, not <<$expected>>"
  # One sentence: a single line, ending in one full stop.
  [ "$(wc -l <"$work/err.$name")" -eq 1 ] || fail "$name: more than one line on standard error"
}

no_display_sentence() {
  local said=$1
  [ "$said" = "kvw: the window cannot be opened (there is no display: neither DISPLAY nor WAYLAND_DISPLAY is set); the PC is shown in this terminal instead." ]
}

session_start nodisplay \
  "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER TERM=xterm-256color '$record_pid' '$kvw' --window 2>'$work/err.nodisplay'; echo \"EXIT STATUS \$?\"; $keep_pane"
wait_for "F10 to Exit"
wait_for "Call            F1"
keys F10
wait_for "EXIT STATUS 0"
said=$(<"$work/err.nodisplay")
no_display_sentence "$said" || fail "no display: standard error was <<$said>>"
[ "$(wc -l <"$work/err.nodisplay")" -eq 1 ] || fail "no display: more than one line on standard error"

run_case missing "KVW_FONT=$work/missing.psf" \
  "kvw: KVW_FONT names $work/missing.psf, which cannot be read; the PC is shown in this terminal instead."
run_case damaged "KVW_FONT=$work/damaged.psf" \
  "kvw: KVW_FONT names $work/damaged.psf, which cannot be used (the file is not a PSF console font); the PC is shown in this terminal instead."
run_case short "KVW_FONT=$work/short.psf" \
  "kvw: KVW_FONT names $work/short.psf, which cannot be used (the console font is cut short); the PC is shown in this terminal instead."
echo "PASS"
