#!/usr/bin/env bash
# Builds everything (installing what it needs) and runs every test. The builds are the
# presets of CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test
jobs=$(nproc)

cmake --preset test
cmake --build --preset test -j"$jobs"
ctest --preset test -j"$jobs"

# The web page, built to WebAssembly and run in the system's Chromium, Firefox and
# WebKitGTK, its canvas compared with the replay tool's frames.
scripts/web.sh
tests/web/run build/web build/test/tools/stickwalk-replay build/test/app/stickwalk

# The figure's coordinate rule must not depend on the width of long double: build and
# run its tests again with long double the same as double.
cmake --preset ld64
cmake --build --preset ld64 -j"$jobs"
ctest --preset ld64 -j"$jobs"

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
scripts/sanitize.sh

# The replay tool's script parsing and engine under libFuzzer.
scripts/fuzz.sh 60
