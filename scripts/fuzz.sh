#!/usr/bin/env bash
# Builds the fuzz harnesses of fuzz/ with clang and libFuzzer (with the
# address and undefined-behaviour sanitizers) in build/fuzz and runs each
# for a given time, PARALLEL at a time. New corpus entries are kept under
# build/fuzz/corpus/<harness>/, findings (crash-*, timeout-*, oom-*) under
# build/fuzz/findings/<harness>/ and the output under build/fuzz/logs/.
# A finding is fixed, then its input is copied into fuzz/corpus/<harness>/
# as regress-<what>, where the fuzz_<harness> test replays it in every build.
#
#   scripts/fuzz.sh [-t SECONDS] [HARNESS...]    (default 600 s, every harness)
#
# A run over 10 s, past 2 GB or with a sanitizer report is a finding; the
# fuzzer goes on after one (fork mode). VOSTREL_DICTS, when it names a
# finished dictionary folder, gives process_morph the real dictionaries.
# JOBS is the build parallelism (2), PARALLEL the harnesses run at once (2).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
JOBS=${JOBS:-2}
PARALLEL=${PARALLEL:-2}
SECONDS_EACH=600
if [[ ${1:-} == -t ]]; then
  SECONDS_EACH=$2
  shift 2
fi
BUILD=${FUZZ_BUILD_DIR:-build/fuzz}

# Debian's clang brings libFuzzer and the sanitizer runtimes.
scripts/setup.sh clang libclang-rt-14-dev >/dev/null

mapfile -t all < <(sed -n 's/^vostrel_fuzz(\([a-z_0-9]*\).*/\1/p' fuzz/CMakeLists.txt)
harnesses=("$@")
((${#harnesses[@]})) || harnesses=("${all[@]}")

# FUZZ_NO_BUILD=1 runs the harnesses as they are built (another run is
# building the tree).
if [[ -z ${FUZZ_NO_BUILD:-} ]]; then
  step "building ${harnesses[*]} in $BUILD"
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVOSTREL_SANITIZE=ON -DVOSTREL_FUZZ=ON -DVOSTREL_TESTS=OFF >/dev/null
  targets=()
  for h in "${harnesses[@]}"; do targets+=(--target "fuzz_$h"); done
  cmake --build "$BUILD" -j "$JOBS" "${targets[@]}" >/dev/null
fi

# Harnesses write their fixtures under TMPDIR; keep what a killed run leaves
# inside the build folder.
export TMPDIR=$ROOT/$BUILD/tmp
mkdir -p "$TMPDIR"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local h=$1
  local corpus=$BUILD/corpus/$h findings=$BUILD/findings/$h log=$BUILD/logs/$h.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  # The harness works in its own folder: fork mode leaves its files there.
  (cd "$BUILD" && "./fuzz/fuzz_$h" -max_total_time="$SECONDS_EACH" -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=2048 -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -artifact_prefix="$ROOT/$findings/" -print_final_stats=1 \
    "$ROOT/$corpus" "$ROOT/fuzz/corpus/$h") >"$log" 2>&1 || true
  local last
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  local n
  n=$(find "$findings" -type f | wc -l)
  printf '%-24s %s  findings: %d\n' "$h" "${last:-no stats (see $log)}" "$n"
}

step "fuzzing each harness for ${SECONDS_EACH}s, $PARALLEL at a time"
running=0
for h in "${harnesses[@]}"; do
  run_one "$h" &
  running=$((running + 1))
  if ((running >= PARALLEL)); then
    wait -n
    running=$((running - 1))
  fi
done
wait
