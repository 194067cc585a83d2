#!/usr/bin/env bash
# File transfers of 20 MB both ways, Ymodem and Zmodem, the program against lrzsz on the same
# wire, and a raw cat through it (bench/transfer_bench.cpp says what is measured). Builds the
# program without sanitizers in build-bench (or the directory given) and the bench against it.
# Usage: bench/transfer_bench.sh [build-dir] [size-bytes] [tcp|pty] [all|CASE,CASE...] [rounds]
#        [shared|apart|free]
# Cases: rb ymodem g rz zmodem (receives), sb ysend sz zsend (sends), cat (tcp only).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
size=${2:-20000000}
wire=${3:-tcp}
only=${4:-all}
rounds=${5:-3}
placement=${6:-}
for peer in sb rb sz rz; do
  command -v $peer >/dev/null || { echo "needs lrzsz ($peer)"; exit 1; }
done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVW_TESTS=OFF >/dev/null
ninja -C "$build" -j4 kvw_app >/dev/null
# The layers' libraries, highest first, as the linker wants them.
libs=()
for layer in app host filemgr link aux terminal directory serial ui core pc; do
  libs+=("$build/libkvw_$layer.a")
done
c++ -std=c++20 -O2 -g -Wall -Wextra -Wpedantic -Wshadow -I "$root/src" -I "$root" \
  -I "$build/generated" "$root/bench/transfer_bench.cpp" "${libs[@]}" \
  $(pkg-config --libs vterm ncursesw 2>/dev/null || echo -lvterm -lncursesw) -lutil -lcrypt \
  -o "$build/transfer_bench"
"$build/transfer_bench" "$size" "$wire" "$only" "$rounds" "$placement"
