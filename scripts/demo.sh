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

# Each @T is a kbhit count: one step of a walk takes one, so keys land a few steps
# apart. The last key comes later than any kbhit, so the program waits for it and shows
# the stop; that wait costs the replay's clock nothing, so the stop is held 2 s. The
# black second before the menu is the program's own start-up pause.
"$replay" --gif docs/demo.gif --gif-last 2000 w t@3 j@6 a@9 s@13 q@99 >/dev/null
echo "wrote docs/standing.png and docs/demo.gif"
