#!/usr/bin/env bash
# Installs what this machine lacks (Debian packages), then builds the program into build/ and
# prepares build/home, the directory it starts in (its drive C:).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config libgtest-dev libncurses-dev tmux socat ansilove lrzsz libvterm-dev libcrypt-dev libsdl2-dev zlib1g-dev libx11-dev libxtst-dev console-setup-linux xvfb ser2net python3-serial inetutils-telnetd inetutils-telnet xdotool x11-apps kitty)
scripts/install_missing.sh "${packages[@]}"

build_dir=${KVW_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${KVW_CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir"
mkdir -p "$build_dir/home"
# The demo host's settings (kvw --com1 demo, or build/kvw-host) and the disk it serves as C:.
if [ ! -e "$build_dir/home/kvw-host.conf" ]; then
  # The password (kestrel, as README.md tells new users) is kept only as its hash.
  hash_line=$(printf 'kestrel\n' | "$build_dir/kvw-host" --hash-password)
  {
    cat <<'CONF'
# The demo host: the host PC of a remote-control call, for `kvw --com1 demo` and `kvw-host`.
# password_hash  the SHA-512 hash of what the caller types at "Enter Password"; to change
#                the password, replace the line with what `kvw-host --hash-password` prints
# root           the directory served as the host's drive C: (relative to this file)
# shell          the program behind the host's screen
# copy_only      yes: the file manager offers Copy alone; no: every command
# idle_minutes   kvw-host drops a logged-in caller it has heard nothing from for this many
#                minutes, so that others can call (0, or no line: never)
CONF
    printf '%s\n' "$hash_line"
    cat <<'CONF'
root=hostdisk
shell=/bin/sh
copy_only=no
CONF
  } > "$build_dir/home/kvw-host.conf"
elif grep -qE '^[[:space:]]*password[[:space:]]*=' "$build_dir/home/kvw-host.conf"; then
  echo "setup.sh: $build_dir/home/kvw-host.conf keeps its password in the clear, which the demo" >&2
  echo "host refuses: put the line \`$build_dir/kvw-host --hash-password\` prints in its place." >&2
fi
# The built-in modem's phone book (kvw --com1 modem), which the user may edit: kept once made.
if [ ! -e "$build_dir/home/Modem.Pbk" ]; then
  cp data/Modem.Pbk "$build_dir/home/Modem.Pbk"
fi
mkdir -p "$build_dir/home/hostdisk"
if [ ! -e "$build_dir/home/hostdisk/README" ]; then
  cat > "$build_dir/home/hostdisk/README" <<'TEXT'
This directory is the demo host's drive C:. Its shell starts here, and the remote's file
manager lists and copies the files in it.
TEXT
fi
