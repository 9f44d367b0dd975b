#!/bin/sh
# Builds the Debian package of Corvessa into build/ (build/corvessa_<version>_<arch>.deb): installs
# what is missing, builds the program in build/ and lets CPack lay out the installed files, with the
# package's dependencies computed from the binary (dpkg-shlibdeps). Prints the package's path.
#   apt install ./build/corvessa_<version>_<arch>.deb     installs it
set -eu
cd "$(dirname "$0")/.."
scripts/install.sh >&2
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
# Configured again, so that a build folder made before the install rules existed gets them.
cmake build >/dev/null
cmake --build build --target corvessa --parallel "$(nproc)" >&2
rm -f build/corvessa_*.deb
(cd build && cpack -G DEB >&2)
ls build/corvessa_*.deb
