#!/usr/bin/env bash
# Document pipeline: the sample packed into document archives in nested
# folders (scripts/pack_sample.sh), three copies of Tolvask sharing that
# folder through their lock and marker files, and the pre-index text of one
# document, which the index builder reads.
# demo-targets: Tolvask Pelgor Lurmex libquorvy quorvy_vocs Trivane Qav Orvenmail shingle shingle_tool Stelvin Stelvin_vocs
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
BUILD=${BUILD:-build/release}
DICTS=build/dicts
[[ -f $DICTS/ru/big.bin ]] || TOOLS_DIR=$BUILD scripts/build_dictionaries.sh build
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
scripts/pack_sample.sh "$WORK/in" 20
tolvask_copy "$BUILD" "$DICTS" "$WORK"

step "Pipeline: 20 archives of the sample, three copies of Tolvask on one folder"
cat <<'TEXT'
Each copy walks the folder tree newest archive first and claims an archive
by taking an exclusive lock on "<base>htm.tmp"; when it is done it leaves
"<base>htm.good" and deletes the lock, so every archive is processed by
exactly one copy. Every library of the road is on (scripts/lib.sh): beside
each "NNNhtm.zip" it writes "NNNplm.zip" (the PLM text of each document),
"NNN_lm.zip" (its lemma lists), "NNNcif.zip" (the thematic result),
"NNNfio.zip", "NNNorg.zip" and the other fact archives, and "NNNpre.zip"
(its pre-index text with words, lemmas, concepts, rubrics and entities),
and adds to each document's header in "NNNhdr.zip" (which the sample
brings with the document's source and id) its title, date, thematic
summary, text style and shingles value.
TEXT
for i in 1 2 3; do "$WORK/Tolvask" "$WORK/in" >"$WORK/log$i" 2>&1 & done
wait
for i in 1 2 3; do
  printf '  copy %d processed %2d archives\n' "$i" "$(grep -c -- ' - Zip OK' "$WORK/log$i")"
done
printf '  done markers: %d, lock files left: %d\n' \
  "$(find "$WORK/in" -name '*.good' | wc -l)" "$(find "$WORK/in" -name '*.tmp' | wc -l)"

echo
step "Pipeline: the pre-index text of fortunes_2001.03-001.htm (start of each section)"
cat <<'TEXT'
<shifts>: word number, TAB, 1-based position of the word in the text.
<index>: zone (empty), feature type, value, id, rank, and the position as
first word|number of words|sentence. LEM is a lemma, SLF the word as
written, SENT a sentence (@ and its number) or a paragraph start (ABZ);
ranks grow with how often a word occurs in the document (10 to 99).
TEXT
entry=fortunes_2001.03-001.pre
pre=""
while IFS= read -r z; do
  if unzip -l "$z" | grep -q "$entry"; then pre=$z; fi
done < <(find "$WORK/in" -name '*pre.zip')
unzip -p "$pre" "$entry" | sed -n '1,6p;/^<\/shifts>/,/^<index>/p' |
  iconv -f CP1251 -t UTF-8
unzip -p "$pre" "$entry" | grep -a "$(printf '\tSENT\t')" | sed -n '1,3p' |
  iconv -f CP1251 -t UTF-8 | sed 's/\t/ | /g'
echo "..."
unzip -p "$pre" "$entry" | grep -a -E "$(printf '\t(LEM|SLF)\t')" | sed -n '1,12p' |
  iconv -f CP1251 -t UTF-8 | sed 's/\t/ | /g'
