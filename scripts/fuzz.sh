#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) into build-fuzz/ (or
# $VELK_FUZZ_DIR) and runs each for a while, one after the other.
#
#   scripts/fuzz.sh                 every target for 10 minutes each
#   scripts/fuzz.sh 3600            every target for an hour each
#   scripts/fuzz.sh 60 fuzz_source  only the targets named
#
# New inputs that raise coverage go to $VELK_FUZZ_WORK/<target>/ (default
# build-fuzz/work), next to the seed corpus in tests/fuzz/corpus/, which is
# only read. A crash, hang, exit or leak leaves its input in
# $VELK_FUZZ_WORK/artifacts/ and makes the script fail; to keep it as a
# regression case, copy it into the target's seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${VELK_FUZZ_DIR:-build-fuzz}
SECONDS_EACH=${1:-600}
shift || true
JOBS=${VELK_JOBS:-$(nproc)}

cmake -S . -B "$BUILD_DIR" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DVELK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target fuzz_all -j "$JOBS"

TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  for t in "$BUILD_DIR"/tests/fuzz/fuzz_*; do
    [ -x "$t" ] && TARGETS+=("$(basename "$t")")
  done
fi

WORK=${VELK_FUZZ_WORK:-$BUILD_DIR/work}
ARTIFACTS=$WORK/artifacts
mkdir -p "$ARTIFACTS"
# Leaks are checked after every input that did not give back what it took;
# the type records the whole run shares are let go only at exit, so the
# check at exit is left out.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:leak_check_at_exit=0:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for t in "${TARGETS[@]}"; do
  name=${t#fuzz_}
  corpus=$ROOT/tests/fuzz/corpus/$name
  mkdir -p "$WORK/$name"
  dict=()
  [ -f "$ROOT/tests/fuzz/$name.dict" ] && dict=(-dict="$ROOT/tests/fuzz/$name.dict")
  # the shipped library and examples are seeds of the source target as they are
  seeds=("$corpus")
  [ "$name" = source ] && seeds+=("$ROOT/libs" "$ROOT/examples")
  # symbol names are kept for the whole process, as in velk, and the .vkb
  # target invents a few new ones per input: about 2.5 GB in an hour
  rss=${VELK_FUZZ_RSS_MB:-2048}
  [ "$name" = vkb ] && [ -z "${VELK_FUZZ_RSS_MB:-}" ] && rss=$(( 2048 + SECONDS_EACH * 2 ))
  echo "== $t: ${SECONDS_EACH}s"
  if ! "$BUILD_DIR/tests/fuzz/$t" "$WORK/$name" "${seeds[@]}" "${dict[@]}" \
      -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb="$rss" -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$ARTIFACTS/$name-" \
      > "$WORK/$name.log" 2>&1; then
    failed+=("$t")
    grep -E "ERROR|SUMMARY|==[0-9]+==|Test unit written" "$WORK/$name.log" | head -20 || true
  fi
  grep -E "^stat::number_of_executed_units|^Done" "$WORK/$name.log" || tail -2 "$WORK/$name.log"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz findings in: ${failed[*]} (inputs in $ARTIFACTS, logs in $WORK)"
  exit 1
fi
echo "All fuzz targets ran clean."
