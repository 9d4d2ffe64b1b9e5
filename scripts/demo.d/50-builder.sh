#!/usr/bin/env bash
# Index builder: the sample packed into document archives, analysed by
# Tolvask with every language library (the road's settings of
# scripts/lib.sh), and indexed by Pembrik_cns with the merge into a live
# index off (UNION_OFF), so that one first-stage index folder stands:
# "$BUILD/demo-index", which the search step after this one queries. The
# documents get their place in path order as ids, as the test index writer
# numbers them.
# demo-targets: Tolvask Pelgor Lurmex libquorvy quorvy_vocs Trivane Qav Orvenmail shingle shingle_tool Stelvin Stelvin_vocs Pembrik_cns Halvern Quentor Ostrane
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
BUILD=${BUILD:-build/release}
DICTS=build/dicts
[[ -f $DICTS/ru/big.bin ]] || TOOLS_DIR=$BUILD scripts/build_dictionaries.sh build
INDEX="$BUILD/demo-index"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

step "Builder: the sample through the pipeline and the index builder into one index folder"
cat <<'TEXT'
The 454 documents are packed into 20 archives and analysed by one Tolvask
with every language library: morphology, lemma lists, thematic analysis
(concepts, topics, rubrics, with the polysemy library), fact extraction
(persons, organisations, places, dates, ...), the shingles value and the
text style (pre-index texts in "NNNpre.zip", each document's header with
its title, date, source, style and shingles value in "NNNhdr.zip"). The
list handed to the builder names each document by id and archive member;
the builder reads them, gives every word form (SLF, type 30), lemma (LEM,
type 10), concept (TERM, 20), topic, term tree, text entry, key word,
rubric and entity its id from the synchronisation folder's dictionary,
ranks each in each document, stores each document's title, date and
source, and writes the index files.
TEXT
start=$SECONDS
road_pre_list "$BUILD" "$DICTS" "$WORK"
echo "  Tolvask: finished in $((SECONDS - start))s"
start=$SECONDS
road_index "$BUILD" "$WORK" "$INDEX"
echo "  Pembrik_cns: $(wc -l <"$WORK/list.txt") documents listed, finished in $((SECONDS - start))s"
echo
echo "Its log, three step lines: the documents read, the names new to the dictionary"
echo "(\"определено новых\"), the documents written:"
iconv -f CP866 -t UTF-8 "$WORK/pembrik.log" | grep -E 'end of firstproc|определено новых|OK .* docs' |
  sed 's/^/  /'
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
