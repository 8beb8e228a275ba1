#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs every test. With --all
# (what CI runs), also the whole suite under ASan and UBSan, the soak over a
# faulty line and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${VELK_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
if [ "${1:-}" = "--all" ]; then
  scripts/ci-extra.sh
fi
