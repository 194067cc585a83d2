#!/usr/bin/env bash
# Throughput and processor time of a 20 MB Ymodem batch receive with no speed limit, over a pty
# (or a loopback TCP connection): lrzsz's rb, then the program's receiver. With the wire
# "modem", the program through the built-in modem (telnet on, sb behind a small telnet server)
# against the same through tcp: (sb behind the same relay copying, and sb straight), with the
# ratios of the medians. Builds the program without sanitizers in build-rel (or the directory
# given) and the bench against it.
# Usage: bench/receive_bench.sh [build-dir] [size-bytes] [pty|tcp|modem]
#        [rb|ymodem|g|direct|tcp|modem|all] [rounds]
#        [shared|apart|free] (where the receiver and the sender run: one CPU, two, the kernel's;
#        shared over tcp and the modem and apart over a pty unless given)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-rel}
size=${2:-20000000}
wire=${3:-pty}
only=${4:-all}
rounds=${5:-3}
placement=${6:-}
command -v sb >/dev/null && command -v rb >/dev/null || { echo "needs lrzsz (sb, rb)"; exit 1; }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVW_TESTS=OFF >/dev/null
ninja -C "$build" -j4 kvw_app >/dev/null
# The layers' libraries, highest first, as the linker wants them.
libs=()
for layer in app host filemgr link aux terminal directory serial ui core pc; do
  libs+=("$build/libkvw_$layer.a")
done
c++ -std=c++20 -O2 -I "$root/src" -I "$root" -I "$build/generated" "$root/bench/receive_bench.cpp" \
  "${libs[@]}" $(pkg-config --libs vterm ncursesw 2>/dev/null || echo -lvterm -lncursesw) -lutil -lcrypt \
  -o "$build/receive_bench"
"$build/receive_bench" "$size" "$wire" "$only" "$rounds" "$placement"
