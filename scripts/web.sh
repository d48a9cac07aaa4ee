#!/usr/bin/env bash
# Builds stickwalk for a web page (installing what it needs): build/web/ holds
# index.html, stickwalk.js and stickwalk.wasm, which any static file server can serve.
#   scripts/web.sh           build
#   scripts/web.sh --serve   build, then serve it on http://127.0.0.1:8000/ (PORT=n for
#                            another port) until Ctrl+C
set -euo pipefail
cd "$(dirname "$0")/.."
serve=false
case "${1:-}" in
  --serve) serve=true ;;
  "") ;;
  *) echo "usage: $0 [--serve]" >&2; exit 2 ;;
esac
scripts/deps.sh --web

# Debian's emscripten runs JavaScript tools that need acorn, which Debian keeps in the
# system's node module directory.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
emcmake cmake -S . -B build/wasm -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$PWD/build/web" >/dev/null
cmake --build build/wasm -j"$(nproc)"
echo "The page is in build/web/."

if $serve; then
  exec node tests/web/serve.mjs build/web "${PORT:-8000}"
fi
