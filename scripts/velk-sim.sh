#!/usr/bin/env bash
# Sets up, builds and starts velk on its built-in simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
exec "${VELK_BUILD_DIR:-build}/shell/velk" -port none -nolib "$@"
