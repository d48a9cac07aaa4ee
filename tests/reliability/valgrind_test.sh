#!/usr/bin/env bash
# The replay tool under valgrind's memcheck, on a script that runs every command (walk,
# turn, jump, move away, move nearer, stop, each while walking where that matters) and
# writes its frames and last picture: no memory errors, no leaks of our own.
#   valgrind_test.sh <stickwalk-replay>
# Exits 77 (skipped) when valgrind is not installed.
set -u
replay=$1
if ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

keys=(w t@3 j@6 a@9 n@12 s@15 T W@16 J@18 A@20 N@22 S@24 q)
valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
  "$replay" --state --png "$work/last.png" --frames "$work/frames" "${keys[@]}" >"$work/trace.txt"
status=$?
if ((status != 0)); then
  echo "FAIL: status $status (1: valgrind found errors; 2: the replay itself failed)"
  exit 1
fi
# The same run without valgrind must give the same trace: nothing depended on memory
# that valgrind lays out differently.
"$replay" --state "${keys[@]}" >"$work/plain.txt" || exit 1
if ! cmp -s "$work/trace.txt" "$work/plain.txt"; then
  echo "FAIL: the trace under valgrind differs from the plain run"
  diff "$work/plain.txt" "$work/trace.txt" | head -20
  exit 1
fi
getch=$(grep -c '^getch()=' "$work/trace.txt")
if ((getch != ${#keys[@]})); then
  echo "FAIL: $getch keys read, want ${#keys[@]}"
  exit 1
fi
tail -n 1 "$work/trace.txt"
