#!/usr/bin/env bash
# Builds the benchmark corpus in build/corpus/ (not committed): every document
# of the Russian Debian packages named below (one fortune per document, all
# manual pages, all HTML pages, gimp-help-ru included) in Windows-1251. By
# count it is mostly sayings (20,899 fortunes of 21,861 documents); by bytes
# the documentation and manual pages weigh more (about 11.9 of 14.6 MB,
# markup included), and the morphology statistics take only those from it
# (scripts/train_statistics.sh).
#
# Idempotent and deterministic: the corpus is rebuilt only when the package
# versions or the generator changed (recorded in build/corpus/STAMP), and the
# same versions always give the same bytes. gimp-help-ru and man-db are
# installed with apt-get when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# shellcheck source=scripts/lib.sh
source scripts/lib.sh

OUT=${CORPUS_DIR:-build/corpus}
PACKAGES="fortunes-ru maint-guide-ru debian-faq-ru developers-reference-ru manpages-ru gimp-help-ru man-db"  # their versions decide whether to rebuild

scripts/setup.sh gimp-help-ru man-db

stamp=$(
  for p in $PACKAGES; do dpkg-query -W -f='${Package} ${Version}\n' "$p"; done
  sha256sum data/make_sample.py | cut -d' ' -f1
)
if [[ -f $OUT/STAMP && $(cat "$OUT/STAMP") == "$stamp" ]]; then
  echo "corpus up to date in $OUT"
  exit 0
fi

# Built beside the target and moved into place, so an interrupted run never
# leaves a half corpus that looks complete.
tmp="$OUT.tmp"
rm -rf "$tmp"
mkdir -p "$tmp"
step "building the corpus in $OUT: every document of the Russian Debian documentation packages, in Windows-1251"
python3 data/make_sample.py --corpus "$tmp"
printf '%s\n' "$stamp" > "$tmp/STAMP"
replace_dir "$tmp" "$OUT"
echo "corpus built in $(elapsed): $(find "$OUT" -type f ! -name STAMP | wc -l) documents, $(du -sh "$OUT" | cut -f1) in $OUT"
