#!/bin/bash
# Single-index search against Xapian and Sphinx on the shared peer corpus:
# builds the Release tools, makes the corpus and query sets with the shared
# harness (200,000 documents unless DOCS says otherwise), lets the Xapian and
# Sphinx harnesses index them, indexes the same documents with the test index
# writer, then times the eight query sets in ROUNDS rounds (default 3), each
# round running our searcher, Xapian's exact count and Sphinx's exact count
# in turns, so that all three see the same machine. Prints one markdown row a
# set: the medians over the rounds of queries per second and of p99 latency,
# and the ratio of ours to the faster peer; then whether every count agreed
# with Xapian's.
#   bench/searcher_peer.sh [BUILD_DIR]      (default build/release)
# Data in $PEERBENCH (default BUILD_DIR/peerbench); harness in $PEER_HARNESS
# (default /work/shared/bench). PEERS=0 times ours alone (against the peers'
# figures of the last run). BASE=path/to/another/searcher_peer_bench (an
# older build) runs it too in every round and prints its rows after ours.
# PEER_ROWS=FILE also appends every set's row to FILE as tab-separated
# fields (work, ours, peer, ratio, counts) for bench/peer_table.sh.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${1:-$ROOT/build/release}
PB=${PEERBENCH:-$B/peerbench}
H=${PEER_HARNESS:-/work/shared/bench}
DOCS=${DOCS:-200000}
ROUNDS=${ROUNDS:-3}
PEERS=${PEERS:-1}
SETS=term,and2_rare_freq,and2_freq_freq,and3,or3,phrase2,near8,and_not

cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release -DVOSTREL_BENCH=ON >/dev/null
cmake --build "$B" -j3 --target searcher_peer_bench >/dev/null
BIN=$B/bench/searcher_peer_bench
mkdir -p "$PB/results"
if [ ! -f "$PB/queries/and_not.txt" ]; then
  python3 "$H/peer_corpus.py" --out "$PB" --docs "$DOCS" --files "$PB/files"
  python3 "$H/peer_queries.py" --out "$PB"
fi
# The indexes once; Xapian's also writes the exact counts every engine is
# checked against.
[ -d "$PB/xapian/db" ] || PEERBENCH=$PB bash "$H/peer_xapian.sh" index
[ -f "$PB/sphinx/data/corpus.spd" ] || PEERBENCH=$PB bash "$H/peer_sphinx.sh" index
if [ ! -f "$PB/vostrel_ix/idx_descr.txt" ]; then
  "$BIN" index "$PB/vostrel_ix" "$PB/files" | tee "$PB/results/vostrel_index.json"
fi
[ -f "$PB/queries/and_not.counts" ] || PEERBENCH=$PB RUNS=1 bash "$H/peer_xapian.sh" query >/dev/null
sync

R=$PB/results/rounds
[ "$PEERS" = 0 ] || rm -rf "$R"
mkdir -p "$R"
rm -f "$R"/ours.*.jsonl "$R"/base.*.jsonl
for i in $(seq 1 "$ROUNDS"); do
  echo "round $i of $ROUNDS" >&2
  "$BIN" "$PB/vostrel_ix" "$PB/queries" "$SETS" >"$R/ours.$i.jsonl"
  [ -z "${BASE:-}" ] || "$BASE" "$PB/vostrel_ix" "$PB/queries" "$SETS" >"$R/base.$i.jsonl"
  if [ "$PEERS" != 0 ]; then
    PEERBENCH=$PB RUNS=1 bash "$H/peer_xapian.sh" query >/dev/null
    cp "$PB/results/xapian_query.run1.jsonl" "$R/xapian.$i.jsonl"
    PEERBENCH=$PB RUNS=1 bash "$H/peer_sphinx.sh" query >/dev/null
    cp "$PB/results/sphinx_query.run1.jsonl" "$R/sphinx.$i.jsonl"
  fi
done

python3 - "$R" "$SETS" "$DOCS" <<'PY'
import glob, json, os, statistics, sys
rdir, sets, docs = sys.argv[1], sys.argv[2].split(','), int(sys.argv[3])
names = {'term': 'term', 'and2_rare_freq': 'AND2 rare×frequent', 'and2_freq_freq':
         'AND2 frequent×frequent', 'and3': 'AND3', 'or3': 'OR3', 'phrase2': 'PHRASE2',
         'near8': 'NEAR8', 'and_not': 'ANDNOT'}

def load(engine):
    runs = {}
    for path in sorted(glob.glob('%s/%s.*.jsonl' % (rdir, engine))):
        for line in open(path):
            r = json.loads(line) if line.strip() else {}
            if r.get('mode') == 'exact':
                runs.setdefault(r['set'], []).append(r)
    return runs

ours, xap, sph = load('ours'), load('xapian'), load('sphinx')
med = lambda rs, f: statistics.median(r[f] for r in rs)
cell = lambda rs: '%s (%s ms)' % (format(round(med(rs, 'qps')), ','), '%.2f' % (med(rs, 'p99_us') / 1000))
print('| work | ours q/s (p99) | Xapian | Sphinx | ratio |')
print('|---|---|---|---|---|')
agree = []
for s in sets:
    o, x, p = ours[s], xap[s], sph[s]
    best = max(med(x, 'qps'), med(p, 'qps'))
    print('| %s | %s | %s | %s | %.2f |' % (names[s], cell(o), cell(x), cell(p), med(o, 'qps') / best))
    agree.append((s, min(r['counts_agree_with_xapian'] for r in o),
                  min(r.get('counts_agree_with_xapian', -r['n']) / r['n'] for r in p)))
print()
print('%d rounds, medians; ratio: ours / the faster peer. Share of queries whose count agrees '
      'with Xapian\'s exact count, ours / Sphinx: %s' % (
          len(next(iter(ours.values()))),
          ', '.join('%s %.3f / %.3f' % (names[s], a, b) for s, a, b in agree)))
base = load('base')
if base:
    print()
    print('| work | before q/s (p99) | ratio |')
    print('|---|---|---|')
    for s in sets:
        best = max(med(xap[s], 'qps'), med(sph[s], 'qps'))
        print('| %s | %s | %.2f |' % (names[s], cell(base[s]), med(base[s], 'qps') / best))
if os.environ.get('PEER_ROWS'):
    with open(os.environ['PEER_ROWS'], 'a') as f:
        for s, a, b in agree:
            o = ours[s]
            peer, rs = max(('Xapian', xap[s]), ('Sphinx', sph[s]), key=lambda e: med(e[1], 'qps'))
            f.write('search %s, %dk documents\t%s q/s (p99 %.2f ms)\t%s %s q/s (p99 %.2f ms)\t'
                    '%.2f\t%s\n' % (names[s], docs // 1000, format(round(med(o, 'qps')), ','),
                                      med(o, 'p99_us') / 1000, peer, format(round(med(rs, 'qps')), ','),
                                      med(rs, 'p99_us') / 1000, med(o, 'qps') / med(rs, 'qps'),
                                      'identical' if a == 1.0 else 'DIFFER (%.3f agree)' % a))
bad = [s for s, a, _ in agree if a != 1.0]
if bad:
    print('COUNTS DIFFER from Xapian\'s on: ' + ', '.join(bad))
    sys.exit(1)
PY
