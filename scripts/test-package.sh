#!/bin/sh
# The Debian package as a user gets it: builds it (scripts/package.sh), installs it with apt, runs
# the installed program's --version and one unattended conversion into the FerretDB test server,
# checks the installed desktop entry, AppStream file, manual page, completion and session-file
# types, and removes the package again. Needs root (apt).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
deb=$(scripts/package.sh)
package=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
app_id=org.corvessa.Corvessa

work=$(mktemp -d)
server="$work/server"
cleanup() {
  scripts/test-server.sh stop "$server" || true
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    apt-get purge -y -qq "$package" >/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
  echo "package test: $*" >&2
  exit 1
}

echo "package test: installing $deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$root/$deb" >/dev/null
program=$(command -v corvessa) || fail "corvessa is not on the PATH after the install"
[ "$program" = /usr/bin/corvessa ] || fail "corvessa found at $program, not the installed /usr/bin/corvessa"

said=$(corvessa --version)
[ "$said" = "corvessa $version" ] || fail "corvessa --version says \"$said\", the package is $version"

# One unattended conversion by the installed program: the sample shop, every table into its own
# collection, logging on from the session file.
port=$(scripts/test-server.sh start "$server" --owner $$)
/usr/bin/python3 scripts/make-sample-data.py "$work" --mongo-host 127.0.0.1 --mongo-port "$port" \
  --mongo-database shop >/dev/null
corvessa "session=$work/shop-all.ula" "logfile=$work/run.log" >"$work/run.out" 2>&1 ||
  fail "the installed corvessa failed the conversion (exit $?): $(cat "$work/run.out")"
/usr/bin/python3 - "$port" <<'PY' || fail "the converted documents are not in the server"
import sys
from pymongo import MongoClient
db = MongoClient("127.0.0.1", int(sys.argv[1]))["shop"]
count = db["customers"].count_documents({})
sys.exit(0 if count == 6 else "customers: %d documents, 6 expected" % count)
PY

desktop-file-validate "/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml" >/dev/null ||
  appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml"
[ -f /usr/share/corvessa/help/index.html ] || fail "the help pages are not in /usr/share/corvessa/help"
[ -f "/usr/share/icons/hicolor/scalable/apps/$app_id.svg" ] || fail "the icon is not installed"

# The manual page; a machine set up to leave manual pages out (path-exclude) gets none installed,
# so the package's own copy is rendered then.
page=/usr/share/man/man1/corvessa.1
if [ ! -f "$page" ]; then
  dpkg-deb -x "$deb" "$work/unpacked"
  page="$work/unpacked$page"
fi
MANWIDTH=80 man --warnings -E UTF-8 -P cat -l "$page" >"$work/man.txt" 2>"$work/man.err"
[ ! -s "$work/man.err" ] || fail "man -l warns: $(cat "$work/man.err")"
grep -q 'corvessa - copy data out of SQLite databases into MongoDB' "$work/man.txt" ||
  fail "the manual page does not render its name line"

# The completion offers the parameter names.
completed=$(bash -c 'shopt -s extglob; . /usr/share/bash-completion/completions/corvessa
  COMP_LINE="corvessa sess"; COMP_POINT=${#COMP_LINE}; COMP_WORDS=(corvessa sess); COMP_CWORD=1
  _corvessa; echo "${COMPREPLY[*]}"')
[ "$completed" = "session=" ] || fail "the completion of \"corvessa sess\" offers \"$completed\""

# The session files' types are known to the desktop once shared-mime-info has read the package's.
if command -v update-mime-database >/dev/null; then
  grep -q 'application/x-corvessa-ula:\*\.ula' /usr/share/mime/globs2 ||
    fail "the session-file types are not in the MIME database"
fi

apt-get purge -y -qq "$package" >/dev/null
[ ! -e /usr/bin/corvessa ] || fail "/usr/bin/corvessa is left after the package was removed"
echo "package test: $deb installs, converts, validates and removes cleanly"
