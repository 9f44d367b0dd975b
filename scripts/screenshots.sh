#!/bin/sh
# Takes a picture of every window and wizard step of the program, and a sheet of its icons, under
# a virtual X server: in the light and the dark colour scheme, and in the light one at 150 % scale
# (on a 1920x1200 screen, 1280x800 at that scale):
#   scripts/screenshots.sh [build folder]   (default: build)
# All pictures go to <build folder>/screenshots/{light,dark,light-150}/; the few the README shows
# are copied to docs/screenshots/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
all=$build/screenshots
docs=$root/docs/screenshots
ninja -C "$build" -j1 corvessa_ui_tests

# shoot FOLDER SCHEME SCALE SCREEN
shoot() {
  rm -rf "${all:?}/$1"
  mkdir -p "$all/$1"
  CORVESSA_SCREENSHOT_DIR=$all/$1 CORVESSA_COLOR_SCHEME=$2 QT_SCALE_FACTOR=$3 QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 ${4}x24" \
    "$build/tests/corvessa_ui_tests" --gtest_filter='Screenshots.*'
}
shoot light light 1 1280x800
shoot dark dark 1 1280x800
shoot light-150 light 1.5 1920x1200

mkdir -p "$docs"
cp "$all/light/main-window.png" "$docs/main-window.png"
cp "$all/dark/main-window.png" "$docs/main-window-dark.png"
cp "$all/light/start-page.png" "$docs/start-page.png"
cp "$all/light/wizard-table-1-OpenTableDlg.png" "$docs/wizard-source.png"
cp "$all/dark/wizard-all-3-ItemMapDlg.png" "$docs/wizard-item-map-dark.png"
echo "$(ls "$all/light" | wc -l) pictures in each of $all/light, $all/dark and $all/light-150"
ls -l "$docs"
