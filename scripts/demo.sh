#!/usr/bin/env bash
# Makes the README's pictures from the replay tool: the standing figure, and a short
# animation of a walk with a turn, a jump, a step away and a stop.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --docs
cmake -S . -B build/docs -DCMAKE_BUILD_TYPE=Release
cmake --build build/docs --target stickwalk-replay -j"$(nproc)"
replay=build/docs/tools/stickwalk-replay

"$replay" --png docs/standing.png q@1 >/dev/null

frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT
# Each @T is a kbhit count: one step takes one, so keys land a few steps apart. The
# last key comes later than any kbhit, so the program waits for it and shows the stop.
"$replay" --frames "$frames" w t@3 j@6 a@9 s@13 q@99 >/dev/null
all=("$frames"/frame-*.png)
last=${all[-1]}
unset 'all[-1]'
# A pose is on view for 100 ms; the first and last frames (standing) stay longer.
convert -delay 80 "${all[0]}" -delay 10 "${all[@]:1}" -delay 200 "$last" \
  -loop 0 -layers Optimize docs/demo.gif
echo "wrote docs/standing.png and docs/demo.gif"
