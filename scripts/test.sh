#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test through CTest. Exits non-zero on any failure.
#
# The dictionary tests read the real Russian and English dictionaries
# through VOSTREL_DICTS. When that variable names a finished dictionary
# folder (one with ".complete" and trained statistics), it is used as it is
# and never written to; otherwise the dictionaries, the corpus and the
# statistics are built under build/ first (a fresh clone, as in CI).
# BUILD_DIR chooses the test tree (build/asan), JOBS the parallelism (all
# processors).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
scripts/setup.sh
BUILD=${BUILD_DIR:-build/asan}

step "checking the layers of the libraries and the format of changed C++ files"
scripts/tests/check_layers_test.sh
scripts/tests/train_statistics_test.sh
scripts/check_layers.sh
scripts/check_format.sh

step "building everything with the sanitizers in $BUILD"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DVOSTREL_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"

DICTS=${VOSTREL_DICTS:-}
if [[ -n $DICTS && -f $DICTS/.complete && -f $DICTS/etc/mistat.txt ]]; then
  echo "using the dictionaries in $DICTS"
else
  # The real Russian and English dictionaries (built once, in Release,
  # outside the sanitizer tree).
  scripts/build_dictionaries.sh build
  # Context and sentence statistics of the morphology library, learned from
  # the sample corpus and the larger corpus (build/corpus) with the
  # library's own tool.
  scripts/make_corpus.sh
  scripts/train_statistics.sh build build/dicts
  DICTS=$PWD/build/dicts
fi
export VOSTREL_DICTS=$DICTS
# The corpus beside the dictionaries (or the one built above) for the
# quality floors that draw held-out documents from it.
if [[ -z ${VOSTREL_CORPUS:-} ]]; then
  for c in "$(dirname "$DICTS")/corpus" build/corpus; do
    if [[ -f $c/STAMP ]]; then
      VOSTREL_CORPUS=$(cd "$c" && pwd)
      break
    fi
  done
fi
[[ -z ${VOSTREL_CORPUS:-} ]] || export VOSTREL_CORPUS
# The data of the road's language libraries (scripts/lib.sh road_data),
# made once and kept while its sources stay the same: the thematic
# vocabulary with the polysemy library's thesaurus (about a minute with the
# sanitizer build), the fact extraction's vocabulary folder from the
# hand-made files of facts/vocab and the name lists of the az lexicon that
# the dictionary build unpacked beside the dictionaries (about 20 s), and
# the shingles library's learning sets. Without the lexicon the tests that
# read it skip.
AZ_DICTS=${VOSTREL_AZ:-$(dirname "$DICTS")/az/package/dicts}
if [[ -d $AZ_DICTS ]]; then
  step "the data of the road's libraries in $BUILD (thematic_vocs, qav_vocab, shingle_sets)"
  road_data "$BUILD" "$DICTS" "$AZ_DICTS"
  export VOSTREL_QAV_VOCAB=$(cd "$BUILD" && pwd)/qav_vocab VOSTREL_AZ=$AZ_DICTS
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
step "running the tests"
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"
