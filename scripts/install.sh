#!/bin/sh
# Installs everything Corvessa needs to build, test and run its demonstration on a fresh
# Debian machine: the Debian packages, then the FerretDB test server (built once, cached).
# Safe to run again: packages already present and a cached server are left as they are.
set -eu
here=$(cd "$(dirname "$0")" && pwd)

packages="
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev sqlite3 libssl-dev libicu-dev libpcre2-dev nlohmann-json3-dev
  libzstd-dev zlib1g-dev libsnappy-dev
  qt6-base-dev libqt6svg6 libgl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pymongo
  libbson-dev libmongoc-dev
  xvfb xauth cron clang clang-tidy libclang-rt-14-dev time ccache
  desktop-file-utils appstream man-db shared-mime-info
"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "install: Debian packages:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq $missing
fi

"$here/build-ferretdb.sh"
