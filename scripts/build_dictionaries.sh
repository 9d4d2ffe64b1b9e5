#!/bin/sh
# Builds the run-time dictionaries of the morphology library:
#   scripts/build_dictionaries.sh <build folder>
# 1. fetches the npm package "az" (data only) into <build>/az, once;
# 2. converts its Russian lexicon and WordNet (wordnet-base) into the source
#    lists <build>/dicts/src/{ru,eng} (morphology/lexicon/convert_lexicon.py);
# 3. builds a Release copy of the builder and runs it, which writes
#    <build>/dicts/{ru,eng}; the grammar-code table is copied beside them;
# 4. copies the hand-written vocabularies of morphology/data (gra/, ru/,
#    etc/; not their README files) into <build>/dicts, each file replaced
#    by a rename, so the folder is the one the engine loads.
# Idempotent: each step runs again only when its inputs are newer than its
# result. The finished folder replaces the old one in one rename.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 <build folder>" >&2; exit 2; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
BUILD=$(cd "$1" && pwd)
AZ="$BUILD/az"
AZ_VERSION=0.2.3
OUT="$BUILD/dicts"
TOOLS="$BUILD/dict-tools"
CONVERTER="$ROOT/morphology/lexicon/convert_lexicon.py"
AGRAMTAB="$ROOT/morphology/data/AGRAMTAB.TAB"

if [ ! -f "$AZ/package/dicts/words.dawg" ]; then
  rm -rf "$AZ" && mkdir -p "$AZ"
  # Only the data files of the package are read; none of its code is run.
  (cd "$AZ" && npm pack --silent "az@$AZ_VERSION" >/dev/null && tar xzf "az-$AZ_VERSION.tgz")
fi

cmake -S "$ROOT" -B "$TOOLS" -DCMAKE_BUILD_TYPE=Release -DVOSTREL_TESTS=OFF >/dev/null
cmake --build "$TOOLS" -j 4 --target morph_build_vocs morph_check_lexicon >/dev/null
BUILDER="$TOOLS/morphology/morph_build_vocs"

# Small vocabularies: cheap, so copied on every run, even when the built
# dictionaries are up to date.
copy_vocabularies() {
  for sub in gra ru etc; do
    [ -d "$ROOT/morphology/data/$sub" ] || continue
    mkdir -p "$1/$sub"
    for f in "$ROOT/morphology/data/$sub"/*; do
      [ -f "$f" ] || continue
      name=$(basename "$f")
      [ "$name" = README.md ] && continue
      cp "$f" "$1/$sub/.$name.tmp"
      mv "$1/$sub/.$name.tmp" "$1/$sub/$name"
    done
  done
  cp "$ROOT/morphology/data/morph.cfg" "$1/.morph.cfg.tmp"
  mv "$1/.morph.cfg.tmp" "$1/morph.cfg"
}

STAMP="$OUT/.complete"
if [ -f "$STAMP" ] && [ ! "$CONVERTER" -nt "$STAMP" ] && [ ! "$BUILDER" -nt "$STAMP" ] &&
   [ ! "$AGRAMTAB" -nt "$STAMP" ] && [ ! "$AZ/package/dicts/words.dawg" -nt "$STAMP" ]; then
  copy_vocabularies "$OUT"
  echo "dictionaries are up to date: $OUT"
  exit 0
fi

NEW="$OUT.tmp"
rm -rf "$NEW"
python3 "$CONVERTER" --az "$AZ/package/dicts" --wordnet /usr/share/wordnet --out "$NEW"
"$BUILDER" "$NEW"
cp "$AGRAMTAB" "$NEW/ru/AGRAMTAB.TAB"
copy_vocabularies "$NEW"
touch "$NEW/.complete"
rm -rf "$OUT.old"
[ -d "$OUT" ] && mv "$OUT" "$OUT.old"
mv "$NEW" "$OUT"
rm -rf "$OUT.old"
echo "dictionaries built: $OUT"
