#!/bin/bash
# First-lemma accuracy of the morphology against the az lexicon on the
# hand-checked gold standard (morphology/testdata/gold): the Pelgor tool of
# a Release build analyses a copy of gold_text.txt with the trained
# dictionaries, and morphology/lexicon/score_lemmas.py scores its PLM text
# and the az lexicon's own first parse of every gold word (read from the
# lexicon's data files that the dictionary build fetched) side by side; then
# the same for the second held-out gold standard (debian_text.txt,
# debian.tsv: a chapter of the Russian Debian installation guide) and for
# the hand-checked development text (dev_text.txt, dev.tsv) on which
# choices about the dictionary are made. Figures in bench/README.md
# (morphology gold section); last run: gold lemma 97.08% / part of speech
# 93.78% ours against 96.11% / 93.49% az, Debian 98.57% / 94.80% against
# 98.03% / 94.71%, dev 97.33% / 95.10% against 97.10% / 93.76%.
#   bench/morph_gold.sh [BUILD_DIR] [DICTS] [AZ_DICTS]
# (defaults: build/release, VOSTREL_DICTS or build/dicts, the az folder
# beside the dictionaries)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${1:-$ROOT/build/release}
DICTS=${2:-${VOSTREL_DICTS:-$ROOT/build/dicts}}
AZ=${3:-$(dirname "$DICTS")/az/package/dicts}
cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release -DVOSTREL_BENCH=ON >/dev/null
cmake --build "$B" -j2 --target Pelgor_tool >/dev/null
B=$(cd "$B" && pwd)
DICTS=$(cd "$DICTS" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
GOLD=$ROOT/morphology/testdata/gold
cp "$GOLD/gold_text.txt" "$GOLD/debian_text.txt" "$GOLD/dev_text.txt" "$WORK/"
(cd "$WORK" && "$B/morphology/Pelgor" -v "$DICTS" gold_text.txt debian_text.txt dev_text.txt \
  >/dev/null)
echo "gold standard (held out):"
python3 "$ROOT/morphology/lexicon/score_lemmas.py" "plm:$WORK/gold_text.plm" "az:$AZ"
echo "Debian installation guide (held out):"
python3 "$ROOT/morphology/lexicon/score_lemmas.py" --gold "$GOLD/debian.tsv" \
  "plm:$WORK/debian_text.plm" "az:$AZ"
echo "development text:"
python3 "$ROOT/morphology/lexicon/score_lemmas.py" --gold "$GOLD/dev.tsv" \
  "plm:$WORK/dev_text.plm" "az:$AZ"
