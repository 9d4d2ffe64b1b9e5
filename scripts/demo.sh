#!/usr/bin/env bash
# The main job on the bundled sample data: builds the system and runs what it
# can do so far over data/sample/, showing the results.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD=${BUILD_DIR:-build/release}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
# The real morphology dictionaries, built from public lexicons (build/dicts).
scripts/build_dictionaries.sh build
# Context and sentence statistics of the morphology library, learned from
# the sample corpus and the larger corpus (build/corpus) with the library's
# own tool.
scripts/make_corpus.sh
scripts/train_statistics.sh build build/dicts
for step in scripts/demo.d/*.sh; do
  [[ -f $step ]] || continue
  echo "== $(basename "$step" .sh)"
  BUILD="$BUILD" bash "$step"
done
