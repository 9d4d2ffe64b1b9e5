#!/bin/bash
# The indexing road against the peer indexers on the shared peer corpus, each
# doing the whole work from raw text to a complete searchable index:
#   - ours: the documents as small pages in raw archives ("NNNNNhtm.zip",
#     PER_ARCHIVE a piece, written untimed as the peers' input files are),
#     one Tolvask (tokenising, with the morphology the road always runs, and
#     the pre-index texts; the settings of tolvask_copy in scripts/lib.sh,
#     pre-index archives only), then Pembrik_cns over them with the merge on:
#     the first-stage index is merged into the output folder, as Xapian
#     merges its batches into one database;
#   - Xapian and Sphinx: the shared harness, tokenising the same raw texts
#     into one index each, single-threaded as our one Tolvask and builder.
# Ours does more than the peers (every word also gets its lemmas; the peers
# keep word forms only). RUNS (default 3) runs of each, the medians printed
# with docs/s, MB of text per second, peak RSS and index bytes and their
# ratios; every query set's counts over the merged folder are checked
# against Xapian's exact counts (searcher_peer_bench), and a run stops when
# the folder is not complete (not every document, or not one index).
#   bench/builder_peer.sh [BUILD_DIR]      (default build/release)
# Data in $PEERBENCH (default BUILD_DIR/peerbench_DOCS; DOCS documents,
# default 20,000); harness in $PEER_HARNESS (default /work/shared/bench);
# dictionaries in VOSTREL_DICTS (default build/dicts).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=$(realpath -m "${1:-$ROOT/build/release}")
DOCS=${DOCS:-20000}
PB=${PEERBENCH:-$B/peerbench_$DOCS}
H=${PEER_HARNESS:-/work/shared/bench}
RUNS=${RUNS:-3}
PER=${PER_ARCHIVE:-200}
DICTS=$(realpath -m "${VOSTREL_DICTS:-$ROOT/build/dicts}")
PY=/usr/bin/python3
SETS=term,and2_rare_freq,and2_freq_freq,and3,or3,phrase2,near8,and_not
# shellcheck source=scripts/lib.sh
source "$ROOT/scripts/lib.sh"
[ -f "$DICTS/.complete" ] || { echo "no finished dictionaries in $DICTS" >&2; exit 1; }

cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release -DVOSTREL_BENCH=ON >/dev/null
cmake --build "$B" -j4 --target Tolvask Pelgor Pembrik_cns searcher_peer_bench >/dev/null
mkdir -p "$PB/results"
if [ ! -f "$PB/queries/and_not.txt" ]; then
  $PY "$H/peer_corpus.py" --out "$PB" --docs "$DOCS" >/dev/null
  $PY "$H/peer_queries.py" --out "$PB" >/dev/null
fi
# Xapian's exact counts, which every engine's answers are checked against.
[ -f "$PB/queries/and_not.counts" ] || PEERBENCH=$PB bash "$H/peer_xapian.sh" all >/dev/null

# The raw archives: every document as a small page in Windows-1251, its
# member named after its id (written once).
RAW=$PB/raw_$PER
$PY "$ROOT/bench/raw_archives.py" "$PB/corpus.jsonl" "$RAW" "$PER"

R=$PB/builder_peer
rm -rf "$R"
mkdir -p "$R"
# One run of ours in a fresh folder: "seconds peak_MB index_MB" to $R/ours.
ours_run() {
  local W=$R/run
  rm -rf "$W"
  mkdir -p "$W/out"
  cp -r "$RAW" "$W/in"
  rm -f "$W/in/done"
  (cd "$ROOT" && tolvask_copy "$(realpath --relative-to="$ROOT" "$B")" \
    "$(realpath --relative-to="$ROOT" "$DICTS")" "$W")
  echo "SaveOnlyPreFile=TRUE" >>"$W/Tolvask.ini"
  printf 'IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nSaveDocDateLoad=FALSE\n' >"$W/b.ini"
  sync
  # The list of the pre-index members is part of the road: it is made
  # inside the timed span.
  /usr/bin/time -f '%e %M' -o "$W/tt" "$W/Tolvask" "$W/in" >"$W/tlog" 2>&1 ||
    { tail "$W/tlog" >&2; exit 1; }
  local t0 t1
  t0=$(date +%s.%N)
  find "$W/in" -name '*pre.zip' | LC_ALL=C sort | while read -r z; do
    unzip -Z1 "$z" | awk -v z="$z" '{id = $0; sub(/\.pre$/, "", id); print id "\t" z "/" $0}'
  done | sort -n >"$W/list.txt"
  t1=$(date +%s.%N)
  [ "$(wc -l <"$W/list.txt")" -eq "$DOCS" ] ||
    { echo "Tolvask left $(wc -l <"$W/list.txt") pre-index texts of $DOCS" >&2; exit 1; }
  /usr/bin/time -f '%e %M' -o "$W/bt" "$B/builder/Pembrik_cns" -ini "$W/b.ini" -i "$W/list.txt" \
    -o "$W/out" -temp "$W/work" >"$W/blog" 2>&1 || { tail "$W/blog" >&2; exit 1; }
  # The merged index: one folder holding every document.
  local idx
  idx=$(dirname "$(find "$W/out" -name idx_descr.txt | head -1)")
  [ -n "$idx" ] && [ "$(find "$W/out" -name idx_descr.txt | wc -l)" -eq 1 ] ||
    { echo "the merge left no single index in $W/out" >&2; ls -R "$W/out" | head >&2; exit 1; }
  grep -q "^DOC_COUNT=$DOCS\b" "$idx/idx_descr.txt" ||
    { echo "the merged index does not hold $DOCS documents" >&2; grep DOC_COUNT "$idx/idx_descr.txt" >&2; exit 1; }
  read -r ts tm <"$W/tt"
  read -r bs bm <"$W/bt"
  echo "$ts $t0 $t1 $bs $tm $bm $(du -sb "$idx" | cut -f1)" |
    awk '{printf "%.2f %.0f %.1f\n", $1 + ($3 - $2) + $4, ($5 > $6 ? $5 : $6) / 1024, $7 / 1e6}' >>"$R/ours"
  echo "$idx" >"$R/ours_index"
}
peer_run() {
  local name=$1
  PEERBENCH=$PB bash "$H/peer_$name.sh" index >/dev/null
  $PY - "$PB/results/${name}_index.json" "$DOCS" >>"$R/$name" <<'PY'
import json, sys
p, docs = json.load(open(sys.argv[1])), int(sys.argv[2])
print('%.2f %.0f %.1f' % (p.get('seconds') or docs / p['docs_per_s'], p['peak_rss_mb'],
                          p.get('index_mb', p.get('db_mb', 0))))
PY
}
for ((r = 0; r < RUNS; r++)); do
  echo "  run $((r + 1)) of $RUNS..."
  peer_run xapian
  peer_run sphinx
  ours_run
done
# The counts over the last run's merged folder.
"$B/bench/searcher_peer_bench" "$(cat "$R/ours_index")" "$PB/queries" "$SETS" >"$R/query.jsonl"

$PY - "$R" "$PB" "$DOCS" "$RUNS" <<'PY'
import json, statistics, sys
r, pb, docs, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
nbytes = json.load(open(pb + '/corpus.meta.json'))['text_bytes']
def med(name):
    rows = [list(map(float, l.split())) for l in open('%s/%s' % (r, name)) if l.strip()]
    return [statistics.median(c) for c in zip(*rows)], [x[0] for x in rows]
print('%d documents, %.1f MB of raw text, medians of %d runs' % (docs, nbytes / 1e6, runs))
print('%-8s %9s %8s %12s %10s   %s' % ('engine', 'docs/s', 'MB/s', 'peak RSS MB', 'index MB', 'seconds of each run'))
rows = {}
for name in ('ours', 'xapian', 'sphinx'):
    (secs, rss, index), each = med(name)
    rows[name] = (secs, rss, index)
    print('%-8s %9.0f %8.2f %12.0f %10.1f   %s' % (name, docs / secs, nbytes / secs / 1e6, rss, index,
                                                 ' '.join('%.1f' % s for s in each)))
o = rows['ours']
for name in ('xapian', 'sphinx'):
    p = rows[name]
    print('ours / %s: speed %.2f, peak RSS %.2f, index size %.2f' % (name, p[0] / o[0], o[1] / p[1],
                                                                   o[2] / p[2] if p[2] else float('nan')))
bad = []
for l in open(r + '/query.jsonl'):
    q = json.loads(l) if l.strip() else {}
    if 'set' in q:
        print('%-15s counts agree with Xapian: %.3f' % (q['set'], q['counts_agree_with_xapian']))
        if q['counts_agree_with_xapian'] < 1:
            bad.append(q['set'])
if bad:
    print('counts differ from Xapian\'s in: %s (our tokeniser is the morphology\'s, not the corpus rule)'
          % ', '.join(bad))
PY
