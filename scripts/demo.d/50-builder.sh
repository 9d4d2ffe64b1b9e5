#!/usr/bin/env bash
# Index builder: the sample packed into document archives, analysed by
# Tolvask (PLM and pre-index texts), and indexed by Pembrik_cns with the
# merge into a live index off (UNION_OFF), so that one first-stage index
# folder stands: "$BUILD/demo-index", which the search step after this one
# queries. The documents get their place in path order as ids, as the test
# index writer numbers them.
# demo-targets: Tolvask Pelgor Pembrik_cns
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
BUILD=${BUILD:-build/release}
DICTS=build/dicts
[[ -f $DICTS/ru/big.bin ]] || TOOLS_DIR=$BUILD scripts/build_dictionaries.sh build
INDEX="$BUILD/demo-index"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PEMBRIK=$(find "$BUILD" -type f -name Pembrik_cns -perm -u+x -print -quit)
[[ -n $PEMBRIK ]] || { echo "Pembrik_cns is not built in $BUILD" >&2; exit 1; }

step "Builder: the sample through the pipeline and the index builder into one index folder"
cat <<'TEXT'
The 454 documents are packed into 20 archives and analysed by one Tolvask
(its pre-index texts in "NNNpre.zip", each document's header with its
title, date and source in "NNNhdr.zip"). The list handed to the builder names
each document by id and archive member; the builder reads them, gives every
word form (SLF, type 30) and lemma (LEM, type 10) its id from the
synchronisation folder's dictionary, ranks each word in each document by
how much of the document it fills, stores each document's title, date and
source, and writes the index files.
TEXT
sample_pre_list "$BUILD" "$DICTS" "$WORK"

printf '%s\n' "$BUILDER_LIST_SETTINGS" >"$WORK/build.ini"
mkdir -p "$WORK/out"
start=$SECONDS
"$PEMBRIK" -ini "$WORK/build.ini" -i "$WORK/list.txt" -o "$WORK/out" -temp "$WORK/work" \
  >"$WORK/pembrik.log" 2>&1 || { iconv -f CP866 -t UTF-8 "$WORK/pembrik.log" | tail -20 >&2; exit 1; }
echo "  Pembrik_cns: $(wc -l <"$WORK/list.txt") documents listed, finished in $((SECONDS - start))s"
echo
echo "Its log, three step lines: the documents read, the names new to the dictionary"
echo "(\"определено новых\"), the documents written:"
iconv -f CP866 -t UTF-8 "$WORK/pembrik.log" | grep -E 'end of firstproc|определено новых|OK .* docs' |
  sed 's/^/  /'
rm -rf "$INDEX.new"
mv "$WORK/work/Iter_1" "$INDEX.new"
replace_dir "$INDEX.new" "$INDEX"

echo
echo "The index folder $INDEX (idx_descr.txt says how it was built):"
sed -n 's/^\(DOC_COUNT\|FEAT_COUNT\|HAS_FEAT_POS\|HAS_FEAT_SENT\|INDEX_SENT_PACK\)=/  \1 = /p' \
  "$INDEX/idx_descr.txt"
printf '  %-22s %10s  %s\n' file bytes holds
while read -r f what; do
  printf '  %-22s %10s  %s\n' "$f" "$(stat -c %s "$INDEX/$f")" "$what"
done <<'LIST'
idx_feats.dat          the features, paged, each with its posting list's place
idx_feat_docs.dat      the posting lists: documents, ranks, positions, sentences
idx_feat_srt.dat       the feature names in name order, for looking words up
idx_docs.dat           the documents, paged, with their data and feature lists' places
idx_docs_data.dat      each document's stored text and its own feature list
idx_docs_ids_len.dat   document ids and lengths in words
LIST
