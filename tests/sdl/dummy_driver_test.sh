#!/usr/bin/env bash
# SDL's invisible "dummy" driver, named by the user, is a display like any other: the
# program starts (no graphics error), and SIGTERM, sent as soon as the program can take
# it (in its start-up pause or already waiting in getch, whichever it has reached), must
# end it through its normal quit path (the menu written) and then by SIGTERM itself:
# status 143 to the shell.
#   dummy_driver_test.sh <stickwalk>
set -u
program=$1
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy "$program" >"$out" 2>"$err" </dev/null &
pid=$!

# Ready once its event thread holds SIGTERM blocked (bit 15 of SigBlk); a signal sent
# before that would kill it outright and prove nothing.
ready=0
for _ in $(seq 200); do
  mask=$(awk '/^SigBlk:/ {print $2}' "/proc/$pid/status" 2>/dev/null) || break
  if [[ -n $mask ]] && (( (16#$mask >> 14) & 1 )); then ready=1; break; fi
  sleep 0.05
done
if (( !ready )); then
  echo "FAIL: the program never got ready (or ended early)"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid"
  echo "status $?"; cat "$out" "$err"
  exit 1
fi

kill -TERM "$pid"
start=$(date +%s%N)
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: still running 5 s after SIGTERM"
  kill -KILL "$pid"
  wait "$pid"
  exit 1
fi
wait "$pid"
status=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))

fail=0
if (( status != 143 )); then echo "FAIL: exit status $status, want 143 (SIGTERM)"; fail=1; fi
if ! grep -q "(W) Walk" "$out"; then echo "FAIL: the menu was not written:"; cat "$out"; fail=1; fi
if grep -q "BGI Error" "$out"; then echo "FAIL: graphics error with the dummy driver"; fail=1; fi
if [[ -s $err ]]; then echo "FAIL: unexpected standard error:"; cat "$err"; fail=1; fi
echo "ended ${elapsed_ms} ms after SIGTERM"
exit $fail
