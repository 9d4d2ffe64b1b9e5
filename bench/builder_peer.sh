#!/bin/bash
# The index builder against the peer indexers on the shared peer corpus: the
# corpus becomes pre-index texts with the peers' tokenisation
# (builder_peer_pre.py), Pembrik_cns indexes them with the merge off, Xapian
# and Sphinx (their harness installs them) index the same documents in the
# same run; prints docs/s, MB of text per second, peak RSS and index bytes as
# ratios, and checks the built index's counts on every query set against
# Xapian's exact counts.
#   bench/builder_peer.sh [BUILD_DIR]      (default build/release)
# Data in $PEERBENCH (default BUILD_DIR/peerbench; DOCS documents, default
# 200,000); harness in $PEER_HARNESS (default /work/shared/bench).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${1:-$ROOT/build/release}
PB=${PEERBENCH:-$B/peerbench}
H=${PEER_HARNESS:-/work/shared/bench}
DOCS=${DOCS:-200000}
SETS=term,and2_rare_freq,and2_freq_freq,and3,or3,phrase2,near8,and_not

cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release -DVOSTREL_BENCH=ON >/dev/null
cmake --build "$B" -j4 --target Pembrik_cns searcher_peer_bench >/dev/null
mkdir -p "$PB/results"
if [ ! -f "$PB/queries/and_not.txt" ]; then
  python3 "$H/peer_corpus.py" --out "$PB" --docs "$DOCS"
  python3 "$H/peer_queries.py" --out "$PB"
fi
# Xapian indexes in this run: with its queries (which write the exact
# counts) the first time, alone afterwards.
if [ -f "$PB/queries/and_not.counts" ]; then
  PEERBENCH=$PB bash "$H/peer_xapian.sh" index >/dev/null
else
  PEERBENCH=$PB bash "$H/peer_xapian.sh" all >/dev/null
fi
PEERBENCH=$PB bash "$H/peer_sphinx.sh" index >/dev/null
[ -f "$PB/pembrik_in/list.txt" ] || python3 "$ROOT/bench/builder_peer_pre.py" "$PB/corpus.jsonl" "$PB/pembrik_in"

W=$PB/pembrik_run
rm -rf "$W"
mkdir -p "$W/out"
printf 'IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\nSaveDocDateLoad=FALSE\n' >"$W/b.ini"
sync
/usr/bin/time -f '%e %M' -o "$W/time" "$B/builder/Pembrik_cns" -ini "$W/b.ini" \
  -i "$PB/pembrik_in/list.txt" -o "$W/out" -temp "$W/work" >"$W/log" 2>&1
"$B/bench/searcher_peer_bench" "$W/work/Iter_1" "$PB/queries" "$SETS" >"$PB/results/pembrik_query.jsonl"

python3 - "$PB" "$W" <<'PY'
import glob, json, os, sys
pb, w = sys.argv[1], sys.argv[2]
secs, rss_kb = open(w + '/time').read().split()
secs = float(secs)
meta = json.load(open(pb + '/corpus.meta.json'))
docs = sum(1 for _ in open(pb + '/corpus.jsonl'))
nbytes = meta['text_bytes']
ours = {'docs_per_s': docs / secs, 'mb_per_s': nbytes / secs / 1e6, 'peak_rss_mb': int(rss_kb) / 1024,
        'index_mb': sum(os.path.getsize(f) for f in glob.glob(w + '/work/Iter_1/*')) / 1e6}
print('%d documents, %.1f MB of text' % (docs, nbytes / 1e6))
print('%-8s %10s %8s %12s %10s' % ('engine', 'docs/s', 'MB/s', 'peak RSS MB', 'index MB'))
rows = [('pembrik', ours)]
for name in ('xapian', 'sphinx'):
    f = pb + '/results/%s_index.json' % name
    if os.path.exists(f):
        p = json.load(open(f))
        secs_p = p.get('seconds') or docs / p['docs_per_s']
        rows.append((name, {'docs_per_s': docs / secs_p, 'mb_per_s': nbytes / secs_p / 1e6,
                            'peak_rss_mb': p['peak_rss_mb'],
                            'index_mb': p.get('index_mb', p.get('db_mb', 0))}))
for name, r in rows:
    print('%-8s %10.0f %8.2f %12.0f %10.1f' % (name, r['docs_per_s'], r['mb_per_s'], r['peak_rss_mb'],
                                                r['index_mb']))
for name, r in rows[1:]:
    print('pembrik / %s: speed %.2f, peak RSS %.2f, index size %.2f' % (
        name, ours['docs_per_s'] / r['docs_per_s'], ours['peak_rss_mb'] / r['peak_rss_mb'],
        ours['index_mb'] / r['index_mb'] if r['index_mb'] else float('nan')))
for l in open(pb + '/results/pembrik_query.jsonl'):
    r = json.loads(l) if l.strip() else {}
    if 'set' in r:
        print('%-15s counts agree with Xapian: %.3f' % (r['set'], r['counts_agree_with_xapian']))
PY
