#!/usr/bin/env bash
# Builds the whole suite, the real program included, with AddressSanitizer and
# UndefinedBehaviorSanitizer in build/asan, and runs it. Any sanitizer report fails
# the run: a report stops the process that made it, and every report is also written
# to a log file, so that one from a child process whose exit status no test looks at
# still counts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
build=$root/build/asan
logs=$build/sanitizer-logs
suppressions=$root/scripts/lsan-suppressions.txt

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# The settings every program of this build starts with, whatever environment a test
# gives it (see sanitizer-options.cpp).
mkdir -p "$build"
options_object=$build/sanitizer-options.o
g++ -O1 $flags -c "$root/scripts/sanitizer-options.cpp" -o "$options_object.new" \
  -DSTICKWALK_SANITIZER_LOGS="\"$logs\"" -DSTICKWALK_LSAN_SUPPRESSIONS="\"$suppressions\""
# The build does not know the programs depend on it: when it changes, relink them all.
clean_first=()
if ! cmp -s "$options_object.new" "$options_object"; then
  mv "$options_object.new" "$options_object"
  clean_first=(--clean-first)
fi
rm -f "$options_object.new"

# Reports from the build itself (the test discovery runs the test programs) count too.
rm -rf "$logs"
mkdir -p "$logs"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags $options_object" \
  -DSTICKWALK_BENCH=OFF
cmake --build "$build" -j"$jobs" "${clean_first[@]}"

# Also exported, for the programs that the tests start with the environment they inherit.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:quarantine_size_mb=16:log_path=$logs/asan"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"

status=0
# Not the package tests: the package is made and installed from the plain build, and one
# of sanitized programs would only add the sanitizers' run-times to it.
ctest --test-dir "$build" --output-on-failure -j"$jobs" --label-exclude package || status=$?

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
