#!/usr/bin/env bash
# Installs the Debian packages that stickwalk needs, when they are missing.
#   scripts/deps.sh          what building and running the program needs
#   scripts/deps.sh --test   that, plus what the tests need
#   scripts/deps.sh --docs   the same as no option: the README's pictures need nothing more
#   scripts/deps.sh --web    that, plus what building the web page needs
set -euo pipefail

build_packages=(
  g++ cmake make pkg-config
  libsdl2-dev   # the window, keyboard and event wait
  libpng-dev    # PNG frames from the trace device, and screenshots
  libgif-dev    # recordings of a session as animated GIFs
  libx11-dev    # the window device's X error handler
  dpkg-dev file # the Debian package (cpack): dpkg-shlibdeps finds its dependencies
  libchafa-dev  # the terminal device turns frames into symbols, sixels or kitty images
  libncurses-dev  # the terminal device reads terminfo: cursor addressing, colours
)
test_packages=(
  libgtest-dev libgmock-dev
  libbenchmark-dev  # the drawing benchmarks in bench/
  libcairo2-dev     # the benchmarks compare the rasterizer with cairo drawing the same shapes
  xvfb          # a real X server for the end-to-end tests
  openbox       # a real window manager: the window and its frame must fit the screen's work area
  valgrind      # memcheck over replay runs (tests/reliability)
  libxtst-dev   # the window tests and benchmarks type keys through XTest
  clang-14      # builds the fuzzer (scripts/fuzz.sh)
  libclang-rt-14-dev  # libFuzzer and clang's sanitizer run-times
  groff-base    # checks the manual pages
  desktop-file-utils  # checks the desktop entry
  appstream     # checks the AppStream entry
  tmux          # a terminal for the terminal device's end-to-end tests
  screen        # GNU screen, whose erase keeps its own colours and which takes APC as a title
  strace        # the terminal device's frames as the system calls that write them
  weston        # a Wayland compositor, for the window through SDL's renderer on Wayland
  lintian       # judges the Debian package as Debian does
  xterm mlterm foot fonts-dejavu-core  # real terminals that answer what they can show (sixels)
)

web_packages=(
  emscripten    # compiles the program and the page device to WebAssembly
  binaryen      # emscripten's optimiser and ASYNCIFY pass
)
# For the browser tests: the system's Chromium and Firefox, driven by puppeteer-core
# from npm, and WebKitGTK's MiniBrowser through its WebDriver (on Xvfb).
browser_packages=(
  chromium
  firefox-esr
  webkit2gtk-driver
)

wanted=("${build_packages[@]}")
node=false
case "${1:-}" in
  --test) wanted+=("${test_packages[@]}" "${web_packages[@]}" "${browser_packages[@]}"); node=true ;;
  --web) wanted+=("${web_packages[@]}"); node=true ;;
  --docs | "") ;;
  *) echo "usage: $0 [--test|--web|--docs]" >&2; exit 2 ;;
esac
# Node and npm run emscripten's tools and the browser tests. They may come from
# elsewhere than Debian (whose npm package conflicts with other builds of node), so
# Debian's are installed only when the commands are missing.
if $node; then
  command -v node >/dev/null || wanted+=(nodejs)
  [[ "${1:-}" != --test ]] || command -v npm >/dev/null || wanted+=(npm)
fi

missing=()
for p in "${wanted[@]}"; do
  # Installed, or installed with a trigger still to run (as while another package that
  # the trigger watches is being installed beside this run).
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null |
    grep -Eq '^install ok (installed|triggers-pending|triggers-awaited)$'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
"${sudo[@]}" apt-get update
# Another apt or dpkg run on the machine holds the package database for a while: wait
# for it rather than fail.
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends \
  -o DPkg::Lock::Timeout=300 "${missing[@]}"
