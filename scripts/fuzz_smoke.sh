#!/usr/bin/env bash
# Builds every libFuzzer target in fuzz/ with clang into build-fuzz/ (installing clang and its
# runtime when the machine lacks them) and runs each for a few seconds, so that the fuzz build
# and the targets never rot. Long runs are made by hand: build-fuzz/NAME -max_total_time=300
# -len_control=0 NEW_DIR fuzz/corpus/TARGET (fuzz/corpus/make_zmodem_seeds.py writes the Zmodem
# targets' seeds).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}

packages=(clang libclang-rt-14-dev)
scripts/install_missing.sh "${packages[@]}"

build_dir=${KVW_FUZZ_BUILD_DIR:-build-fuzz}
CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKVW_FUZZ=ON -DKVW_TESTS=OFF >/dev/null
cmake --build "$build_dir"

status=0
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  work=$(mktemp -d)
  printf '%s: ' "$name"
  binary=$(realpath "$build_dir/$name")
  # A target's seeds in fuzz/corpus/NAME are read, never written: what the run finds goes into
  # the first directory, the throw-away one.
  corpus=("$work/corpus")
  mkdir "$work/corpus"
  seeds=fuzz/corpus/${name%_fuzz}
  if [ -d "$seeds" ]; then corpus+=("$(realpath "$seeds")"); fi
  if (cd "$work" && "$binary" -max_total_time="$seconds" -rss_limit_mb=4096 "${corpus[@]}" \
        >"$work/log" 2>&1); then
    grep -oE 'Done [0-9]+ runs' "$work/log" | tail -n 1 || echo "done"
  else
    echo "FAILED"
    tail -n 40 "$work/log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
