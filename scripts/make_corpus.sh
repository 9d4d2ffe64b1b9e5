#!/bin/sh
# Builds the benchmark corpus in build/corpus/ (not committed): every document
# of the Russian Debian documentation packages (one fortune per document, all
# manual pages, all HTML pages, gimp-help-ru included) in Windows-1251.
#
# Idempotent and deterministic: the corpus is rebuilt only when the package
# versions or the generator changed (recorded in build/corpus/STAMP), and the
# same versions always give the same bytes. gimp-help-ru and man-db are
# installed with apt-get when missing.
set -eu
cd "$(dirname "$0")/.."

OUT=${CORPUS_DIR:-build/corpus}
PACKAGES="fortunes-ru maint-guide-ru debian-faq-ru developers-reference-ru manpages-ru gimp-help-ru man-db"  # their versions decide whether to rebuild

sh scripts/setup.sh gimp-help-ru man-db

stamp=$(
  for p in $PACKAGES; do dpkg-query -W -f='${Package} ${Version}\n' "$p"; done
  sha256sum data/make_sample.py | cut -d' ' -f1
)
if [ -f "$OUT/STAMP" ] && [ "$(cat "$OUT/STAMP")" = "$stamp" ]; then
  echo "corpus up to date in $OUT"
  exit 0
fi

# Built beside the target and moved into place, so an interrupted run never
# leaves a half corpus that looks complete.
tmp="$OUT.tmp"
rm -rf "$tmp"
mkdir -p "$tmp"
python3 data/make_sample.py --corpus "$tmp"
printf '%s\n' "$stamp" > "$tmp/STAMP"
rm -rf "$OUT"
mv "$tmp" "$OUT"
echo "corpus: $(find "$OUT" -type f ! -name STAMP | wc -l) documents, $(du -sh "$OUT" | cut -f1) in $OUT"
