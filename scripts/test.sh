#!/usr/bin/env bash
# Sets the machine up as scripts/setup.sh does, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-test/, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
KVW_BUILD_DIR=build-test KVW_CMAKE_ARGS="-DKVW_SANITIZE=ON" scripts/setup.sh
ctest --test-dir build-test --output-on-failure -j "$(nproc)"
