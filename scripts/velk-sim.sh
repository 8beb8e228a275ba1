#!/usr/bin/env bash
# Sets up, builds and starts velk on its built-in simulator, with the board
# library and the first example loaded; arguments, if any, replace the example.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
exec "${VELK_BUILD_DIR:-build}/shell/velk" -port none -libdir libs/ -lib libs/lib_mv.lis \
    "${@:-examples/hello.c}"
