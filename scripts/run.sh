#!/usr/bin/env bash
# Builds stickwalk (installing what it needs) and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSTICKWALK_TESTS=OFF
cmake --build build/release --target stickwalk -j"$(nproc)"
exec build/release/app/stickwalk "$@"
