#!/bin/sh
# Takes the README's pictures of the real windows under a virtual X server:
#   scripts/screenshots.sh [build folder]   (default: build)
# The pictures go to docs/screenshots/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/docs/screenshots
mkdir -p "$out"
ninja -C "$build" -j1 corvessa_ui_tests
CORVESSA_SCREENSHOT_DIR=$out QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/tests/corvessa_ui_tests" --gtest_filter='Screenshots.*'
ls -l "$out"
