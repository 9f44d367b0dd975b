#!/bin/sh
# Configures and builds Corvessa into build/ (build/corvessa, the tests and the benchmarks).
set -eu
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)"
