#!/usr/bin/env bash
# Runs the replay tool's argument parsing and engine under libFuzzer for SECONDS
# (default 60), built by clang with AddressSanitizer and UndefinedBehaviorSanitizer in
# build/fuzz. Any crash, sanitizer report, leak, time-out or memory blow-up fails, and
# the input that caused it is named, ready to replay (see tests/fuzz/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi

scripts/deps.sh --test
build=build/fuzz
cmake --preset fuzz
cmake --build --preset fuzz -j"$(nproc)"
fuzzer=$PWD/$build/tests/fuzz/replay_fuzzer

# The corpus grows from the committed seeds; what the fuzzer learns stays in the build
# tree. Artifacts and the runs' scratch files go to fresh directories of their own.
corpus=$PWD/$build/corpus
artifacts=$PWD/$build/artifacts
work=$PWD/$build/work
mkdir -p "$corpus"
cp tests/fuzz/corpus/* "$corpus"/
rm -rf "$artifacts" "$work"
mkdir -p "$artifacts" "$work/tmp"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
status=0
(
  cd "$work"
  # The time-out catches a hang; the slowest inputs (a walk run to the engine's limit of
  # kbhit calls) take a few seconds, and many times that on a loaded machine.
  TMPDIR="$work/tmp" "$fuzzer" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
    -dict="$OLDPWD/tests/fuzz/replay.dict" -artifact_prefix="$artifacts/" \
    -print_final_stats=1 "$corpus"
) >"$build/fuzz.log" 2>&1 || status=$?

shopt -s nullglob
# A crash, leak, time-out or memory blow-up leaves its input here. libFuzzer also keeps
# the slowest input it met ("slow-unit-"), which is not a failure: it is only named.
found=()
for f in "$artifacts"/*; do
  case $(basename "$f") in
    slow-unit-*) echo "fuzzing: slowest input kept as $f" >&2 ;;
    *) found+=("$f") ;;
  esac
done
if ((status != 0 || ${#found[@]} > 0)); then
  tail -n 60 "$build/fuzz.log" >&2
  echo "fuzzing failed (status $status); full log in $build/fuzz.log" >&2
  for f in "${found[@]}"; do
    echo "reproduce with: $fuzzer $f" >&2
  done
  exit 1
fi
grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/fuzz.log" || true
echo "fuzzing: no failure in ${seconds} s; corpus $(ls "$corpus" | wc -l) inputs"
