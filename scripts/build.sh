#!/usr/bin/env bash
# Configures and builds into build/ (or $VELK_BUILD_DIR) with all cores.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${VELK_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${VELK_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
