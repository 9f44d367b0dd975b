#!/bin/sh
# The unit and integration tests once more, built by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize/ (any memory error, leak or undefined behaviour
# fails the test), then every fuzzer for a few seconds on top of its seed corpus, with a fixed
# seed so that the same inputs are tried each time (scripts/fuzz.sh alone searches anew each run).
#   scripts/test-sanitized.sh [seconds per fuzzer, default 5]
set -eu
cd "$(dirname "$0")/.."
build=build-sanitize
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVESSA_SANITIZE=ON -DCORVESSA_FUZZ=ON -DCORVESSA_WITH_UI=OFF -DCORVESSA_BENCH=OFF >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target corvessa corvessa_tests fuzzers
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 900
FUZZ_SEED=${FUZZ_SEED:-1} FUZZ_RUNS=${FUZZ_RUNS:-50000} scripts/fuzz.sh "${1:-5}" "$build"
