#!/bin/sh
# Starts and stops the FerretDB test server (SQLite backend) on a free loopback port.
#
#   test-server.sh start DIR [--auth USER PASSWORD [DATABASE]] [--tls CERT KEY [--tls-ca CA]]
#                            [--unix PATH] [--owner PID]
#       Starts FerretDB with its data in DIR, waits until it answers, prints the port and
#       writes DIR/port, DIR/pid and DIR/server.log. With --auth the server requires
#       authentication and is set up with that user (in DATABASE, default "admin"), which is
#       also written to DIR/auth (user, password and database, one per line).
#       With --tls it also listens for TLS (certificate and key files in PEM) on a second free
#       port, written to DIR/tls-port; with --tls-ca it asks TLS clients for a certificate of that
#       CA. With --unix it also listens on the Unix domain socket PATH. With --owner the server
#       stops by itself once process PID has gone.
#   test-server.sh stop DIR
#       Stops the server started in DIR (nothing happens when none runs there).
set -eu

cache=${CORVESSA_CACHE:-$HOME/.cache/corvessa}
ferretdb=${CORVESSA_FERRETDB:-$cache/ferretdb-v1.24.0/ferretdb}

usage() {
  echo "usage: test-server.sh start DIR [--auth USER PASSWORD [DATABASE]] [--tls CERT KEY [--tls-ca CA]] [--unix PATH] [--owner PID] | stop DIR" >&2
  exit 2
}

stop_server() {
  dir=$1
  [ -f "$dir/pid" ] || return 0
  pid=$(cat "$dir/pid")
  rm -f "$dir/pid"
  kill "$pid" 2>/dev/null || return 0
  # Give it five seconds to finish cleanly, then end it.
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

start_server() {
  dir=$1
  shift
  auth=""
  tls=""
  tlsca=""
  unix=""
  owner=""
  while [ $# -gt 0 ]; do
    case $1 in
      --auth)
        [ $# -ge 3 ] || usage
        user=$2
        password=$3
        database=admin
        shift 3
        if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
          database=$1
          shift
        fi
        auth="--test-enable-new-auth=true --setup-username=$user --setup-password=$password --setup-database=$database"
        ;;
      --tls)
        [ $# -ge 3 ] || usage
        tls="--listen-tls=127.0.0.1:0 --listen-tls-cert-file=$2 --listen-tls-key-file=$3"
        shift 3
        ;;
      --tls-ca)
        [ $# -ge 2 ] || usage
        tlsca="--listen-tls-ca-file=$2"
        shift 2
        ;;
      --unix)
        [ $# -ge 2 ] || usage
        unix="--listen-unix=$2"
        shift 2
        ;;
      --owner)
        [ $# -ge 2 ] || usage
        owner=$2
        shift 2
        ;;
      *) usage ;;
    esac
  done
  [ -x "$ferretdb" ] || { echo "test-server: FerretDB not found at $ferretdb (run scripts/install.sh)" >&2; exit 1; }
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  stop_server "$dir"
  rm -f "$dir/port" "$dir/tls-port" "$dir/server.log" "$dir/auth"

  # Port 0 lets the system choose a free port; the server logs the one it got. The background
  # processes keep none of the caller's descriptors, so a caller reading our output sees its end.
  # FerretDB splits inserts into chunks of --test-batch-size and goes on with the next chunk after
  # a failed document of an ordered insert; one chunk per command keeps "ordered" as MongoDB has it.
  # shellcheck disable=SC2086
  setsid "$ferretdb" --handler=sqlite --sqlite-url="file:$dir/" --listen-addr=127.0.0.1:0 \
    --debug-addr=- --telemetry=disable --state-dir="$dir" --log-level=info --test-batch-size=100000 $auth $tls $tlsca $unix \
    </dev/null >"$dir/server.log" 2>&1 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- &
  pid=$!
  echo "$pid" >"$dir/pid"

  port=""
  for _ in $(seq 300); do
    port=$(sed -n 's/.*Listening on TCP 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$dir/server.log" | head -n 1)
    tlsport=$(sed -n 's/.*Listening on TLS 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$dir/server.log" | head -n 1)
    [ -n "$port" ] && { [ -z "$tls" ] || [ -n "$tlsport" ]; } && break
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "test-server: FerretDB ended at start:" >&2
      cat "$dir/server.log" >&2
      rm -f "$dir/pid"
      exit 1
    fi
    sleep 0.1
  done
  if [ -z "$port" ] || { [ -n "$tls" ] && [ -z "$tlsport" ]; }; then
    echo "test-server: FerretDB did not start listening within 30 s" >&2
    stop_server "$dir"
    exit 1
  fi
  # It listens; wait until it answers a ping.
  for _ in $(seq 100); do
    "$ferretdb" ping --listen-addr="127.0.0.1:$port" --log-level=error >/dev/null 2>&1 && break
    sleep 0.1
  done
  if [ -n "$tls" ]; then echo "$tlsport" >"$dir/tls-port"; fi
  if [ -n "$auth" ]; then printf '%s\n%s\n%s\n' "$user" "$password" "$database" >"$dir/auth"; fi
  echo "$port" >"$dir/port"

  if [ -n "$owner" ]; then
    # The watchdog has its own session, so that signals to the owner's process group spare it.
    setsid /bin/sh -c 'while kill -0 "$1" 2>/dev/null && kill -0 "$2" 2>/dev/null; do sleep 1; done
      kill "$2" 2>/dev/null' watchdog "$owner" "$pid" \
      </dev/null >/dev/null 2>&1 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- &
  fi
  echo "$port"
}

[ $# -ge 2 ] || usage
command=$1
dir=$2
shift 2
case $command in
  start) start_server "$dir" "$@" ;;
  stop)
    [ $# -eq 0 ] || usage
    stop_server "$dir"
    ;;
  *) usage ;;
esac
