#!/bin/bash
# Search over HTTP on the shared peer corpus split into 4 index folders:
# QPS and p99 of TERM, AND2, PHRASE2 and ANDNOT in process and over HTTP
# (1 and 4 connections), the search in the calling thread and in 4 worker
# threads, and the cost of save_query=1; Xapian (in process) and, with
# PEER_SPHINX=1, Sphinx searchd (SphinxQL) timed on the same sets by the
# shared harness in the same run. Counts are checked against Xapian's.
#   bench/search_http.sh [BUILD_DIR]      (default build/release)
# DOCS (default 200000) documents; data in $PEERBENCH (default
# BUILD_DIR/peerbench-http); harness in $PEER_HARNESS (/work/shared/bench).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${1:-$ROOT/build/release}
PB=${PEERBENCH:-$B/peerbench-http}
H=${PEER_HARNESS:-/work/shared/bench}
DOCS=${DOCS:-200000}
SETS=term,and2_rare_freq,and2_freq_freq,phrase2,and_not

cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release -DVOSTREL_BENCH=ON >/dev/null
cmake --build "$B" -j4 --target search_http_bench VostrelCns2 >/dev/null
BIN=$B/bench/search_http_bench
mkdir -p "$PB/results"
if [ ! -f "$PB/queries/and_not.txt" ]; then
  python3 "$H/peer_corpus.py" --out "$PB" --docs "$DOCS" --files "$PB/files"
  python3 "$H/peer_queries.py" --out "$PB"
fi
# The peers are timed in this run, never read from an earlier one: a result
# file of another day (machine load, build, corpus) would not compare. Their
# indexes are built once and kept.
rm -f "$PB/results/xapian_query.json" "$PB/results/sphinx_query.json"
if [ -d "$PB/xapian/db" ]; then
  PEERBENCH=$PB bash "$H/peer_xapian.sh" query >/dev/null
else
  PEERBENCH=$PB bash "$H/peer_xapian.sh" all >/dev/null
fi
if [ "${PEER_SPHINX:-0}" = 1 ]; then
  if [ -d "$PB/sphinx/data" ] && ls "$PB/sphinx/data"/corpus.* >/dev/null 2>&1; then
    PEERBENCH=$PB bash "$H/peer_sphinx.sh" query >/dev/null
  else
    PEERBENCH=$PB bash "$H/peer_sphinx.sh" all >/dev/null
  fi
fi
[ -f "$PB/main/IDX_3/idx_descr.txt" ] || "$BIN" index "$PB/main" "$PB/files" 4

W=$(mktemp -d)
trap 'kill ${SP:-} 2>/dev/null || true; rm -rf "$W"' EXIT
cp "$B/server/VostrelCns2" "$W/"
mkdir -p "$W/BROMMEL" "$W/sq"
: >"$PB/results/vostrel_http.jsonl"
for workers in 0 4; do
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  printf 'Port=%s\nIndexFolder=%s\nThreadCount=4\nOneUserThreadCount=%s\nSaveQueryPath=%s/sq\n' \
    "$port" "$PB/main" "$workers" "$W" >"$W/Vostrel.ini"
  "$W/VostrelCns2" >"$W/server.log" 2>&1 & SP=$!
  for _ in $(seq 600); do curl -s "http://127.0.0.1:$port/?testzorv=1" | grep -q OK && break; sleep 0.1; done
  for conns in 1 4; do
    WORKERS=$workers "$BIN" query "$PB/main" "$PB/queries" "$SETS" "$port" "$conns" |
      grep '^{' | sed "s/^{/{\"workers\": $workers, /" | tee -a "$PB/results/vostrel_http.jsonl"
  done
  WORKERS=$workers "$BIN" query "$PB/main" "$PB/queries" term "$port" 1 "&save_query=1" |
    grep '^{' | sed "s/^{/{\"workers\": $workers, \"save_query\": 1, /" | tee -a "$PB/results/vostrel_http.jsonl"
  curl -s "http://127.0.0.1:$port/?index_action=exit" >/dev/null || true
  wait "$SP" 2>/dev/null || true
  SP=""
done

python3 - "$PB" <<'PY'
import json, os, sys
pb = sys.argv[1]
rows = [json.loads(l) for l in open(pb + '/results/vostrel_http.jsonl') if l.strip()]
xa = {(r['set'], r['mode']): r for r in json.load(open(pb + '/results/xapian_query.json'))}
sp = {}
if os.path.exists(pb + '/results/sphinx_query.json'):
    sp = {(r['set'], r.get('mode', 'exact')): r for r in json.load(open(pb + '/results/sphinx_query.json'))}
print('%-15s %3s %-10s %5s %9s %9s %6s | %9s %9s | %9s | %s' % (
    'set', 'wrk', 'way', 'conns', 'QPS', 'p99 us', 'agree', 'xap QPS', 'xap p99', 'sphinx QPS', 'save'))
# The peers beside the in-process rows only: they are timed in process, and
# an HTTP row's work (a request, the server's dispatch, the page) is not
# theirs.
for r in rows:
    peer = r['way'] == 'in_process'
    x = xa.get((r['set'], 'exact'), {}) if peer else {}
    s = sp.get((r['set'], 'exact'), {}) if peer else {}
    print('%-15s %3d %-10s %5d %9.0f %9.0f %6.3f | %9s %9s | %9s | %s' % (
        r['set'], r['workers'], r['way'], r['conns'], r['qps'], r['p99_us'],
        r['counts_agree_with_xapian'], '%.0f' % x['qps'] if x else '-',
        '%.0f' % x['p99_us'] if x else '-', '%.0f' % s['qps'] if s else '-',
        'save_query=1' if r.get('save_query') else ''))
PY
