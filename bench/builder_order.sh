#!/bin/bash
# The index builder's list mode (pre-index archives, the main road) under
# three orders of one input list, against Sphinx's indexer on the same
# documents in the same run:
#   - grouped: the archives one after another (what the pipeline's archives
#     give when listed archive by archive);
#   - interleaved: in id order with every next document from another
#     archive (what a list sorted by id over round-robin archives gives);
#   - shuffled: a fixed random order.
# Prints wall seconds and peak RSS of each, its ratio to the best order and
# to Sphinx, and checks that every order leaves the same index folder (its
# description's creation stamp aside).
#   bench/builder_order.sh [BUILD_DIR]      (default build/release)
# Data in $PEERBENCH (default BUILD_DIR/orderbench; DOCS documents, default
# 20,000, PER_ARCHIVE a pre-index archive, default 200); harness in
# $PEER_HARNESS (default /work/shared/bench); $PEMBRIK names another builder
# binary to measure (an older build, say).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${1:-$ROOT/build/release}
PB=${PEERBENCH:-$B/orderbench}
H=${PEER_HARNESS:-/work/shared/bench}
DOCS=${DOCS:-20000}
PER=${PER_ARCHIVE:-200}
PY=/usr/bin/python3

if [ -z "${PEMBRIK:-}" ]; then
  cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release -DVOSTREL_BENCH=ON >/dev/null
  cmake --build "$B" -j3 --target Pembrik_cns >/dev/null
  PEMBRIK=$B/builder/Pembrik_cns
fi
mkdir -p "$PB/results"
[ -f "$PB/corpus.jsonl" ] || $PY "$H/peer_corpus.py" --out "$PB" --docs "$DOCS" >/dev/null
PEERBENCH=$PB bash "$H/peer_sphinx.sh" index >/dev/null
IN=$PB/pre_$PER
[ -f "$IN/list.txt" ] || PER_ARCHIVE=$PER $PY "$ROOT/bench/builder_peer_pre.py" "$PB/corpus.jsonl" "$IN"
cp "$IN/list.txt" "$PB/grouped.txt"
# n-th document of every archive, then the (n+1)-th: ids ascending across
# archives as the pre-index writer numbered them round-robin.
awk -F'\t' '{a=$2; sub(/pre\.zip\/.*/, "", a); k[a]++; print k[a] "\t" a "\t" $0}' "$IN/list.txt" |
  sort -t$'\t' -k1,1n -k2,2 | cut -f3- >"$PB/interleaved.txt"
$PY -c "import random,sys; l=open(sys.argv[1]).readlines(); random.Random(90).shuffle(l); open(sys.argv[2],'w').writelines(l)" \
  "$IN/list.txt" "$PB/shuffled.txt"

for order in grouped interleaved shuffled; do
  W=$PB/run_$order
  rm -rf "$W"
  mkdir -p "$W/out"
  printf 'IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\nSaveDocDateLoad=FALSE\n' >"$W/b.ini"
  sync
  /usr/bin/time -f '%e %M' -o "$W/time" "$PEMBRIK" -ini "$W/b.ini" -i "$PB/$order.txt" -o "$W/out" \
    -temp "$W/work" >"$W/log" 2>&1
done

$PY - "$PB" "$DOCS" "$PER" <<'PY'
import json, os, sys
pb, docs, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])


def folder(order):
    d = '%s/run_%s/work/Iter_1' % (pb, order)
    out = {}
    for f in sorted(os.listdir(d)):
        b = open(os.path.join(d, f), 'rb').read()
        if f == 'idx_descr.txt':
            b = b[b.index(b'\n', 20):]
        out[f] = b
    return out


runs = {}
for order in ('grouped', 'interleaved', 'shuffled'):
    secs, kb = open('%s/run_%s/time' % (pb, order)).read().split()
    runs[order] = (float(secs), int(kb) / 1024)
sph = json.load(open(pb + '/results/sphinx_index.json'))
sph_s = sph.get('seconds') or docs / sph['docs_per_s']
sph_mb = sph.get('peak_rss_mb', 0)
best = min(s for s, _ in runs.values())
base = folder('grouped')
print('%d documents, %d archives of %d' % (docs, (docs + per - 1) // per, per))
print('%-12s %8s %12s %9s %10s %10s %s' % ('list order', 'wall s', 'peak RSS MB', '/ best', '/ Sphinx',
                                           'RSS / Sph', 'same folder'))
for order, (s, mb) in runs.items():
    same = folder(order) == base
    print('%-12s %8.1f %12.0f %9.2f %10.2f %10.2f %s' % (order, s, mb, s / best, s / sph_s,
                                                        mb / sph_mb if sph_mb else 0, same))
print('%-12s %8.1f %12.0f' % ('Sphinx', sph_s, sph_mb))
PY
