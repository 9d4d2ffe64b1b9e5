#!/bin/bash
# Collection construction (with and without LoadToMemory) on the shared peer
# corpus (200,000 documents unless DOCS says otherwise), against reading the
# same index files whole in the same run. The index folder is the one that
# searcher_peer.sh writes; it is made here when missing.
#   bench/collection_open.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${1:-$ROOT/build/release}
PB=${PEERBENCH:-$B/peerbench}
H=${PEER_HARNESS:-/work/shared/bench}
DOCS=${DOCS:-200000}
cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release -DVOSTREL_BENCH=ON >/dev/null
cmake --build "$B" -j4 --target collection_open_bench searcher_peer_bench >/dev/null
if [ ! -f "$PB/vostrel_ix/idx_descr.txt" ]; then
  [ -d "$PB/files" ] || python3 "$H/peer_corpus.py" --out "$PB" --docs "$DOCS" --files "$PB/files"
  "$B/bench/searcher_peer_bench" index "$PB/vostrel_ix" "$PB/files"
fi
MAIN="$PB/collection_main"
mkdir -p "$MAIN"
ln -sfn "$PB/vostrel_ix" "$MAIN/IDX_1"
sync
"$B/bench/collection_open_bench" "$MAIN" "${REPEATS:-5}"
