#!/usr/bin/env bash
# Builds the whole suite, the real program included, with AddressSanitizer and
# UndefinedBehaviorSanitizer (the "sanitizers" preset, in build/asan), and runs it. Any
# sanitizer report fails the run: a report stops the process that made it, and every
# report is also written to a log file (see sanitizer-options.cpp), so that one from a
# child process whose exit status no test looks at still counts.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
logs=build/asan/sanitizer-logs

cmake --preset sanitizers
# Reports from the build itself (the test discovery runs the test programs) count too.
rm -rf "$logs"
mkdir -p "$logs"
cmake --build --preset sanitizers -j"$jobs"

status=0
# Not the package tests (the preset leaves them out): the package is made and installed
# from the plain build, and one of sanitized programs would only add the sanitizers'
# run-times to it.
ctest --preset sanitizers -j"$jobs" || status=$?

shopt -s nullglob
reports=("$logs"/*)
if ((${#reports[@]} > 0)); then
  echo "sanitizer reports:" >&2
  for r in "${reports[@]}"; do
    echo "==== $r" >&2
    cat "$r" >&2
  done
  status=1
fi
exit "$status"
