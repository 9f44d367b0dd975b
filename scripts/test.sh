#!/bin/sh
# Installs what is missing, builds, and runs every test. Ends with CTest's summary line.
set -eu
cd "$(dirname "$0")/.."
scripts/install.sh
scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600
