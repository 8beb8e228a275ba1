#!/usr/bin/env bash
# Builds the whole tree with ASan and UBSan into build-sanitize/ (or
# $VELK_SANITIZE_DIR) and runs every test under them. Any report fails the
# test that caused it. VELK_SOAK=1 adds the soak and pulled-cable tests.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${VELK_SANITIZE_DIR:-build-sanitize}
JOBS=${VELK_JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -DVELK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
# allocator_may_return_null: the out-of-memory test asks for more than ASan
# would hand out and expects velk's own message, not ASan's.
# Leaks are checked at exit: anything not given back is a report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
# The soak and pulled-cable tests skip themselves in the parallel run; with
# VELK_SOAK=1 they run afterwards, one at a time (they measure time and CPU).
soak=${VELK_SOAK:-0}
env -u VELK_SOAK ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600
if [ "$soak" != 0 ]; then
  VELK_SOAK=1 ctest --test-dir "$BUILD_DIR" --output-on-failure -j 1 --timeout 900 \
    -R '^(Soak|PulledCable)\.'
fi
