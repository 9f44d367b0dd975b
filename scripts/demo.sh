#!/bin/sh
# The demonstration: installs what is missing, builds, and shows the program at work.
set -eu
cd "$(dirname "$0")/.."
scripts/install.sh
scripts/build.sh
echo
echo "Corvessa is built: build/corvessa"
echo "  build/corvessa session=FILE [logfile=FILE]   runs a saved session unattended"
echo "  build/corvessa                               opens the main window"
build/corvessa session=
