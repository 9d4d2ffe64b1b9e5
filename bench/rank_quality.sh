#!/usr/bin/env bash
# Ranking quality on the road a user runs, beside Xapian's BM25: the corpus
# (build/corpus, scripts/make_corpus.sh) packed into archives, analysed by
# three Tolvask copies, indexed by Pembrik_cns (merge off) and served by
# VostrelCns2; 50 Russian queries of one and two words drawn from the corpus
# with a fixed seed; Xapian indexes the very lemmas our pipeline found in
# each document (the pre-index LEM lines) and ranks with BM25 (its default
# parameters). bench/rank_quality.py prints the overlap of the two top tens
# and the share of queries whose first result holds every query word.
#
#   bench/rank_quality.sh [BUILD [DICTS [CORPUS [WORK]]]]
#
# BUILD (build/release) must hold Tolvask, Pembrik_cns, VostrelCns2 and
# morph.so; DICTS (build/dicts) the dictionaries. Runs on demand, never in
# CI; about ten minutes for the 21,861 corpus documents on 4 processors.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
BUILD=$(realpath "${1:-build/release}")
DICTS=$(realpath "${2:-build/dicts}")
CORPUS=$(realpath "${3:-build/corpus}")
WORK=${4:-$(mktemp -d)}
mkdir -p "$WORK"
WORK=$(realpath "$WORK")
PY=/usr/bin/python3  # Debian's, with python3-xapian

find_prog() { find "$BUILD" -type f -name "$1" -perm -u+x -print -quit; }
TOLVASK=$(find_prog Tolvask)
PEMBRIK=$(find_prog Pembrik_cns)
VOSTREL=$(find_prog VostrelCns2)
MORPH=$(find "$BUILD" -type f -name morph.so -print -quit)
for p in "$TOLVASK" "$PEMBRIK" "$VOSTREL" "$MORPH"; do
  [[ -n $p ]] || { echo "Tolvask, Pembrik_cns, VostrelCns2 and morph.so must be built in $BUILD" >&2; exit 1; }
done

echo "== corpus: $(find "$CORPUS" -type f ! -name STAMP | wc -l) documents from $CORPUS"
if [[ ! -f $WORK/list.txt ]]; then
  rm -rf "$WORK/in" "$WORK/work" "$WORK/out" "$WORK/sync"
  # The corpus files hold no NOTICE; a stamp file is no document.
  rm -rf "$WORK/docs"
  cp -al "$CORPUS" "$WORK/docs" 2>/dev/null || cp -a "$CORPUS" "$WORK/docs"
  rm -f "$WORK/docs/STAMP"
  scripts/pack_sample.sh "$WORK/in" 300 "$WORK/docs"
  # The road's pipeline settings (every library), the pre-index archives
  # alone kept.
  tolvask_copy "$BUILD" "$DICTS" "$WORK"
  echo "SaveOnlyPreFile=TRUE" >>"$WORK/Tolvask.ini"
  start=$SECONDS
  for i in 1 2 3; do "$WORK/Tolvask" "$WORK/in" >"$WORK/tolvask$i.log" 2>&1 & done
  wait
  echo "  Tolvask (3 copies): $((SECONDS - start)) s"
  "$PY" bench/rank_quality.py list "$WORK/docs" "$WORK/in" >"$WORK/list.txt"
  builder_settings >"$WORK/build.ini"
  mkdir -p "$WORK/out"
  start=$SECONDS
  "$PEMBRIK" -ini "$WORK/build.ini" -i "$WORK/list.txt" -o "$WORK/out" -temp "$WORK/work" \
    >"$WORK/pembrik.log" 2>&1
  echo "  Pembrik_cns: $(wc -l <"$WORK/list.txt") documents in $((SECONDS - start)) s"
fi

srv=$WORK/srv
rm -rf "$srv"
mkdir -p "$srv/BROMMEL" "$srv/idx" "$srv/sq"
cp "$VOSTREL" "$srv/VostrelCns2"
ln -s "$WORK/work/Iter_1" "$srv/idx/IDX_1"
cp "$WORK/work/Iter_1/idx_feat_srt.dat" "$srv/idx/feat_idx_name.dat"
cp "$WORK/work/Iter_1/idx_feat_srt.spg" "$srv/idx/feat_idx_name.spg"
server_links "$BUILD" "$DICTS" "$srv"
port=$(free_port)
server_settings "$port" "$srv" >"$srv/Vostrel.ini"
"$srv/VostrelCns2" >"$srv/server.log" 2>&1 &
pid=$!
trap 'curl -s -o /dev/null "http://127.0.0.1:$port/?index_action=exit" || true; sleep 1; kill $pid 2>/dev/null || true' EXIT
for _ in $(seq 300); do
  [[ $(curl -s "http://127.0.0.1:$port/?testzorv=1" || true) == OK ]] && break
  sleep 0.2
done
"$PY" bench/rank_quality.py measure "$WORK/list.txt" "http://127.0.0.1:$port/" "$WORK"
