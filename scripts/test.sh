#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test through CTest. Exits non-zero on any failure.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD=${BUILD_DIR:-build/asan}
JOBS=$(nproc)
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DVOSTREL_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
# The real Russian and English dictionaries (built once, in Release, outside
# the sanitizer tree); the dictionary tests read them through VOSTREL_DICTS.
scripts/build_dictionaries.sh build
# Context and sentence statistics of the morphology library, learned from
# the sample corpus and the larger corpus (build/corpus) with the library's
# own tool.
scripts/make_corpus.sh
scripts/train_statistics.sh build build/dicts
export VOSTREL_DICTS="$PWD/build/dicts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"
