#!/usr/bin/env bash
# Builds stickwalk for a web page (installing what it needs): build/web/ holds
# index.html (the page with the program in it), its manifest, icons and service worker,
# and a .gz and a .br copy of each, which any static file server can serve.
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

# The icons are the desktop's, drawn by the native stickwalk-icons of the release build.
cmake --preset release >/dev/null
cmake --build build/release --target window_icon -j"$(nproc)" >/dev/null
# The preset points CMake at emscripten's toolchain, and emscripten's JavaScript tools
# at acorn in the system's node module directory.
cmake --preset web -DSTICKWALK_PAGE_ICONS="$PWD/build/release/tools/icons/hicolor" >/dev/null
cmake --build --preset web -j"$(nproc)"
echo "The page is in build/web/."

if $serve; then
  exec node tests/web/serve.mjs build/web "${PORT:-8000}"
fi
