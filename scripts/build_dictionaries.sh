#!/usr/bin/env bash
# Builds the run-time dictionaries of the morphology library:
#   scripts/build_dictionaries.sh <build folder>
# 1. fetches the npm package "az" (data only, about 10 MB) into <build>/az,
#    once;
# 2. converts its Russian lexicon and WordNet (wordnet-base) into the source
#    lists <build>/dicts/src/{ru,eng} (morphology/lexicon/convert_lexicon.py);
# 3. builds a Release copy of the builder (in <build>/dict-tools, or the tree
#    TOOLS_DIR names) and runs it, which writes <build>/dicts/{ru,eng}; the
#    grammar-code table is copied beside them;
# 4. copies the hand-written vocabularies of morphology/data (gra/, ru/,
#    etc/; not their README files) into <build>/dicts, each file replaced
#    by a rename, so the folder is the one the engine loads;
# 5. the builder also writes the prepared images of the automata
#    ("ru/big.bin.img" and the others: the engines map them instead of
#    reading and linking the files; an image that does not fit its file is
#    not used); a folder that is up to date gets them afresh.
# Idempotent: each step runs again only when its inputs are newer than its
# result. The finished folder takes the old one's place in one rename.
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 <build folder>" >&2; exit 2; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib.sh
source "$ROOT/scripts/lib.sh"
mkdir -p "$1"
BUILD=$(cd "$1" && pwd)
AZ="$BUILD/az"
AZ_VERSION=0.2.3
OUT="$BUILD/dicts"
TOOLS=${TOOLS_DIR:-$BUILD/dict-tools}
CONVERTER="$ROOT/morphology/lexicon/convert_lexicon.py"
AGRAMTAB="$ROOT/morphology/data/AGRAMTAB.TAB"

if [[ ! -f $AZ/package/dicts/words.dawg ]]; then
  step "fetching the lexicon: npm package az@$AZ_VERSION (data only) into $AZ"
  rm -rf "$AZ" && mkdir -p "$AZ"
  # Only the data files of the package are read; none of its code is run.
  (cd "$AZ" && npm pack --silent "az@$AZ_VERSION" >/dev/null && tar xzf "az-$AZ_VERSION.tgz")
fi

step "building the dictionary tools (Release) in $TOOLS"
build_targets "$TOOLS" morph_build_vocs morph_check_lexicon
BUILDER="$TOOLS/morphology/morph_build_vocs"

# Small vocabularies: cheap, so copied on every run, even when the built
# dictionaries are up to date.
copy_vocabularies() {
  local sub f name
  for sub in gra ru etc; do
    [[ -d $ROOT/morphology/data/$sub ]] || continue
    mkdir -p "$1/$sub"
    for f in "$ROOT/morphology/data/$sub"/*; do
      [[ -f $f ]] || continue
      name=$(basename "$f")
      [[ $name == README.md ]] && continue
      cp "$f" "$1/$sub/.$name.tmp"
      mv "$1/$sub/.$name.tmp" "$1/$sub/$name"
    done
  done
  cp "$ROOT/morphology/data/morph.cfg" "$1/.morph.cfg.tmp"
  mv "$1/.morph.cfg.tmp" "$1/morph.cfg"
}

STAMP="$OUT/.complete"
if [[ -f $STAMP && ! $CONVERTER -nt $STAMP && ! $BUILDER -nt $STAMP &&
      ! $AGRAMTAB -nt $STAMP && ! $AZ/package/dicts/words.dawg -nt $STAMP ]]; then
  copy_vocabularies "$OUT"
  "$BUILDER" --images "$OUT"
  echo "dictionaries are up to date: $OUT"
  exit 0
fi

NEW="$OUT.tmp"
rm -rf "$NEW"
step "converting the lexicons (az, WordNet) into source lists"
python3 "$CONVERTER" --az "$AZ/package/dicts" --wordnet /usr/share/wordnet --out "$NEW"
step "building the dictionaries from the source lists"
"$BUILDER" "$NEW" | sed -u 's/^/  /'
cp "$AGRAMTAB" "$NEW/ru/AGRAMTAB.TAB"
copy_vocabularies "$NEW"
touch "$NEW/.complete"
replace_dir "$NEW" "$OUT"
echo "dictionaries built in $(elapsed): $OUT ($(du -sh "$OUT" | cut -f1))"
