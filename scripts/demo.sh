#!/usr/bin/env bash
# The main job on the bundled sample data: installs what is missing, builds
# the programs the demo runs, the morphology dictionaries, the corpus and the
# statistics, then runs each step of scripts/demo.d over data/sample/ and
# explains what it shows. BUILD_DIR chooses the Release tree (build/release),
# JOBS the parallelism (all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
BUILD=${BUILD_DIR:-build/release}

step "1/5 Debian packages: installing the missing ones (scripts/setup.sh)"
scripts/setup.sh

# Each step of scripts/demo.d names the targets it runs on a line
# "# demo-targets: ..."; only those are built, not the unit tests.
mapfile -t targets < <(sed -n 's/^# demo-targets://p' scripts/demo.d/*.sh | tr ' ' '\n' |
  sed '/^$/d' | sort -u)
step "2/5 building what the demo runs (Release, no unit tests) in $BUILD"
build_targets "$BUILD" "${targets[@]}"

step "3/5 the morphology dictionaries in build/dicts (from the lexicons of az and WordNet)"
TOOLS_DIR=$BUILD scripts/build_dictionaries.sh build
step "4/5 the larger corpus in build/corpus (the Russian Debian documentation)"
scripts/make_corpus.sh
step "5/5 the statistics of the morphology library, learned from the sample and the corpus"
TOOLS_DIR=$BUILD scripts/train_statistics.sh build build/dicts

for demo_step in scripts/demo.d/*.sh; do
  [[ -f $demo_step ]] || continue
  echo
  BUILD="$BUILD" bash "$demo_step"
done
