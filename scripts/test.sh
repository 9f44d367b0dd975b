#!/bin/sh
# Installs what is missing, builds, lints the sources with clang-tidy (scripts/lint.sh) and runs every
# test; then builds the Debian package, installs it, runs a conversion with the installed program
# and removes it again (scripts/test-package.sh); then runs the unit and integration tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer and each fuzzer for a few seconds
# (scripts/test-sanitized.sh, in build-sanitize/).
set -eu
cd "$(dirname "$0")/.."
scripts/install.sh
scripts/build.sh
scripts/lint.sh
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600
scripts/test-package.sh
scripts/test-sanitized.sh
