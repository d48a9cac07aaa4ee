#!/usr/bin/env bash
# Builds stickwalk (installing what it needs) and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release
cmake --build --preset release -j"$(nproc)"
exec build/release/app/stickwalk "$@"
