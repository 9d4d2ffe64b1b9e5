#!/bin/bash
# Packs the sample documents (data/sample/, Windows-1251) into document
# archives for the pipeline: OUT_DIR/.../NNNhtm.zip, spread over nested
# folders, each archive dated one minute after the previous one.
#
#   scripts/pack_sample.sh OUT_DIR [ARCHIVES [SAMPLE_DIR]]
#
# ARCHIVES (default 200) archives get the documents in sorted order, round
# robin. Archive i lies in OUT_DIR (i mod 3 = 0), OUT_DIR/dK (1) or
# OUT_DIR/dK/eL (2), K = i mod 7, L = i mod 4. Entries are named
# "<folder>_<file>.htm" and dated as scripts/doc_dates.py says (the date the
# document states, else its file's own date). Beside each archive
# with documents, "NNNhdr.zip" holds the header of each ("<folder>_<file>.hdr":
# "Source=" and the Debian package the document comes from, "<folder>-ru"
# (SOURCE_SUFFIX replaces "-ru"), and "DocID=" and the document's place in
# the sorted list, from 1), as a collection's documents arrive with their
# headers. Nothing random or dated now is written, so two runs over the
# same files give the same bytes.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "Usage: $0 OUT_DIR [ARCHIVES [SAMPLE_DIR]]" >&2
  exit 2
fi
out=$1
archives=${2:-200}
here=$(cd "$(dirname "$0")/.." && pwd)
sample=${3:-$here/data/sample}
export TZ=UTC LC_ALL=C

if ! [ "$archives" -ge 1 ] 2>/dev/null; then
  echo "ARCHIVES must be a positive number" >&2
  exit 2
fi
command -v zip >/dev/null || { echo "zip is not installed" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

mapfile -t files < <(cd "$sample" && find . -type f ! -name NOTICE | sed 's|^\./||' | sort)
if [ ${#files[@]} -eq 0 ]; then
  echo "No documents under $sample" >&2
  exit 1
fi

entry_date=201501010000      # touch -t form, UTC: the headers' date
# Each document's own date, seconds since 1970.
declare -A doc_date
while IFS=$'\t' read -r f s; do doc_date[$f]=$s; done < <(python3 "$here/scripts/doc_dates.py" "$sample")
first_archive=1420070400     # 2015-01-01 00:00:00 UTC

for ((i = 0; i < archives; i++)); do
  mkdir -p "$stage/$i"
done
for ((j = 0; j < ${#files[@]}; j++)); do
  f=${files[$j]}
  name=${f//\//_}
  name=${name%.*}.htm
  cp "$sample/$f" "$stage/$((j % archives))/$name"
  touch -d "@${doc_date[$f]}" "$stage/$((j % archives))/$name"
  mkdir -p "$stage/$((j % archives))h"
  printf 'Source=%s%s\nDocID=%d\n' "${f%%/*}" "${SOURCE_SUFFIX--ru}" $((j + 1)) \
    >"$stage/$((j % archives))h/${name%.htm}.hdr"
  touch -t "$entry_date" "$stage/$((j % archives))h/${name%.htm}.hdr"
done

for ((i = 0; i < archives; i++)); do
  case $((i % 3)) in
    0) dir=$out ;;
    1) dir=$out/d$((i % 7)) ;;
    *) dir=$out/d$((i % 7))/e$((i % 4)) ;;
  esac
  mkdir -p "$dir"
  zip_name=$(printf '%s/%03dhtm.zip' "$dir" "$i")
  rm -f "$zip_name"
  # An archive that got no document still exists, empty of entries.
  if [ -n "$(ls -A "$stage/$i")" ]; then
    (cd "$stage/$i" && ls | sort | zip -X -D -q "$zip_name" -@)
    hdr_name=${zip_name%htm.zip}hdr.zip
    rm -f "$hdr_name"
    (cd "$stage/${i}h" && ls | sort | zip -X -D -q "$hdr_name" -@)
    touch -d "@$((first_archive + i * 60))" "$hdr_name"
  else
    printf 'PK\005\006\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' > "$zip_name"
  fi
  touch -d "@$((first_archive + i * 60))" "$zip_name"
done
