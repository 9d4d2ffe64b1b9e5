#!/bin/bash
# The whole peer table of search and analytics in one run, one markdown
# table: | work | ours | peer | ratio | counts |.
#   bench/peer_table.sh [BUILD_DIR]      (default build/release)
# Runs the parts in turn, each preparing its own data as it does alone:
#   - bench/searcher_peer.sh: the shared peer corpus (DOCS documents, default
#     200,000, with one .txt a document), the query sets, the Xapian, Sphinx
#     and our indexes; the eight search sets, ROUNDS rounds (default 3),
#     medians, p99 beside the rate, counts checked against Xapian's;
#   - bench/analytics_rows.py: the first ANALYTICS_DOCS documents (default
#     half of DOCS, so 100,000) of the same corpus files: names by prefix,
#     the value informer and group-by by date and source against Xapian and
#     Sphinx, the 101-node graph against SciPy (a synthetic corpus of as many
#     documents), the cluster collector against Xapian's collapse;
#   - bench/render_export.sh: report rendering against a bare append of its
#     finished lines into a buffer kept or fresh as ours is, the export of a Zud index of the same corpus (DOCS documents) against
#     `zip -q`.
# Ratio: our speed over the peer's (a rate over the peer's rate, the peer's
# time over ours), so 1.0 and above is at or ahead of the peer. Counts: the
# part's own check (answers equal to Xapian's on every query, groups equal on
# all three engines, and so on). Each part's own table is kept in
# $PEERBENCH/peer_table/. Data in $PEERBENCH (default BUILD_DIR/peerbench at
# 200,000 documents, BUILD_DIR/peerbench_DOCS otherwise, so a smoke run such
# as DOCS=20000 keeps its own). Exits 1 when a part failed or counts differ.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=$(mkdir -p "${1:-$ROOT/build/release}" && cd "${1:-$ROOT/build/release}" && pwd)
export DOCS=${DOCS:-200000}
ADOCS=${ANALYTICS_DOCS:-$((DOCS / 2))}
export ROUNDS=${ROUNDS:-3}
if [ "$DOCS" = 200000 ]; then PB_DEFAULT=$B/peerbench; else PB_DEFAULT=$B/peerbench_$DOCS; fi
export PEERBENCH=${PEERBENCH:-$PB_DEFAULT}
T=$PEERBENCH/peer_table
mkdir -p "$T"
export PEER_ROWS=$T/rows.tsv
: >"$PEER_ROWS"

set -e
cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release -DVOSTREL_BENCH=ON >/dev/null
cmake --build "$B" -j3 --target searcher_peer_bench analytics_peer_bench graph_bench \
  report_collect_bench Pembrik_cns doc_export_bench report_render_bench >/dev/null
set +e

failed=
part() {
  local name=$1
  shift
  echo "== $name" >&2
  "$@" >"$T/$name.txt" || failed="$failed $name"
}
part search bash "$ROOT/bench/searcher_peer.sh" "$B"
part analytics /usr/bin/python3 "$ROOT/bench/analytics_rows.py" "$B/bench" \
  "$PEERBENCH/analytics_$ADOCS" "$PEERBENCH/files" "$ROUNDS" "$ADOCS" "$PEERBENCH/corpus.jsonl"
part render_export bash "$ROOT/bench/render_export.sh" "$B"

echo "Peer table: $DOCS documents for search and export, $ADOCS for analytics; $ROUNDS rounds;" \
  "$(date -u +%FT%TZ), load $(cut -d' ' -f1-3 /proc/loadavg), $(git -C "$ROOT" rev-parse --short HEAD)"
echo
echo '| work | ours | peer | ratio | counts |'
echo '|---|---|---|---|---|'
awk -F'\t' '{ printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5 }' "$PEER_ROWS"
echo
echo 'Ratio: our speed over the peer'\''s (at least 1.0 is at or ahead of it).'
differ=$(grep -c $'\tDIFFER' "$PEER_ROWS")
[ -z "$failed" ] || echo "FAILED:$failed (see $T/)"
[ "$differ" = 0 ] || echo "COUNTS DIFFER on $differ rows"
[ -z "$failed" ] && [ "$differ" = 0 ]
