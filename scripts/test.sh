#!/usr/bin/env bash
# Builds everything (installing what it needs) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test
jobs=$(nproc)

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"

# The figure's coordinate rule must not depend on the width of long double: build and
# run its tests again with long double the same as double.
cmake -S . -B build/ld64 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTICKWALK_FIGURE_ONLY=ON \
  -DCMAKE_CXX_FLAGS=-mlong-double-64
cmake --build build/ld64 -j"$jobs"
ctest --test-dir build/ld64 --output-on-failure -j"$jobs"

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
scripts/sanitize.sh

# The replay tool's script parsing and engine under libFuzzer.
scripts/fuzz.sh 60
