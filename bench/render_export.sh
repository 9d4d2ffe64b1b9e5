#!/bin/bash
# Report rendering and the zip export of the search server, each against its
# peer measured in the same run, printed as one markdown table:
#   - report rendering (report_render_bench): the fragment blocks and groups
#     of a report in XML, JSON and HTML for 10,000 and 100,000 fragments,
#     MB of output per second (medians over the rounds), against appending
#     the same output lines, already escaped, to a buffer of the same kind:
#     both into buffers kept between rounds (as the server keeps one), and
#     both into fresh buffers reserved to the same size; and, for XML and
#     JSON, against libxml2's xmlTextWriter and RapidJSON's Writer writing
#     the same groups from the same table (the same trees, checked);
#   - document export (doc_export_bench): every document of a Zud index of
#     the shared peer corpus (texts stored) into the "_hdr/_pre/_htm.zip"
#     sets, documents per second, against Info-ZIP `zip -q` of the same
#     texts (one file per document), best of three each; the export's
#     archives are checked with `unzip -t`.
#   bench/render_export.sh [BUILD_DIR]      (default build/release)
# Data in $PEERBENCH (default BUILD_DIR/peerbench_export; DOCS documents,
# default 200,000); harness in $PEER_HARNESS (default /work/shared/bench).
# PEER_ROWS=FILE also appends every row to FILE as tab-separated fields
# (work, ours, peer, ratio, counts) for bench/peer_table.sh.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${1:-$ROOT/build/release}
PB=${PEERBENCH:-$B/peerbench_export}
H=${PEER_HARNESS:-/work/shared/bench}
DOCS=${DOCS:-200000}
PY=/usr/bin/python3

cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release -DVOSTREL_BENCH=ON >/dev/null
cmake --build "$B" -j3 --target Pembrik_cns doc_export_bench report_render_bench >/dev/null
mkdir -p "$PB"
[ -f "$PB/corpus.jsonl" ] || $PY "$H/peer_corpus.py" --out "$PB" --docs "$DOCS" >/dev/null
M=$PB/modes
[ -f "$M/lpl/list.txt" ] || $PY "$ROOT/bench/builder_modes_pre.py" "$PB/corpus.jsonl" "$M" >/dev/null
W=$PB/zud
if [ ! -f "$W/work/Iter_1/idx_descr.txt" ]; then
  rm -rf "$W"
  mkdir -p "$W/out"
  printf 'IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\nSaveDocDateLoad=FALSE\n' \
    >"$W/b.ini"
  "$B/builder/Pembrik_cns" -ini "$W/b.ini" -zud -i "$M/zud" -o "$W/out" -temp "$W/work" \
    >"$W/log" 2>&1
fi

"$B/bench/report_render_bench" 5 >"$PB/render.txt"

E=$PB/export
rm -rf "$E"
mkdir -p "$E/main"
ln -sfn "$W/work/Iter_1" "$E/main/IDX_1"
"$B/bench/doc_export_bench" "$E/main" "$E/out" - >"$E/export.jsonl"
for z in "$E"/out/*.zip; do
  unzip -tq "$z" >/dev/null || { echo "unzip -t failed: $z" >&2; exit 1; }
done
# shellcheck source=bench/lib.sh
source "$ROOT/bench/lib.sh"
zip_texts() { rm -f "$E/peer.zip" && zip -q -r -j "$E/peer.zip" "$M/txt"; }
zip_s=$(best zip_texts)

$PY - "$PB/render.txt" "$E/export.jsonl" "$zip_s" "$(ls "$M/txt" | wc -l)" <<'PY'
import json, os, re, sys
render, export, zip_s, texts = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
rows = []
print('| work | ours | peer | ratio |')
print('|---|---|---|---|')
num = r'([\d.]+) ms \(([\d.]+)-([\d.]+), ([\d.]+) MB/s\)'
side = r'ours ' + num + r', bare append ' + num + r', ratio ([\d.]+)'
line = re.compile(r'\s*(\d+) fragments (\w+)\s*:\s*([\d.]+) MB; warm: ' + side + '; fresh: ' + side)
# A real writer of the same groups, on the line after its form's.
pside = num + r', ours/peer ([\d.]+)'
pline = re.compile(r'\s+(libxml2 xmlTextWriter|RapidJSON Writer) \(([\d.]+) MB, the same tree\): warm '
                   + pside + '; fresh ' + pside)
last = None
for l in open(render):
    m = pline.match(l)
    if m and last:
        g = m.groups()
        for kind, at in (('warm buffers', 2), ('fresh buffers', 7)):
            q, qmin, qmax, qmb, ratio = g[at:at + 5]
            work = 'report rendering, %s fragments, %s (%s MB), %s' % (format(int(last[0]), ','), last[1].upper(), last[2], kind)
            ours = '%s MB/s (%s ms)' % last[3][kind]
            peer = '%s %s MB/s (%s ms, %s-%s; %s MB)' % (g[0], qmb, q, qmin, qmax, g[1])
            print('| %s | %s | %s | %s |' % (work, ours, peer, ratio))
            rows.append((work, ours, peer, ratio, 'the same tree'))
        continue
    m = line.match(l)
    if not m:
        continue
    # Both sides write into buffers of the same kind: kept between rounds
    # (as the server keeps one a connection), or fresh and reserved to the
    # same size; the peer appends the finished output lines.
    g = m.groups()
    n, form, mb = g[0], g[1], g[2]
    last = (n, form, mb, {'warm buffers': (g[6], g[3]), 'fresh buffers': (g[15], g[12])})
    for kind, at in (('warm buffers', 3), ('fresh buffers', 12)):
        o, omin, omax, omb, b, bmin, bmax, bmb, ratio = g[at:at + 9]
        work = 'report rendering, %s fragments, %s (%s MB), %s' % (format(int(n), ','), form.upper(), mb, kind)
        ours = '%s MB/s (%s ms, %s-%s)' % (omb, o, omin, omax)
        peer = 'bare append %s MB/s (%s ms, %s-%s)' % (bmb, b, bmin, bmax)
        print('| %s | %s | %s | %s |' % (work, ours, peer, ratio))
        rows.append((work, ours, peer, ratio, 'identical bytes'))
ex = [json.loads(l) for l in open(export) if l.strip()][0]
print('| document export, %s documents | %s docs/s (%.2f s) | `zip -q` %s docs/s (%.2f s) | %.2f |'
      % (format(ex['docs'], ','), format(round(ex['docs'] / ex['seconds']), ','), ex['seconds'],
         format(round(texts / zip_s), ','), zip_s, zip_s / ex['seconds']))
rows.append(('document export, %s documents' % format(ex['docs'], ','),
             '%s docs/s' % format(round(ex['docs'] / ex['seconds']), ','),
             '`zip -q` %s docs/s' % format(round(texts / zip_s), ','), '%.2f' % (zip_s / ex['seconds']),
             'identical (%s of %s documents), `unzip -t` ok' % (format(ex['docs'], ','), format(texts, ','))
             if ex['docs'] == texts
             else 'DIFFER (%d of %d documents)' % (ex['docs'], texts)))
if os.environ.get('PEER_ROWS'):
    with open(os.environ['PEER_ROWS'], 'a') as f:
        for r in rows:
            f.write('\t'.join(r) + '\n')
PY
