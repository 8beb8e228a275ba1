#!/usr/bin/env bash
# CI, after the normal tests: the whole test suite again under ASan and
# UBSan, then the soak over a faulty line and the pulled-cable tests (one at
# a time), then every fuzz target for a short run from its seed corpus.
# About 19 minutes on a 2-core machine (two sanitized builds, the suite,
# the soak, 9 targets of 60 s each); VELK_FUZZ_SECONDS changes the runs.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
VELK_SOAK=1 scripts/sanitize.sh
echo "sanitizer suite: $(( $(date +%s) - start )) s"
fuzz_start=$(date +%s)
scripts/fuzz.sh "${VELK_FUZZ_SECONDS:-60}"
echo "fuzz runs: $(( $(date +%s) - fuzz_start )) s; all extra checks: $(( $(date +%s) - start )) s"
