#!/bin/sh
# Lints the program's and the tests' sources with clang-tidy and the project's .clang-tidy files, every
# finding an error; only files changed since their last clean check are checked again (scripts/lint.py).
# Needs a configured build (build/compile_commands.json).
set -eu
cd "$(dirname "$0")/.."
exec /usr/bin/python3 scripts/lint.py "$@"
