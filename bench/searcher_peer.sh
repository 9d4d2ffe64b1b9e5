#!/bin/bash
# Single-index search against Xapian on the shared peer corpus: builds the
# Release tools, makes the corpus and query sets with the shared harness
# (200,000 documents unless DOCS says otherwise), lets the Xapian harness
# index and time them, indexes the same documents with the test index writer
# and times the searcher on the same sets; prints both side by side.
#   bench/searcher_peer.sh [BUILD_DIR]      (default build/release)
# Data in $PEERBENCH (default BUILD_DIR/peerbench); harness in $PEER_HARNESS
# (default /work/shared/bench).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${1:-$ROOT/build/release}
PB=${PEERBENCH:-$B/peerbench}
H=${PEER_HARNESS:-/work/shared/bench}
DOCS=${DOCS:-200000}
SETS=term,and2_rare_freq,and2_freq_freq,and3,or3,phrase2,near8,and_not

cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release -DVOSTREL_BENCH=ON >/dev/null
cmake --build "$B" -j4 --target searcher_peer_bench >/dev/null
BIN=$B/bench/searcher_peer_bench
mkdir -p "$PB/results"
if [ ! -f "$PB/queries/and_not.txt" ]; then
  python3 "$H/peer_corpus.py" --out "$PB" --docs "$DOCS" --files "$PB/files"
  python3 "$H/peer_queries.py" --out "$PB"
fi
[ -f "$PB/results/xapian_query.json" ] || PEERBENCH=$PB bash "$H/peer_xapian.sh" all
if [ ! -f "$PB/vostrel_ix/idx_descr.txt" ]; then
  "$BIN" index "$PB/vostrel_ix" "$PB/files" | tee "$PB/results/vostrel_index.json"
fi
sync
"$BIN" "$PB/vostrel_ix" "$PB/queries" "$SETS" | tee "$PB/results/vostrel_query.jsonl"

python3 - "$PB" <<'PY'
import json, sys
pb = sys.argv[1]
xa = {(r['set'], r['mode']): r for r in json.load(open(pb + '/results/xapian_query.json'))}
ours = [json.loads(l) for l in open(pb + '/results/vostrel_query.jsonl') if l.strip()]
xi = json.load(open(pb + '/results/xapian_index.json'))
head = [r for r in ours if 'open_ms' in r][0]
peak = [r for r in ours if 'peak_rss_mb' in r][-1]
print('%-15s %9s %9s %9s %7s %7s | %8s %8s | %8s %8s %8s | %6s' % (
    'set', 'ours QPS', 'xap exact', 'xap early', 'ratio', 'ratio e', 'ours p50', 'xap p50',
    'ours p99', 'xap p99', 'xe p99', 'agree'))
for r in ours:
    if 'set' not in r:
        continue
    e, q = xa[(r['set'], 'exact')], xa[(r['set'], 'early')]
    print('%-15s %9.0f %9.0f %9.0f %7.2f %7.2f | %8.0f %8.0f | %8.0f %8.0f %8.0f | %6.3f' % (
        r['set'], r['qps'], e['qps'], q['qps'], r['qps'] / e['qps'], r['qps'] / q['qps'],
        r['p50_us'], e['p50_us'], r['p99_us'], e['p99_us'], q['p99_us'], r['counts_agree_with_xapian']))
print('open: ours %.1f ms; index: ours %.1f MB, xapian %.1f MB; peak RSS of the query run: ours %.1f MB' % (
    head['open_ms'], head['index_bytes'] / 1e6, xi['db_mb'], peak['peak_rss_mb']))
PY
