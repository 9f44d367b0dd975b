#!/usr/bin/env bash
# The end-to-end loader benchmark: runs Corvessa beside the loader kit's anchors and writes the
# results to one file.
#
#   bench/run.sh [STEP...]     steps: compare onethread memory ferretdb many floor query rerun
#                              relations verify upsert sync syncsink watch connections (default: all fifteen)
#
#   compare   the ".uld" session of the kit's 1,000,000-row "bench" table into nullsink, beside
#             the C driver loader (with and without validation) and the pymongo loader, each run
#             BENCH_RUNS times (default 3) interleaved; medians and ratios to the C driver loader
#   onethread the same session with the rows read on the converting thread (config.ini [DBRead]
#             ReadAhead=0), BENCH_RUNS times; ratios to compare's C driver loader when both ran
#   memory    the same session at 10,000,000 rows (the 1,000,000 rows ten times over) into
#             nullsink: peak memory must match the 1,000,000-row run
#   ferretdb  the session into FerretDB (BENCH_FERRET_ROWS rows, default 100,000): wall time,
#             our CPU time and the server's CPU time
#   many      a ".ula" session of 200 tables of 100 rows against a ".uld" session of one table
#             of 20,000 rows (the same rows), each into nullsink, BENCH_RUNS times
#   relations a ".ula" session of BENCH_PARENTS parents (default 100,000) each with an array of
#             its 10 children, against the two tables converted flat, each into nullsink on one
#             connection ([MongoDB] Connections=1: the embedded item is one table), BENCH_RUNS
#             times: wall and CPU times, their ratios and peak memory
#   floor     the ".uld" session of the 1,000,000 rows into nullsink against reading every value of
#             the table with SQLite's C interface alone (bench/floor/sqlite_floor.c, built here),
#             BENCH_RUNS times interleaved: wall and CPU times and their ratios
#   query     a ".ulq" session whose query aggregates the 1,000,000 rows by small_int (1,001 rows),
#             into nullsink, against running the query once with the sqlite3 shell, BENCH_RUNS
#             times interleaved
#   rerun     an Append session keyed on "id" into FerretDB (BENCH_RERUN_ROWS rows, default
#             5,000), run twice: the second run finds every row already there, so every row
#             fails as a duplicate; wall times of both runs and their ratio
#   verify    the ferretdb session run with verify=0 and with verify=1 into FerretDB, at each of
#             BENCH_VERIFY_ROWS (default "BENCH_FERRET_ROWS 1000000"): the client CPU of the
#             verification (the difference) per row against the load's, wall times and peak memory.
#             FerretDB, not nullsink: verification needs a server that answers "find" with the
#             documents, and nullsink keeps none
#   upsert    the 1,000,000 rows keyed on "id" into nullsink with Append and with Upsert (one update
#             statement per row, [MongoDB] UpdateBatchSize per command), BENCH_RUNS times each:
#             Corvessa's CPU time of both and their ratio (target: Upsert at most 1.5x)
#   sync      a sync pass (sync=1, triggers) into FerretDB applying BENCH_SYNC_CHANGES changes
#             (default 2,000: 40% updates, 40% inserts, 20% deletes) to a table of BENCH_SYNC_ROWS
#             rows (default 2,000) loaded by the first pass: wall time, Corvessa's and the
#             server's CPU time, changes per second. FerretDB 1.24 finds an update's document by
#             scanning the collection, so its time per change grows with the collection; 100,000
#             changes into a collection of that size do not finish in hours there; with
#             BENCH_SYNC_ROUNDS=R the updates are made R times (more change rows, the same documents)
#   syncsink  the same pass into nullsink: BENCH_SYNC_SINK_CHANGES changes (default 100,000) to a table
#             of BENCH_SYNC_SINK_ROWS rows (default 200,000): Corvessa's own time per change
#   watch     watch=1 into FerretDB while bench/watch_latency.py writes BENCH_WATCH_RATE changes a
#             second (default 1,000: 60% updates, 20% inserts, 20% deletes) for BENCH_WATCH_SECONDS
#             (default 10) into a WAL table of BENCH_WATCH_ROWS rows (default 200, kept about that
#             size: FerretDB's upserts slow down with the collection) and reads the collection every
#             50 ms: the median and 99th percentile of the delay from a change's stamp to the
#             answer that first showed it
#   connections a ".ula" session of 8 tables of BENCH_CONN_ROWS rows (default 250,000) with
#             config.ini [MongoDB] Connections=1, 2 and 4, into nullsink (BENCH_RUNS times,
#             interleaved) and into FerretDB (BENCH_RUNS times each): medians of wall and CPU time;
#             then a ".ula" of the 1,000,000-row table alone, split over the connections
#             ([MongoDB] SplitTablesOver=100000), the same way
#
# nullsink acknowledges update statements through bench/nullsink-update.patch, applied to the copy.
# The kit is copied from BENCH_KIT (default /work/shared/bench, else ../shared/bench) into the
# work folder and built there; the kit's folder is never written. Everything else lives in
# BENCH_WORK (default build-bench/ at the project root): kit/, data/, sessions/ and out/<stamp>/
# with results.md. Corvessa is built in BENCH_BUILD (default build/, as scripts/build.sh builds);
# BENCH_NO_BUILD=1 runs the corvessa already built there.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WORK=${BENCH_WORK:-$ROOT/build-bench}
BUILD=${BENCH_BUILD:-$ROOT/build}
RUNS=${BENCH_RUNS:-3}
FERRET_ROWS=${BENCH_FERRET_ROWS:-100000}
RERUN_ROWS=${BENCH_RERUN_ROWS:-5000}
VERIFY_ROWS=${BENCH_VERIFY_ROWS:-"$FERRET_ROWS 1000000"}
PY=$(command -v python3 || echo /usr/bin/python3)
TIME=/usr/bin/time
PARENTS=${BENCH_PARENTS:-100000}
SYNC_ROWS=${BENCH_SYNC_ROWS:-2000}
SYNC_CHANGES=${BENCH_SYNC_CHANGES:-2000}
SYNC_ROUNDS=${BENCH_SYNC_ROUNDS:-1}
SYNC_SINK_ROWS=${BENCH_SYNC_SINK_ROWS:-200000}
SYNC_SINK_CHANGES=${BENCH_SYNC_SINK_CHANGES:-100000}
WATCH_RATE=${BENCH_WATCH_RATE:-1000}
WATCH_SECONDS=${BENCH_WATCH_SECONDS:-10}
WATCH_ROWS=${BENCH_WATCH_ROWS:-200}
CONN_ROWS=${BENCH_CONN_ROWS:-250000}
STEPS=${*:-compare onethread memory ferretdb many floor query rerun relations verify upsert sync syncsink watch connections}

KIT_SRC=${BENCH_KIT:-}
if [ -z "$KIT_SRC" ]; then
  for candidate in /work/shared/bench "$ROOT/../shared/bench"; do
    if [ -f "$candidate/run_bench.sh" ]; then KIT_SRC=$candidate; break; fi
  done
fi
[ -n "$KIT_SRC" ] && [ -f "$KIT_SRC/run_bench.sh" ] || { echo "run.sh: the loader kit is not found (set BENCH_KIT)" >&2; exit 1; }

KIT=$WORK/kit
DATA=$WORK/data
SESSIONS=$WORK/sessions
STAMP=$(date -u +%Y%m%dT%H%M%SZ)
OUT=$WORK/out/$STAMP
RESULTS=$OUT/results.md
mkdir -p "$KIT" "$DATA" "$SESSIONS" "$OUT"

say() { echo "run.sh: $*" >&2; }
trap 'say "failed at line $LINENO (exit status $?)"' ERR
note() { printf '%s\n' "$*" >>"$RESULTS"; }

# ---- set-up: the kit (copied, built in our folder) and a Release build of Corvessa
setup() {
  say "copying the kit from $KIT_SRC"
  (cd "$KIT_SRC" && tar --exclude=./build --exclude=./data --exclude=./out --exclude=./__pycache__ -cf - .) |
    (cd "$KIT" && tar -xf -)
  patch -s -p1 -d "$KIT" <"$ROOT/bench/nullsink-update.patch"
  make -s -C "$KIT" >/dev/null
  say "corvessa from $BUILD"
  if [ -z "${BENCH_NO_BUILD:-}" ]; then
    [ -f "$BUILD/build.ninja" ] || cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    ninja -C "$BUILD" -j2 corvessa >/dev/null
  fi
  CORVESSA=$BUILD/corvessa
  DB1M=$DATA/bench_1000000.db
  "$PY" "$ROOT/bench/bench_data.py" session "$SESSIONS/bench.uld" bench bench Append
  {
    echo "# Corvessa loader benchmark $STAMP"
    echo
    echo "- host: $(nproc) CPUs, $(uname -r), load average before the run $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "- Corvessa $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo '?') (build type of $BUILD), kit from $KIT_SRC"
    echo "- medians of $RUNS runs unless said otherwise; ratios are Corvessa / C driver loader (mongoc, with validation)"
  } >"$RESULTS"
}

# The 1,000,000-row database, made by the first step that needs it.
need_db1m() {
  if [ ! -f "$DB1M" ]; then
    say "generating $DB1M"
    "$PY" "$KIT/gen_db.py" "$DB1M" 1000000 >&2
  fi
}

# The command line of a Corvessa run of SESSION against DB; {port} is filled by the kit.
corvessa_cmd() {
  echo "$CORVESSA session=$1 sqlite_database=$2 mongo_host=127.0.0.1 mongo_port={port} mongo_database=benchdb logfile=$OUT/corvessa.log"
}

# median of the numbers on stdin
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "?"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# column COL (1-based) of the rows of LOADER in a kit results.tsv
values() { awk -F'\t' -v l="$2" -v c="$3" 'NR > 1 && $1 == l { print $c }' "$1"; }

# Runs the kit once per run: kit_run OUTDIR ROWS RUNS [env...]. Each invocation runs every loader
# once, in the kit's order, so the runs stay interleaved; an invocation that fails (the kit can
# lose the race for nullsink's port file on a busy machine) is tried again, up to three times.
# Leaves KIT_TSV (every run's row, numbered) and KIT_MD (the same as a table) in OUTDIR.
kit_run() {
  local dir=$1 rows=$2 runs=$3
  shift 3
  mkdir -p "$dir"
  KIT_TSV=$dir/results.tsv
  KIT_MD=$dir/results.md
  printf 'loader\trun\trows\twall_s\tcpu_s\tpeak_rss_mib\trows_per_s\tsink_docs\tsink_bytes\tsink_cpu_s\texit\tok\n' >"$KIT_TSV"
  echo "| loader | run | rows | wall s | user+sys CPU s | peak RSS MiB | rows/s | nullsink docs | nullsink CPU s | docs = rows |" >"$KIT_MD"
  echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---|" >>"$KIT_MD"
  local run attempt tsv done
  for run in $(seq 1 "$runs"); do
    done=""
    for attempt in 1 2 3; do
      if env BENCH_DATA_DIR="$DATA" BENCH_OUT_DIR="$dir" BENCH_RUNS=1 "$@" "$KIT/run_bench.sh" "$rows" \
        >>"$dir/run_bench.out" 2>&1; then
        tsv=$(ls -d "$dir"/*/ | tail -1)results.tsv
        awk -F'\t' -v r="$run" 'NR > 1 { $2 = r; print }' OFS='\t' "$tsv" >>"$KIT_TSV"
        awk -F'\t' -v r="$run" 'NR > 1 { printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, r, $3, $4, $5, $6, $7, $8, $10, $12 }' \
          "$tsv" >>"$KIT_MD"
        done=yes
        break
      fi
      say "run $run, attempt $attempt: the kit reported a failure (see $dir/run_bench.out)"
    done
    [ -n "$done" ] || note "Run $run in $dir failed three times: see its run_bench.out."
  done
}

# ---- compare: the 1,000,000-row table beside the anchors
step_compare() {
  need_db1m
  say "compare: $RUNS runs of each loader at 1,000,000 rows"
  kit_run "$OUT/compare" 1000000 "$RUNS" BENCH_DB="$DB1M" BENCH_EXTRA_NAME=corvessa \
    BENCH_EXTRA_CMD="$(corvessa_cmd "$SESSIONS/bench.uld" "$DB1M")"
  local tsv=$KIT_TSV
  note ""
  note "## 1,000,000 rows into nullsink (every run)"
  note ""
  cat "$KIT_MD" >>"$RESULTS"
  note ""
  note "## Medians"
  note ""
  note "| loader | wall s | CPU s | peak RSS MiB | rows/s | wall / mongoc | CPU / mongoc | nullsink bytes |"
  note "|---|---:|---:|---:|---:|---:|---:|---:|"
  local mw mc name w c r
  mw=$(values "$tsv" mongoc 4 | median)
  mc=$(values "$tsv" mongoc 5 | median)
  MONGOC_WALL=$mw
  MONGOC_CPU=$mc
  for name in mongoc mongoc_noval pymongo corvessa; do
    w=$(values "$tsv" $name 4 | median)
    [ "$w" = "?" ] && continue
    c=$(values "$tsv" $name 5 | median)
    r=$(values "$tsv" $name 6 | median)
    note "$(awk -v n=$name -v w="$w" -v c="$c" -v r="$r" -v mw="$mw" -v mc="$mc" -v b="$(values "$tsv" $name 9 | head -1)" \
      'BEGIN { printf "| %s | %.2f | %.2f | %.1f | %.0f | %.2f | %.2f | %s |", n, w, c, r, 1000000 / w, w / mw, c / mc, b }')"
  done
  note ""
  note "Targets: wall / mongoc <= 0.60, CPU / mongoc <= 0.70, peak RSS < 40 MiB."
}

# ---- onethread: the same session with the rows read on the converting thread
step_onethread() {
  need_db1m
  local home=$WORK/onethread-data
  mkdir -p "$home/Corvessa"
  printf '[DBRead]\nReadAhead=0\n' >"$home/Corvessa/config.ini"
  say "onethread: $RUNS runs at 1,000,000 rows, rows read on one thread"
  kit_run "$OUT/onethread" 1000000 "$RUNS" BENCH_LOADERS="" BENCH_DB="$DB1M" BENCH_EXTRA_NAME=corvessa_1thread \
    BENCH_EXTRA_CMD="XDG_DATA_HOME=$home $(corvessa_cmd "$SESSIONS/bench.uld" "$DB1M")"
  local tsv=$KIT_TSV w c r
  w=$(values "$tsv" corvessa_1thread 4 | median)
  c=$(values "$tsv" corvessa_1thread 5 | median)
  r=$(values "$tsv" corvessa_1thread 6 | median)
  note ""
  note "## 1,000,000 rows into nullsink, rows read on one thread ([DBRead] ReadAhead=0; medians)"
  note ""
  note "| loader | wall s | CPU s | peak RSS MiB | wall / mongoc | CPU / mongoc |"
  note "|---|---:|---:|---:|---:|---:|"
  note "$(awk -v w="$w" -v c="$c" -v r="$r" -v mw="${MONGOC_WALL:-}" -v mc="${MONGOC_CPU:-}" \
    'BEGIN { if (mw == "") printf "| corvessa_1thread | %.2f | %.2f | %.1f | ? | ? |", w, c, r;
             else printf "| corvessa_1thread | %.2f | %.2f | %.1f | %.2f | %.2f |", w, c, r, w / mw, c / mc }')"
}

# ---- memory: 10,000,000 rows, Corvessa alone
step_memory() {
  need_db1m
  local db10=$DATA/bench_10000000.db
  if [ ! -f "$db10" ]; then
    say "memory: making $db10 (the 1,000,000 rows ten times over)"
    "$PY" "$ROOT/bench/bench_data.py" repeat "$DB1M" "$db10" 10
  fi
  say "memory: one run at 10,000,000 rows"
  kit_run "$OUT/memory" 10000000 1 BENCH_LOADERS="" BENCH_DB="$db10" BENCH_EXTRA_NAME=corvessa \
    BENCH_EXTRA_CMD="$(corvessa_cmd "$SESSIONS/bench.uld" "$db10")"
  note ""
  note "## 10,000,000 rows into nullsink (one run)"
  note ""
  cat "$KIT_MD" >>"$RESULTS"
}

# ---- ferretdb: how much of the wall time the server takes
step_ferretdb() {
  local db=$DATA/bench_$FERRET_ROWS.db dir=$OUT/ferretdb
  [ -f "$db" ] || "$PY" "$KIT/gen_db.py" "$db" "$FERRET_ROWS" >&2
  "$PY" "$ROOT/bench/bench_data.py" session "$SESSIONS/ferret.uld" bench bench Replace
  mkdir -p "$dir/server"
  say "ferretdb: starting the server"
  local port pid
  port=$("$ROOT/scripts/test-server.sh" start "$dir/server" --owner $$ | tail -1)
  pid=$(cat "$dir/server/pid")
  local cpu0 cpu1 tck
  tck=$(getconf CLK_TCK)
  cpu0=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  say "ferretdb: one run of $FERRET_ROWS rows"
  local rc=0
  "$TIME" -v -o "$dir/time" "$CORVESSA" session="$SESSIONS/ferret.uld" sqlite_database="$db" mongo_host=127.0.0.1 \
    mongo_port="$port" mongo_database=benchdb logfile="$dir/corvessa.log" >"$dir/out" 2>&1 || rc=$?
  cpu1=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  "$ROOT/scripts/test-server.sh" stop "$dir/server"
  local wall user sys rss
  wall=$(sed -n 's/^.*Elapsed (wall clock) time.*: //p' "$dir/time" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  user=$(sed -n 's/^.*User time (seconds): //p' "$dir/time")
  sys=$(sed -n 's/^.*System time (seconds): //p' "$dir/time")
  rss=$(sed -n 's/^.*Maximum resident set size (kbytes): //p' "$dir/time")
  note ""
  note "## $FERRET_ROWS rows into FerretDB (one run, exit status $rc)"
  note ""
  note "| wall s | Corvessa CPU s | share of wall | FerretDB CPU s | share of wall | Corvessa peak RSS MiB |"
  note "|---:|---:|---:|---:|---:|---:|"
  note "$(awk -v w="$wall" -v u="$user" -v s="$sys" -v a="$cpu0" -v b="$cpu1" -v t="$tck" -v r="$rss" \
    'BEGIN { c = u + s; f = (b - a) / t; printf "| %.2f | %.2f | %.0f%% | %.2f | %.0f%% | %.1f |", w, c, 100 * c / w, f, 100 * f / w, r / 1024 }')"
  note ""
  note "Shares are of the wall time. The server works on several threads, so its share can pass 100%; the wall time left over is spent waiting (the server's disk writes, round trips)."
}

# ---- many: 200 tables of 100 rows against one table of 20,000 rows
step_many() {
  need_db1m
  local db=$DATA/many.db
  say "many: making $db and its sessions"
  "$PY" "$ROOT/bench/bench_data.py" many "$DB1M" "$db" 200 100 "$SESSIONS/many.ula" "$SESSIONS/whole.uld"
  kit_run "$OUT/many" 20000 "$RUNS" BENCH_LOADERS="" BENCH_DB="$db" BENCH_EXTRA_NAME=tables200 \
    BENCH_EXTRA_CMD="$(corvessa_cmd "$SESSIONS/many.ula" "$db")"
  local many_tsv=$KIT_TSV
  kit_run "$OUT/whole" 20000 "$RUNS" BENCH_LOADERS="" BENCH_DB="$db" BENCH_EXTRA_NAME=table1 \
    BENCH_EXTRA_CMD="$(corvessa_cmd "$SESSIONS/whole.uld" "$db")"
  local whole_tsv=$KIT_TSV
  local mw ww mc wc
  mw=$(values "$many_tsv" tables200 4 | median)
  ww=$(values "$whole_tsv" table1 4 | median)
  mc=$(values "$many_tsv" tables200 5 | median)
  wc=$(values "$whole_tsv" table1 5 | median)
  note ""
  note "## 200 tables of 100 rows (.ula) against one table of 20,000 rows (.uld), into nullsink"
  note ""
  note "| session | wall s | CPU s | nullsink docs |"
  note "|---|---:|---:|---:|"
  note "| 200 x 100 rows | $mw | $mc | $(values "$many_tsv" tables200 8 | head -1) |"
  note "| 1 x 20,000 rows | $ww | $wc | $(values "$whole_tsv" table1 8 | head -1) |"
  note ""
  note "$(awk -v a="$mw" -v b="$ww" -v c="$mc" -v d="$wc" 'BEGIN { printf "Ratio of wall times: %.2f, of CPU times %.2f (target: at most 1.5); per-item overhead about %.1f ms.", a / b, c / d, (a - b) * 1000 / 199 }')"
}

# Starts a nullsink of the kit's on a free port: sets SINK_PORT and SINK_PID; its output goes to FILE.
start_nullsink() {
  "$KIT/build/nullsink" 0 >"$1" 2>&1 &
  SINK_PID=$!
  SINK_PORT=""
  for _ in $(seq 50); do
    SINK_PORT=$(sed -n 's/.*listening on [0-9.]*:\([0-9]*\).*/\1/p' "$1")
    [ -n "$SINK_PORT" ] && break
    sleep 0.1
  done
}

# ---- connections: 8 tables, then one large table split, on 1, 2 and 4 connections, into nullsink and
# into FerretDB
step_connections() {
  need_db1m
  local db=$DATA/tables8.db dir=$OUT/connections n run target kind
  mkdir -p "$dir"
  say "connections: making $db (8 tables of $CONN_ROWS rows) and its session"
  "$PY" "$ROOT/bench/bench_data.py" tables "$DB1M" "$db" 8 "$CONN_ROWS" "$SESSIONS/tables8.ula"
  "$PY" "$ROOT/bench/bench_data.py" ula "$SESSIONS/bench.ula" bench
  for n in 1 2 4; do
    mkdir -p "$dir/tables$n/Corvessa" "$dir/split$n/Corvessa"
    printf '[MongoDB]\nConnections=%s\n' "$n" >"$dir/tables$n/Corvessa/config.ini"
    printf '[MongoDB]\nConnections=%s\nSplitTablesOver=100000\n' "$n" >"$dir/split$n/Corvessa/config.ini"
  done
  local load
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  : >"$dir/time.raw"
  # RUNS rounds of both sessions on 1, 2 and 4 connections into TARGET (listening on PORT).
  runs_into() {
    local target=$1 port=$2 session source
    for run in $(seq 1 "$RUNS"); do
      for kind in tables split; do
        if [ "$kind" = tables ]; then session=$SESSIONS/tables8.ula source=$db
        else session=$SESSIONS/bench.ula source=$DB1M; fi
        for n in 1 2 4; do
          XDG_DATA_HOME=$dir/$kind$n "$TIME" -f "$target\t$kind\t$n\t%e\t%U %S\t%x" -a -o "$dir/time.raw" \
            "$CORVESSA" session="$session" sqlite_database="$source" mongo_host=127.0.0.1 mongo_port="$port" \
            mongo_database=benchdb logfile="$dir/$target-$kind$n.log" >/dev/null 2>&1 || true
        done
      done
    done
  }
  say "connections: $RUNS runs into nullsink with 1, 2 and 4 connections"
  start_nullsink "$dir/nullsink.out"
  runs_into nullsink "$SINK_PORT"
  kill "$SINK_PID" 2>/dev/null || true
  say "connections: $RUNS runs into FerretDB with 1, 2 and 4 connections"
  mkdir -p "$dir/server"
  local port
  port=$("$ROOT/scripts/test-server.sh" start "$dir/server" --owner $$ | tail -1)
  runs_into ferretdb "$port"
  "$ROOT/scripts/test-server.sh" stop "$dir/server"
  printf 'target\tkind\tconnections\twall_s\tcpu_s\texit\n' >"$dir/times.tsv"
  awk -F'\t' '{ split($5, c, " "); printf "%s\t%s\t%s\t%s\t%.2f\t%s\n", $1, $2, $3, $4, c[1] + c[2], $6 }' \
    "$dir/time.raw" >>"$dir/times.tsv"
  local w1 w c st title
  for kind in tables split; do
    if [ "$kind" = tables ]; then title="8 tables of $CONN_ROWS rows (.ula) on 1, 2 and 4 connections"
    else title="one table of 1,000,000 rows (.ula) on 1, 2 and 4 connections, split over them (SplitTablesOver=100000)"; fi
    note ""
    note "## $title"
    note ""
    note "Load average before the step: $load; $(nproc) CPUs."
    note ""
    note "| target | connections | wall s | CPU s | wall / 1 connection | exit statuses | total records |"
    note "|---|---:|---:|---:|---:|---|---:|"
    for target in nullsink ferretdb; do
      w1=$(awk -F'\t' -v t="$target" -v k="$kind" '$1 == t && $2 == k && $3 == 1 { print $4 }' "$dir/times.tsv" | median)
      for n in 1 2 4; do
        w=$(awk -F'\t' -v t="$target" -v k="$kind" -v n="$n" '$1 == t && $2 == k && $3 == n { print $4 }' "$dir/times.tsv" | median)
        c=$(awk -F'\t' -v t="$target" -v k="$kind" -v n="$n" '$1 == t && $2 == k && $3 == n { print $5 }' "$dir/times.tsv" | median)
        st=$(awk -F'\t' -v t="$target" -v k="$kind" -v n="$n" '$1 == t && $2 == k && $3 == n { printf "%s ", $6 }' "$dir/times.tsv")
        note "| $target | $n | $w | $c | $(awk -v a="$w" -v b="$w1" 'BEGIN { printf "%.2f", a / b }') | $st| $(grep -o 'Total Convert Records: [0-9]*' "$dir/$target-$kind$n.log" | tail -1 | sed 's/.*: //') |"
      done
    done
  done
}

# ---- floor: the 1,000,000-row session against reading every value with SQLite alone
step_floor() {
  need_db1m
  local dir=$OUT/floor run
  mkdir -p "$dir"
  cc -O2 -o "$dir/sqlite_floor" "$ROOT/bench/floor/sqlite_floor.c" -lsqlite3
  say "floor: $RUNS runs of the .uld session and of the bare SQLite read"
  start_nullsink "$dir/nullsink.out"
  : >"$dir/time.raw"
  for run in $(seq 1 "$RUNS"); do
    "$TIME" -f "corvessa\t%e\t%U %S" -a -o "$dir/time.raw" "$CORVESSA" session="$SESSIONS/bench.uld" \
      sqlite_database="$DB1M" mongo_host=127.0.0.1 mongo_port="$SINK_PORT" mongo_database=benchdb \
      logfile="$dir/corvessa.log" >/dev/null 2>&1
    "$TIME" -f "sqlite\t%e\t%U %S" -a -o "$dir/time.raw" "$dir/sqlite_floor" "$DB1M" >/dev/null
  done
  kill "$SINK_PID" 2>/dev/null || true
  printf 'command\twall_s\tcpu_s\n' >"$dir/times.tsv"
  awk -F'\t' '{ split($3, c, " "); printf "%s\t%s\t%.2f\n", $1, $2, c[1] + c[2] }' "$dir/time.raw" >>"$dir/times.tsv"
  local cw sw cc sc
  cw=$(awk -F'\t' '$1 == "corvessa" { print $2 }' "$dir/times.tsv" | median)
  sw=$(awk -F'\t' '$1 == "sqlite" { print $2 }' "$dir/times.tsv" | median)
  cc=$(awk -F'\t' '$1 == "corvessa" { print $3 }' "$dir/times.tsv" | median)
  sc=$(awk -F'\t' '$1 == "sqlite" { print $3 }' "$dir/times.tsv" | median)
  note ""
  note "## 1,000,000 rows into nullsink against reading every value with SQLite alone (medians)"
  note ""
  note "| command | wall s | CPU s |"
  note "|---|---:|---:|"
  note "| corvessa, the .uld session (rows read ahead) | $cw | $cc |"
  note "| sqlite_floor, every value read | $sw | $sc |"
  note ""
  note "$(awk -v a="$cw" -v b="$sw" -v c="$cc" -v d="$sc" 'BEGIN { printf "Ratio of wall times: %.2f (target: at most 1.5), of CPU times %.2f.", a / b, c / d }')"
}

# ---- query: a query session against the query run once
step_query() {
  need_db1m
  local dir=$OUT/query sql="select small_int, count(*), avg(real_val), max(short_txt) from bench group by small_int"
  mkdir -p "$dir"
  "$PY" "$ROOT/bench/bench_data.py" query "$SESSIONS/query.ulq" "$sql" aggregated
  command -v sqlite3 >/dev/null || { note ""; note "query: no sqlite3 shell to run the query alone."; return; }
  say "query: $RUNS runs of the .ulq session and of the query alone"
  local run
  start_nullsink "$dir/nullsink.out"
  printf 'command\twall_s\tcpu_s\n' >"$dir/times.tsv"
  for run in $(seq 1 "$RUNS"); do
    "$TIME" -f "ulq\t%e\t%U %S" -a -o "$dir/time.raw" "$CORVESSA" session="$SESSIONS/query.ulq" sqlite_database="$DB1M" \
      mongo_host=127.0.0.1 mongo_port="$SINK_PORT" mongo_database=benchdb logfile="$dir/corvessa.log" >/dev/null 2>&1
    "$TIME" -f "once\t%e\t%U %S" -a -o "$dir/time.raw" sqlite3 "$DB1M" "$sql" >/dev/null
  done
  kill "$SINK_PID" 2>/dev/null || true
  awk -F'\t' '{ split($3, c, " "); printf "%s\t%s\t%.2f\n", $1, $2, c[1] + c[2] }' "$dir/time.raw" >>"$dir/times.tsv"
  local uw ow uc oc
  uw=$(awk -F'\t' '$1 == "ulq" { print $2 }' "$dir/times.tsv" | median)
  ow=$(awk -F'\t' '$1 == "once" { print $2 }' "$dir/times.tsv" | median)
  uc=$(awk -F'\t' '$1 == "ulq" { print $3 }' "$dir/times.tsv" | median)
  oc=$(awk -F'\t' '$1 == "once" { print $3 }' "$dir/times.tsv" | median)
  note ""
  note "## A .ulq session aggregating 1,000,000 rows into nullsink against the query run once (medians)"
  note ""
  note "| command | wall s | CPU s |"
  note "|---|---:|---:|"
  note "| corvessa, the .ulq session | $uw | $uc |"
  note "| sqlite3, the query once | $ow | $oc |"
  note ""
  note "$(awk -v a="$uw" -v b="$ow" -v c="$uc" -v d="$oc" 'BEGIN { printf "Ratio of wall times: %.2f, of CPU times %.2f (target: at most 1.3).", a / b, c / d }')"
}

# ---- relations: parents holding their children against the two tables flat
step_relations() {
  local db=$DATA/relations_$PARENTS.db
  say "relations: making $db and its sessions"
  "$PY" "$ROOT/bench/bench_data.py" relations "$db" "$PARENTS" 10 "$SESSIONS/embedded.ula" "$SESSIONS/flat.ula"
  local home=$WORK/relations-data
  mkdir -p "$home/Corvessa"
  printf '[MongoDB]\nConnections=1\n' >"$home/Corvessa/config.ini"
  kit_run "$OUT/embedded" "$PARENTS" "$RUNS" BENCH_LOADERS="" BENCH_DB="$db" BENCH_EXTRA_NAME=embedded \
    BENCH_EXTRA_CMD="XDG_DATA_HOME=$home $(corvessa_cmd "$SESSIONS/embedded.ula" "$db")"
  local embedded_tsv=$KIT_TSV
  kit_run "$OUT/flat" $((PARENTS * 11)) "$RUNS" BENCH_LOADERS="" BENCH_DB="${db%.db}-flat.db" BENCH_EXTRA_NAME=flat \
    BENCH_EXTRA_CMD="XDG_DATA_HOME=$home $(corvessa_cmd "$SESSIONS/flat.ula" "${db%.db}-flat.db")"
  local flat_tsv=$KIT_TSV
  local ew fw ec fc er fr
  ew=$(values "$embedded_tsv" embedded 4 | median)
  fw=$(values "$flat_tsv" flat 4 | median)
  ec=$(values "$embedded_tsv" embedded 5 | median)
  fc=$(values "$flat_tsv" flat 5 | median)
  er=$(values "$embedded_tsv" embedded 6 | median)
  fr=$(values "$flat_tsv" flat 6 | median)
  note ""
  note "## $PARENTS parents with 10 children each: embedded (.ula with ArrayInParent) against the two tables flat, into nullsink on one connection"
  note ""
  note "| session | wall s | CPU s | peak RSS MiB | nullsink docs |"
  note "|---|---:|---:|---:|---:|"
  note "| embedded | $ew | $ec | $er | $(values "$embedded_tsv" embedded 8 | head -1) |"
  note "| flat | $fw | $fc | $fr | $(values "$flat_tsv" flat 8 | head -1) |"
  note ""
  note "$(awk -v a="$ew" -v b="$fw" -v c="$ec" -v d="$fc" -v r="$er" 'BEGIN { printf "Ratio embedded / flat of wall times: %.2f, of CPU times: %.2f (target: at most 1.5); peak RSS embedded %s MiB (target: under 64).", a / b, c / d, r }')"
}

# ---- rerun: a second Append run whose rows are all already in the collection
step_rerun() {
  local db=$DATA/bench_$RERUN_ROWS.db dir=$OUT/rerun
  [ -f "$db" ] || "$PY" "$KIT/gen_db.py" "$db" "$RERUN_ROWS" >&2
  "$PY" "$ROOT/bench/bench_data.py" keyed "$SESSIONS/rerun.uld" bench rerun
  mkdir -p "$dir/server" "$dir/home"
  say "rerun: starting the server"
  local port
  port=$("$ROOT/scripts/test-server.sh" start "$dir/server" --owner $$ | tail -1)
  note ""
  note "## $RERUN_ROWS rows into FerretDB with Append, run twice (the second finds every row there)"
  note ""
  note "| run | wall s | exit status | log |"
  note "|---|---:|---:|---|"
  local run rc start end walls=""
  for run in first second; do
    say "rerun: $run run of $RERUN_ROWS rows"
    rc=0
    start=$(date +%s.%N)
    # A home of its own: the second run's bad file goes there.
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_DOCUMENTS_DIR HOME="$dir/home" \
      "$CORVESSA" session="$SESSIONS/rerun.uld" sqlite_database="$db" mongo_host=127.0.0.1 mongo_port="$port" \
      mongo_database=benchdb logfile="$dir/$run.log" >"$dir/$run.out" 2>&1 || rc=$?
    end=$(date +%s.%N)
    walls="$walls $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')"
    note "| $run | ${walls##* } | $rc | $(grep -o '[0-9]* records.*Elapsed' "$dir/$run.log" | head -1 | sed 's/ *Elapsed//'), $(grep -o '[0-9]* rows can not convert' "$dir/$run.log" | head -1) |"
  done
  "$ROOT/scripts/test-server.sh" stop "$dir/server"
  note ""
  note "$(echo "$walls" | awk '{ printf "Ratio second / first: %.2f (target: at most 2).", $2 / $1 }')"
}

# ---- verify: the client CPU of reading the documents back and comparing them, against the load's
step_verify() {
  "$PY" "$ROOT/bench/bench_data.py" session "$SESSIONS/ferret.uld" bench bench Replace
  local rows
  for rows in $VERIFY_ROWS; do
    local db=$DATA/bench_$rows.db dir=$OUT/verify_$rows
    [ -f "$db" ] || "$PY" "$KIT/gen_db.py" "$db" "$rows" >&2
    mkdir -p "$dir/server"
    say "verify: starting the server for $rows rows"
    local port
    port=$("$ROOT/scripts/test-server.sh" start "$dir/server" --owner $$ | tail -1)
    local mode rc cpu wall rss
    declare -A cpus
    for mode in 0 1; do
      say "verify: one run of $rows rows with verify=$mode"
      rc=0
      "$TIME" -v -o "$dir/time$mode" "$CORVESSA" session="$SESSIONS/ferret.uld" sqlite_database="$db" \
        mongo_host=127.0.0.1 mongo_port="$port" mongo_database=benchdb verify=$mode logfile="$dir/verify$mode.log" \
        >"$dir/out$mode" 2>&1 || rc=$?
      cpu=$(awk '/User time \(seconds\)|System time \(seconds\)/ { s += $NF } END { print s }' "$dir/time$mode")
      wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $NF }' "$dir/time$mode")
      rss=$(awk '/Maximum resident set size/ { printf "%.1f", $NF / 1024 }' "$dir/time$mode")
      cpus[$mode]="$cpu $rc $wall $rss"
    done
    "$ROOT/scripts/test-server.sh" stop "$dir/server"
    local load=(${cpus[0]}) both=(${cpus[1]})
    note ""
    note "## Verification of $rows rows in FerretDB (one run each)"
    note ""
    note "| run | client CPU s | wall | peak RSS MiB | exit status |"
    note "|---|---:|---:|---:|---:|"
    note "| load (verify=0) | ${load[0]} | ${load[2]} | ${load[3]} | ${load[1]} |"
    note "| load and verification (verify=1) | ${both[0]} | ${both[2]} | ${both[3]} | ${both[1]} |"
    note ""
    note "$(grep -o 'Verified.*' "$dir/verify1.log" | head -1)"
    note ""
    note "$(awk -v a="${load[0]}" -v b="${both[0]}" -v n="$rows" 'BEGIN { printf "Client CPU per row: load %.2f us, verification %.2f us; ratio verification / load %.2f (target: at most 1).", 1e6 * a / n, 1e6 * (b - a) / n, (b - a) / a }')"
    unset cpus
  done
}

# ---- upsert: the client CPU of an Upsert run against an Append run of the same rows
step_upsert() {
  need_db1m
  local load
  for load in Append Upsert; do
    "$PY" "$ROOT/bench/bench_data.py" keyed "$SESSIONS/keyed_$load.uld" bench keyed "$load"
    say "upsert: $RUNS runs of $load at 1,000,000 rows"
    kit_run "$OUT/keyed_$load" 1000000 "$RUNS" BENCH_LOADERS="" BENCH_DB="$DB1M" BENCH_EXTRA_NAME="$load" \
      BENCH_EXTRA_CMD="$(corvessa_cmd "$SESSIONS/keyed_$load.uld" "$DB1M")"
  done
  local aw ac uw uc
  aw=$(values "$OUT/keyed_Append/results.tsv" Append 4 | median)
  ac=$(values "$OUT/keyed_Append/results.tsv" Append 5 | median)
  uw=$(values "$OUT/keyed_Upsert/results.tsv" Upsert 4 | median)
  uc=$(values "$OUT/keyed_Upsert/results.tsv" Upsert 5 | median)
  note ""
  note "## 1,000,000 rows keyed on \"id\" into nullsink: Append against Upsert (medians)"
  note ""
  note "| load type | wall s | CPU s | nullsink docs | docs = rows |"
  note "|---|---:|---:|---:|---|"
  note "| Append | $aw | $ac | $(values "$OUT/keyed_Append/results.tsv" Append 8 | head -1) | $(values "$OUT/keyed_Append/results.tsv" Append 12 | head -1) |"
  note "| Upsert | $uw | $uc | $(values "$OUT/keyed_Upsert/results.tsv" Upsert 8 | head -1) | $(values "$OUT/keyed_Upsert/results.tsv" Upsert 12 | head -1) |"
  note ""
  note "$(awk -v a="$ac" -v u="$uc" 'BEGIN { printf "Ratio of CPU times Upsert / Append: %.2f (target: at most 1.5).", u / a }')"
}

# ---- sync: one sync pass applying a mix of changes into FerretDB, or into nullsink (syncsink)
# sync_pass SERVER ROWS CHANGES: SERVER is ferretdb or nullsink.
sync_pass() {
  local server=$1 rows=$2 wanted=$3
  local dir=$OUT/sync_$server db=$OUT/sync_$server/sync.db session=$OUT/sync_$server/sync.uld
  mkdir -p "$dir/server"
  rm -f "$db" "$session.sync"
  sqlite3 "$db" "PRAGMA journal_mode=WAL; CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
    INSERT INTO items SELECT i, printf('item %d', i), i % 97, i * 0.25 FROM n;" >/dev/null
  printf '[Convert]\nConvertType=TableToMongoCollection\nSourceType=Table\nDestType=MongoCollection\nSourceTable=items\nCollection=items\nLoadType=Replace\nDestFields=id|name|qty|price\nLoadRowsType=All\nIdFromPrimaryKey=1\nTypesFromSchema=1\n' >"$session"
  say "sync: starting $server"
  local port pid
  if [ "$server" = nullsink ]; then
    start_nullsink "$dir/server/out"
    port=$SINK_PORT pid=$SINK_PID
  else
    port=$("$ROOT/scripts/test-server.sh" start "$dir/server" --owner $$ | tail -1)
    pid=$(cat "$dir/server/pid")
  fi
  local args=(session="$session" sqlite_database="$db" mongo_host=127.0.0.1 mongo_port="$port" mongo_database=benchdb)
  "$CORVESSA" "${args[@]}" sync_setup=1 logfile="$dir/setup.log" >/dev/null
  "$CORVESSA" "${args[@]}" sync=1 logfile="$dir/first.log" >/dev/null
  # The changes: updates of existing rows, inserts of new keys, deletes, in one transaction.
  local updates=$((wanted * 2 / 5)) inserts=$((wanted * 2 / 5)) deletes=$((wanted - wanted * 4 / 5))
  sqlite3 "$db" "BEGIN;
    UPDATE items SET qty = qty + 1 WHERE id IN (SELECT id FROM items ORDER BY id LIMIT $updates);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $inserts)
    INSERT INTO items SELECT $rows + i, printf('new %d', i), i % 97, i * 0.5 FROM n;
    DELETE FROM items WHERE id IN (SELECT id FROM items ORDER BY id DESC LIMIT $deletes OFFSET $inserts);
    COMMIT;" >/dev/null
  # Further rounds update the same rows again: more change rows for the same documents.
  local round
  for ((round = 1; round < SYNC_ROUNDS; round++)); do
    sqlite3 "$db" "UPDATE items SET qty = qty + 1 WHERE id IN (SELECT id FROM items ORDER BY id LIMIT $updates);" >/dev/null
  done
  local changes
  changes=$(sqlite3 "$db" "SELECT count(*) FROM corvessa_changes")
  local cpu0 cpu1 tck rc=0
  tck=$(getconf CLK_TCK)
  cpu0=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  say "sync: one pass of $changes changes into $server"
  "$TIME" -v -o "$dir/time" "$CORVESSA" "${args[@]}" sync=1 logfile="$dir/pass.log" >"$dir/out" 2>&1 || rc=$?
  cpu1=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  if [ "$server" = nullsink ]; then
    kill "$SINK_PID"
    wait "$SINK_PID" 2>/dev/null || true
  else
    "$ROOT/scripts/test-server.sh" stop "$dir/server"
  fi
  local wall cpu
  wall=$(sed -n 's/^.*Elapsed (wall clock) time.*: //p' "$dir/time" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  cpu=$(awk '/User time \(seconds\)|System time \(seconds\)/ { s += $NF } END { print s }' "$dir/time")
  note ""
  note "## A sync pass of $changes changes into $server, table of $rows rows (one run, exit status $rc)"
  note ""
  note "| changes | wall s | Corvessa CPU s | server CPU s | changes/s | Corvessa CPU per change |"
  note "|---:|---:|---:|---:|---:|---:|"
  note "$(awk -v n="$changes" -v w="$wall" -v c="$cpu" -v a="$cpu0" -v b="$cpu1" -v t="$tck" \
    'BEGIN { printf "| %d | %.2f | %.2f | %.2f | %.0f | %.1f us |", n, w, c, (b - a) / t, n / w, 1e6 * c / n }')"
  note ""
  note "$(grep -o 'Sync total.*' "$dir/pass.log" | head -1)"
}

step_sync() { sync_pass ferretdb "$SYNC_ROWS" "$SYNC_CHANGES"; }
step_syncsink() { sync_pass nullsink "$SYNC_SINK_ROWS" "$SYNC_SINK_CHANGES"; }

# ---- watch: the delay from a committed change to its document while watch=1 runs into FerretDB
step_watch() {
  local dir=$OUT/watch db=$OUT/watch/live.db session=$OUT/watch/watch.uld
  mkdir -p "$dir/server"
  "$PY" "$ROOT/bench/watch_latency.py" prepare "$db" "$WATCH_ROWS"
  printf '[Convert]\nConvertType=TableToMongoCollection\nSourceType=Table\nDestType=MongoCollection\nSourceTable=items\nCollection=items\nLoadType=Replace\nDestFields=id|qty|stamp\nLoadRowsType=All\nIdFromPrimaryKey=1\nSyncCapture=Triggers\n' \
    >"$session"
  say "watch: starting the server"
  local port
  port=$("$ROOT/scripts/test-server.sh" start "$dir/server" --owner $$ | tail -1)
  local logon=(sqlite_database="$db" mongo_host=127.0.0.1 mongo_port="$port" mongo_database=benchdb)
  "$CORVESSA" session="$session" "${logon[@]}" sync_setup=1 >"$dir/setup.out" 2>&1
  # The first pass loads every row; the watch then starts from its position.
  "$CORVESSA" session="$session" "${logon[@]}" sync=1 logfile="$dir/first.log" >"$dir/first.out" 2>&1
  say "watch: $WATCH_RATE changes a second for $WATCH_SECONDS s"
  "$CORVESSA" session="$session" "${logon[@]}" watch=1 logfile="$dir/watch.log" >"$dir/watch.out" 2>&1 &
  local watch=$!
  local result="? ? ? ?" rc=0
  # Debian's python3, which has pymongo.
  result=$(/usr/bin/python3 "$ROOT/bench/watch_latency.py" measure "$db" "$port" benchdb "$WATCH_SECONDS" \
    "$WATCH_RATE" "$dir/delays.txt") || say "watch: the measurement failed"
  kill -TERM "$watch"
  wait "$watch" || rc=$?
  "$ROOT/scripts/test-server.sh" stop "$dir/server"
  local written seen med p99
  read -r written seen med p99 <<<"$result"
  note ""
  note "## Watch: $WATCH_RATE changes a second for $WATCH_SECONDS s into FerretDB (watch exit status $rc)"
  note ""
  note "| changes written | changes seen | median delay ms | 99th percentile ms | passes |"
  note "|---:|---:|---:|---:|---:|"
  note "| $written | $seen | $med | $p99 | $(grep -c -e 'Sync total' -e 'No changes since the last pass' "$dir/watch.log" || true) |"
  note ""
  note "The delay runs from a change's stamp (taken just before its transaction's statements) to the reader's answer that first showed the document with it (the reader asks every 50 ms). Changes overwritten before a pass applied them are not seen and not counted."
}

setup
for step in $STEPS; do
  case $step in
    compare) step_compare ;;
    onethread) step_onethread ;;
    memory) step_memory ;;
    ferretdb) step_ferretdb ;;
    many) step_many ;;
    floor) step_floor ;;
    query) step_query ;;
    rerun) step_rerun ;;
    relations) step_relations ;;
    verify) step_verify ;;
    upsert) step_upsert ;;
    sync) step_sync ;;
    syncsink) step_syncsink ;;
    watch) step_watch ;;
    connections) step_connections ;;
    *) say "unknown step '$step'"; exit 2 ;;
  esac
done
cat "$RESULTS"
say "results in $RESULTS"
