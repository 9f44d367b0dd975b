#!/bin/sh
# Builds the libFuzzer programs (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs each
# for the given number of seconds, seeded from fuzz/corpus/<name>/ (the seeds are not changed; the
# inputs found go to <build folder>/fuzz/corpus/<name>/). Prints one line per fuzzer and fails when
# one of them finds a crash, a hang, a leak or a broken property (the input is kept under
# <build folder>/fuzz/artifacts/).
#   scripts/fuzz.sh [seconds per fuzzer, default 60] [build folder, default build-fuzz] [fuzzer names...]
# FUZZ_SEED and FUZZ_RUNS, when set, fix libFuzzer's random seed and cap its runs, so that a short
# run explores the same inputs each time (a random seed otherwise).
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build-fuzz}
[ $# -gt 2 ] && shift 2 || set --

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVESSA_FUZZ=ON -DCORVESSA_SANITIZE=ON -DCORVESSA_WITH_UI=OFF -DCORVESSA_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target fuzzers

names=${*:-$(cd fuzz && ls ./*_fuzzer.cpp | sed 's|^\./||; s|_fuzzer\.cpp$||')}
mkdir -p "$build/fuzz/artifacts" "$build/fuzz/logs"
failed=""
for name in $names; do
  corpus="$build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  log="$build/fuzz/logs/$name.log"
  start=$(date +%s)
  if ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 \
      ${FUZZ_SEED:+-seed="$FUZZ_SEED"} ${FUZZ_RUNS:+-runs="$FUZZ_RUNS"} \
      -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="$build/fuzz/artifacts/$name-" "$corpus" "fuzz/corpus/$name" >"$log" 2>&1; then
    result="no finding"
  else
    result="FINDING (see $log)"
    failed="$failed $name"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  printf '%-12s %5ss  %10s runs  %s\n' "$name" "$(( $(date +%s) - start ))" "${runs:-?}" "$result"
done
if [ -n "$failed" ]; then
  echo "fuzz: findings in:$failed"
  exit 1
fi
