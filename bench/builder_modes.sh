#!/bin/bash
# The index builder's bulk and Zud modes and the search server's zip export
# on the shared peer corpus (builder_modes_pre.py turns it into LPL files,
# Zud archives and plain texts with the peers' tokenisation), each against
# its peer measured in the same run:
#   - bulk mode (Pembrik_cns -bulklist) against Sphinx's xmlpipe2 indexing of
#     the same documents (the shared harness), docs/s; the bulk index's
#     counts on every query set checked against Xapian's exact counts;
#   - Zud mode (Pembrik_cns -zud, texts stored) against `unzip -p | wc -c` of
#     the same archives, MB of archive text per second (whole build and its
#     first pass);
#   - the zip export of every document of the Zud index against Info-ZIP
#     `zip -q` of the same texts, docs/s; ExportFeatsOrderByIdFast of the
#     word forms against `cat` of "idx_feat_docs.dat", MB/s of that file.
#   bench/builder_modes.sh [BUILD_DIR]      (default build/release)
# Data in $PEERBENCH (default BUILD_DIR/peerbench; DOCS documents, default
# 200,000); harness in $PEER_HARNESS (default /work/shared/bench).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${1:-$ROOT/build/release}
PB=${PEERBENCH:-$B/peerbench}
H=${PEER_HARNESS:-/work/shared/bench}
DOCS=${DOCS:-200000}
SETS=term,and2_rare_freq,and2_freq_freq,and3,or3,phrase2,near8,and_not
PY=/usr/bin/python3

cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release -DVOSTREL_BENCH=ON >/dev/null
cmake --build "$B" -j2 --target Pembrik_cns searcher_peer_bench doc_export_bench >/dev/null
mkdir -p "$PB/results"
if [ ! -f "$PB/queries/and_not.txt" ]; then
  $PY "$H/peer_corpus.py" --out "$PB" --docs "$DOCS"
  $PY "$H/peer_queries.py" --out "$PB"
fi
# Xapian's exact counts once; Sphinx indexes in this run.
[ -f "$PB/queries/and_not.counts" ] || PEERBENCH=$PB bash "$H/peer_xapian.sh" all >/dev/null
PEERBENCH=$PB bash "$H/peer_sphinx.sh" index >/dev/null
M=$PB/modes
[ -f "$M/lpl/list.txt" ] || $PY "$ROOT/bench/builder_modes_pre.py" "$PB/corpus.jsonl" "$M"

# One build: $1 name, the rest Pembrik_cns's mode options.
build() {
  local W=$PB/modes_$1
  shift
  rm -rf "$W"
  mkdir -p "$W/out"
  printf 'IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\nSaveDocDateLoad=FALSE\n' \
    >"$W/b.ini"
  sync
  /usr/bin/time -f '%e %M' -o "$W/time" "$B/builder/Pembrik_cns" -ini "$W/b.ini" "$@" \
    -o "$W/out" -temp "$W/work" >"$W/log" 2>&1
  "$B/bench/searcher_peer_bench" "$W/work/Iter_1" "$PB/queries" "$SETS" >"$W/query.jsonl"
}
build bulk -bulklist -i "$M/lpl/list.txt"
build zud -zud -i "$M/zud"

# The peers of the Zud pass and of the export, best of three.
# shellcheck source=bench/lib.sh
source "$ROOT/bench/lib.sh"
unzip_all() { for z in "$M"/zud/*.zip; do unzip -p "$z"; done | wc -c; }
unzip_bytes=$(unzip_all)
unzip_s=$(best unzip_all)
E=$PB/modes_export
rm -rf "$E"
mkdir -p "$E/main"
ln -sfn "$PB/modes_zud/work/Iter_1" "$E/main/IDX_1"
"$B/bench/doc_export_bench" "$E/main" "$E/out" >"$E/export.jsonl"
zip_texts() { rm -f "$E/peer.zip" && zip -q -r -j "$E/peer.zip" "$M/txt"; }
zip_s=$(best zip_texts)
FEAT_DOCS=$PB/modes_zud/work/Iter_1/idx_feat_docs.dat
cat_feats() { cat "$FEAT_DOCS" | wc -c; }
cat_s=$(best cat_feats)

$PY - "$PB" "$unzip_bytes" "$unzip_s" "$zip_s" "$(stat -c %s "$FEAT_DOCS")" "$cat_s" <<'PY'
import json, os, re, sys
pb = sys.argv[1]
unzip_bytes, unzip_s, zip_s = int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
feat_bytes, cat_s = int(sys.argv[5]), float(sys.argv[6])
docs = sum(1 for _ in open(pb + '/corpus.jsonl'))
mb = json.load(open(pb + '/corpus.meta.json'))['text_bytes'] / 1e6


def run(name):
    w = '%s/modes_%s' % (pb, name)
    secs = float(open(w + '/time').read().split()[0])
    rss = int(open(w + '/time').read().split()[1]) / 1024
    # The step log's first pass: the seconds between its start and end lines.
    first = None
    stamps = [(l, re.match(r'<(\d+):(\d+):(\d+)\.(\d+)>', l)) for l in open(w + '/log', errors='replace')]
    t = [(l, int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3]) + int(m[4]) / 1000) for l, m in stamps if m]
    beg = [s for l, s in t if 'Run processing file list' in l]
    end = [s for l, s in t if 'end of firstproc' in l]
    if beg and end:
        first = end[0] - beg[0]
    agree = {}
    for l in open(w + '/query.jsonl'):
        r = json.loads(l) if l.strip() else {}
        if 'set' in r:
            agree[r['set']] = r['counts_agree_with_xapian']
    return secs, rss, first, agree


print('%d documents, %.1f MB of text' % (docs, mb))
sph = json.load(open(pb + '/results/sphinx_index.json'))
sph_s = sph.get('seconds') or docs / sph['docs_per_s']
bulk_s, bulk_rss, bulk_first, bulk_agree = run('bulk')
print('bulk mode: %.1f s (%.0f docs/s, first pass %s s), peak RSS %.0f MB; Sphinx xmlpipe2 %.1f s '
      '(%.0f docs/s), %.0f MB; bulk / Sphinx time %.2f' % (
          bulk_s, docs / bulk_s, '%.1f' % bulk_first if bulk_first is not None else '?', bulk_rss,
          sph_s, docs / sph_s, sph.get('peak_rss_mb', 0), bulk_s / sph_s))
print('bulk counts agree with Xapian: ' + ', '.join('%s %.3f' % kv for kv in bulk_agree.items()))
zud_s, zud_rss, zud_first, zud_agree = run('zud')
umb = unzip_bytes / 1e6
print('Zud mode: %.1f MB of archive text: build %.1f s (%.1f MB/s), first pass %s s (%s MB/s); '
      'unzip -p | wc -c %.2f s (%.0f MB/s); first pass / unzip %s' % (
          umb, zud_s, umb / zud_s, '%.1f' % zud_first if zud_first else '?',
          '%.1f' % (umb / zud_first) if zud_first else '?', unzip_s, umb / unzip_s,
          '%.1f' % (zud_first / unzip_s) if zud_first else '?'))
print('Zud counts agree with Xapian: ' + ', '.join('%s %.3f' % kv for kv in zud_agree.items()))
steps = {r['step']: r for r in (json.loads(l) for l in open(pb + '/modes_export/export.jsonl') if l.strip())}
ex = steps['export']
print('export: %d documents in %.2f s (%.0f docs/s); zip -q of the same texts %.2f s (%.0f docs/s); '
      'export / zip time %.2f' % (ex['docs'], ex['seconds'], ex['docs'] / ex['seconds'], zip_s,
                                  docs / zip_s, ex['seconds'] / zip_s))
fmb = feat_bytes / 1e6
for k in ('feats_dump', 'feats_list'):
    r = steps[k]
    print('%s: %d lines, %.1f MB out, %.2f s, %.1f MB/s of idx_feat_docs.dat (%.1f MB); cat %.3f s '
          '(%.0f MB/s); ratio %.1f' % (k, r['lines'], r['bytes'] / 1e6, r['seconds'], fmb / r['seconds'],
                                       fmb, cat_s, fmb / cat_s, r['seconds'] / cat_s))
PY
