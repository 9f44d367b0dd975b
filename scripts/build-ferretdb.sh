#!/bin/sh
# Builds the pinned FerretDB test server with the Go toolchain into a cache folder outside the
# work tree ($CORVESSA_CACHE, default ~/.cache/corvessa), so later runs reuse the binary.
# Prints nothing when the cached binary is already there.
set -eu
version=v1.24.0
cache=${CORVESSA_CACHE:-$HOME/.cache/corvessa}
target="$cache/ferretdb-$version/ferretdb"
[ -x "$target" ] && exit 0

for candidate in go /usr/local/go/bin/go; do
  if command -v "$candidate" >/dev/null 2>&1; then gocmd=$(command -v "$candidate"); break; fi
done
[ -n "${gocmd:-}" ] || { echo "build-ferretdb: no Go toolchain found" >&2; exit 1; }

echo "build-ferretdb: building FerretDB $version (once; cached in $cache)"
mkdir -p "$cache/ferretdb-$version"
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
export GOPATH="$cache/gopath" GOFLAGS=-mod=mod GOTOOLCHAIN=local CGO_ENABLED=0
"$gocmd" mod download -x github.com/FerretDB/FerretDB@$version >/dev/null 2>&1 || \
  "$gocmd" mod download github.com/FerretDB/FerretDB@$version
src=$("$gocmd" list -m -f '{{.Dir}}' github.com/FerretDB/FerretDB@$version 2>/dev/null || true)
[ -n "$src" ] || src="$GOPATH/pkg/mod/github.com/!ferret!d!b/!ferret!d!b@$version"
cp -r "$src" "$work/src"
chmod -R u+w "$work/src"
cd "$work/src"
# The module ships without the generated version files that its build embeds.
mkdir -p build/version
echo "$version" > build/version/version.txt
: > build/version/commit.txt
: > build/version/branch.txt
echo "ferretdb" > build/version/package.txt
"$gocmd" build -trimpath -ldflags=-checklinkname=0 -o "$target.tmp" ./cmd/ferretdb
mv "$target.tmp" "$target"
echo "build-ferretdb: $target"
