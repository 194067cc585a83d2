#!/usr/bin/env bash
# True keys from a real terminal that speaks the kitty keyboard protocol: kitty on Xvfb (Mesa's
# software OpenGL) runs kvw --com1 demo; a call to the demo host, its chat (F10), then Alt and
# Right Shift held through the X server (xdotool): the chat runs the DOS shell once. Released
# and held again, it runs it a second time, which it does only after it has seen the release.
# In a terminal without the protocol neither Right Shift nor Alt alone ever reaches the PC.
# The screen is read with kitty's own remote control (kitty @ get-text). Skipped, saying why,
# when kitty, Xvfb or xdotool are missing or kitty cannot draw on Xvfb here.
set -euo pipefail
# shellcheck source=lib/tmux.bash
source "$(dirname "$0")/lib/tmux.bash"
kvw=$(realpath "$1")
home_dir="$(dirname "$kvw")/home"
for tool in kitty Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (Debian kitty, xvfb, xdotool)"; exit 0; }
done
e2e_begin kitty
# Xvfb and kitty are this script's own: ended by their pids at exit, before the usual cleanup.
x_pid="" kitty_pid=""
kitty_cleanup() {
  [ -n "$kitty_pid" ] && kill "$kitty_pid" 2>/dev/null || true
  [ -n "$kitty_pid" ] && wait "$kitty_pid" 2>/dev/null || true
  [ -n "$x_pid" ] && kill "$x_pid" 2>/dev/null || true
  e2e_cleanup
}
trap kitty_cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$e2e_dir/display" 2>"$e2e_dir/xvfb.log" &
x_pid=$!
wait_until "Xvfb gave no display number" test -s "$e2e_dir/display"
export DISPLAY=":$(head -n 1 "$e2e_dir/display")"
export LIBGL_ALWAYS_SOFTWARE=1

for f in "$home_dir"/*.MDM "$home_dir"/KVW.hlp; do if [ -f "$f" ]; then cp "$f" "$work/"; fi; done
mkdir "$work/hostdisk"
host="$(dirname "$kvw")/kvw-host"
if [ -x "$host" ]; then
  hash_line=$(printf 'kestrel\n' | "$host" --hash-password)
else
  hash_line="password_hash=$(openssl passwd -6 kestrel)"
fi
printf '%s\nroot=hostdisk\nshell=/bin/sh\ncopy_only=no\n' "$hash_line" >"$work/kvw-host.conf"
# The DOS shell: notes that it ran, and ends.
printf '#!/bin/sh\necho ran >>"%s/shell-runs"\n' "$work" >"$work/shell.sh"
chmod +x "$work/shell.sh"
prompt="kitty-host-$$>"
cat >"$work/run-kvw.sh" <<EOF
#!/bin/sh
cd "$work"
export PS1='$prompt ' SHELL="$work/shell.sh" 'COMSPEC=c:\\command.com'
"$kvw" --com1 demo 2>"$work/kvw.err"
echo "EXIT STATUS \$?"
exec sleep 3600
EOF
chmod +x "$work/run-kvw.sh"

listen="$e2e_dir/kitty.sock"
kitty --config NONE -o allow_remote_control=yes -o remember_window_size=no \
  -o initial_window_width=100c -o initial_window_height=30c --listen-on "unix:$listen" \
  "$work/run-kvw.sh" >"$e2e_dir/kitty.log" 2>&1 &
kitty_pid=$!
kscreen() { kitty @ --to "unix:$listen" get-text 2>/dev/null; }
kshows() { local s; s=$(kscreen) && grep -qF -- "$1" <<<"$s"; }
kitty_up() { [ -e /proc/"$kitty_pid" ] && kshows "F10 to Exit"; }
if ! poll_until 30 kitty_up; then
  if [ ! -e /proc/"$kitty_pid" ]; then
    echo "SKIP: kitty could not run on Xvfb here: $(tail -n 3 "$e2e_dir/kitty.log" | tr '\n' ' ')"
    exit 0
  fi
  kscreen >&2 || true
  cat "$e2e_dir/kitty.log" >&2
  fail "kitty runs, but the program's desktop never came up in it"
fi
kwait() { poll_until "${2:-$e2e_deadline_s}" kshows "$1" || { kscreen >&2; fail "kitty never showed: $1"; }; }
window=$(xdotool search --pid "$kitty_pid" | tail -n 1)
[ -n "$window" ] || fail "no X window of kitty"
xdotool windowfocus --sync "$window"
kwait "Call            F1"

xdotool key F1
kwait "Dialing Directory"
kwait "KVW Demo Host"
xdotool key Down Return
kwait "Enter Password:" 30
xdotool type kestrel
xdotool key Return
kwait "$prompt" 30
xdotool key F10
kwait "Demo host here." 20

# The chat starts the shell on Alt with Right Shift only after its first 36 ticks (2 s).
chat_us=$(e2e_now_us)
past() { [ $(($(e2e_now_us) - chat_us)) -ge "$1" ]; }
wait_until "the clock stood still" past 2500000
runs() { [ -f "$work/shell-runs" ] && [ "$(wc -l <"$work/shell-runs")" -eq "$1" ]; }
xdotool keydown Alt_L keydown Shift_R
wait_until "Alt and Right Shift held in the chat did not run the shell" runs 1
kwait "Demo host here."
xdotool keyup Shift_R keyup Alt_L
# Held again after the release: the shell runs a second time.
xdotool keydown Alt_L keydown Shift_R
wait_until "Alt and Right Shift held again after their release did not run the shell" runs 2
xdotool keyup Shift_R keyup Alt_L
kwait "Demo host here."
runs 2 || fail "the shell ran more often than Alt and Right Shift were held"

# Shift alone held, then a letter: the host's chat pane shows the capital; released, the small.
xdotool keydown Shift_L
xdotool key b
xdotool keyup Shift_L
xdotool key c
kwait "Bc"

# F1 and y hang up; F10 ends the program.
xdotool key F1
kwait "Are you Sure (y/N)?"
xdotool key y
kwait "Off Line" 30
xdotool key F10
kwait "EXIT STATUS 0"
echo "PASS"
