#!/usr/bin/env bash
# Trains the statistics files of the morphology library from the bundled
# sample corpus and the larger corpus:
#   scripts/train_statistics.sh <build folder> <dictionary folder>
# The dictionary folder is the one scripts/build_dictionaries.sh made
# (<build>/dicts). The larger corpus is <build>/corpus
# (scripts/make_corpus.sh); without it only the sample is used. Fortunes are
# taken from the sample alone: the larger corpus holds every fortune, and
# the morphology tests keep later fortunes as text the statistics have never
# seen. The script copies the documents into <build>/stat-corpus (the tool
# writes its result files beside every input, and the corpora stay
# untouched), runs
# Pelgor in statistics mode ("-s") and in sentence-statistics mode ("-n")
# over a list file of them, and leaves etc/mistat.txt, etc/mistat_debug.txt,
# etc/sentstat.txt and etc/sentstat_debug.txt in the dictionary folder.
# The tables are trained in a temporary folder inside the dictionary folder
# (links to its dictionaries and to the other files of etc/) and renamed
# into etc/ only when both runs succeeded, so a failed or killed training
# leaves the tables as they were, and an engine loading the folder meanwhile
# sees the old or the new tables, never half of one. The tool is built in
# <build>/dict-tools, or in the Release tree TOOLS_DIR names; PELGOR names a
# built tool to use as it is.
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 <build folder> <dictionary folder>" >&2; exit 2; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib.sh
source "$ROOT/scripts/lib.sh"
mkdir -p "$1"
BUILD=$(cd "$1" && pwd)
DICTS=$(cd "$2" && pwd)
TOOLS=${TOOLS_DIR:-$BUILD/dict-tools}
CORPUS="$BUILD/stat-corpus"

[[ -f $DICTS/ru/big.bin ]] || { echo "no dictionaries in $DICTS" >&2; exit 1; }

# One training at a time on a corpus folder and on a dictionary folder: a
# second one would delete the first one's documents under it, and both would
# write the same tables. The locks go with the process, also when it is killed.
mkdir -p "$DICTS/etc"
exec 8>"$BUILD/stat-corpus.lock"
flock -n 8 || { echo "another training uses $CORPUS: try again when it ends" >&2; exit 1; }
exec 9>"$DICTS/etc/statistics.lock"
flock -n 9 || { echo "another training writes into $DICTS/etc: try again when it ends" >&2; exit 1; }

if [[ -z ${PELGOR:-} ]]; then
  step "building the morphology tool Pelgor (Release) in $TOOLS"
  build_targets "$TOOLS" Pelgor_tool
  PELGOR="$TOOLS/morphology/Pelgor"
fi

TABLES=(mistat_debug.txt mistat.txt sentstat_debug.txt sentstat.txt)
# A killed training left its folder behind; under the lock none is in use.
rm -rf "$DICTS"/.statistics.*
WORK=$(mktemp -d "$DICTS/.statistics.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
for f in "$DICTS"/*; do
  [[ $(basename "$f") == etc ]] || ln -s "$f" "$WORK/"
done
mkdir "$WORK/etc"
for f in "$DICTS"/etc/*; do
  name=$(basename "$f")
  [[ $name == statistics.lock || " ${TABLES[*]} " == *" $name "* ]] || ln -s "$f" "$WORK/etc/"
done

rm -rf "$CORPUS"
mkdir -p "$CORPUS/docs"
documents() {
  find "$ROOT/data/sample/fortunes" -type f -name '*.txt'
  if [[ -f $BUILD/corpus/STAMP ]]; then
    find -H "$BUILD/corpus" -path "$BUILD/corpus/fortunes" -prune -o \
      -type f \( -name '*.txt' -o -name '*.html' \) -print
  else
    find "$ROOT/data/sample" -path "$ROOT/data/sample/fortunes" -prune -o \
      -type f \( -name '*.txt' -o -name '*.html' \) -print
  fi
}
step "copying the training documents into $CORPUS"
documents | sort | {
  n=0
  while IFS= read -r f; do
    n=$((n + 1))
    cp "$f" "$CORPUS/docs/$n.txt"
    echo "$CORPUS/docs/$n.txt"
  done
} > "$CORPUS/list.lst"

TOTAL=$(wc -l <"$CORPUS/list.lst")
step "training the statistics of the morphology library on $TOTAL documents"
# Context statistics: unambiguous words and their neighbours.
run_counting "$CORPUS/stat.log" "$TOTAL" "context statistics" \
  "$PELGOR" -s -v "$WORK" --input-file-list "$CORPUS/list.lst"
# Sentence-position statistics of the same corpus, with the new context
# statistics.
run_counting "$CORPUS/sentstat.log" "$TOTAL" "sentence statistics" \
  "$PELGOR" -n -v "$WORK" --input-file-list "$CORPUS/list.lst"
for t in "${TABLES[@]}"; do
  [[ -s $WORK/etc/$t ]] || { echo "the training wrote no etc/$t; $DICTS/etc is unchanged" >&2; exit 1; }
done
for t in "${TABLES[@]}"; do mv -f "$WORK/etc/$t" "$DICTS/etc/$t"; done
echo "statistics trained in $(elapsed): $DICTS/etc ($TOTAL documents)"
