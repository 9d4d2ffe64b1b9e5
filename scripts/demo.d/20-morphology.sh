#!/usr/bin/env bash
# Morphology: the command-line tool Pelgor (over the real dictionaries in
# build/dicts, built on first use) turns one sample HTML page into its PLM
# text and sentence table; their first lines are shown in UTF-8.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/release}
DICTS=build/dicts
[[ -f $DICTS/ru/big.bin ]] || scripts/build_dictionaries.sh build
# The tool writes its results beside its input: work on a copy.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp data/sample/debian-faq/kernel.ru.html "$WORK/kernel.html"
"$BUILD/morphology/Pelgor" -v "$DICTS" "$WORK/kernel.html" >/dev/null 2>"$WORK/errors.txt" ||
  { cat "$WORK/errors.txt" >&2; exit 1; }
echo "PLM text of debian-faq/kernel.ru.html ($(wc -l < "$WORK/kernel.plm") lines), words:"
# Word lines only (kinds ЛЕ and ИЛЕ), skipping the page's head.
iconv -f CP1251 -t UTF-8 "$WORK/kernel.plm" | grep -a ' ЛЕ \| ИЛЕ ' | sed -n '30,60p'
echo "Sentence table, first sentences:"
iconv -f CP1251 -t UTF-8 "$WORK/kernel.sts" | sed -n '2,6p' | cut -c1-110
