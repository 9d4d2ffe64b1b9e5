#!/bin/bash
# The index builder's main road (list mode over pre-index archives) and the
# index union against Sphinx 2.2 in one run, best of RUNS each:
#   - Sphinx `indexer` over the corpus and `Pembrik_cns` over the same
#     documents as pre-index archives: wall seconds and peak RSS, their
#     ratios, and the share of each builder stage (from its log's stamps);
#   - the two halves of the corpus indexed apart, then merged: `Ulvenar`
#     against `indexer --merge` (wall seconds and peak RSS of the merge only).
#   bench/builder_road.sh [BUILD_DIR]      (default build/release)
# DOCS documents (default 20,000) in $PEERBENCH (default BUILD_DIR/roadbench),
# PER_ARCHIVE a pre-index archive (default 200); the builder's settings file
# gets the lines of $BUILDER_INI too (say "SortBuff=67108864"). RUNS
# (default 3). $PEMBRIK / $ULVENAR name other binaries to measure (an older
# build, say). UNION_ONLY=1 times only the union side (the halves are built
# once and kept; the whole-corpus builds are left out); ULVENAR_BASE names a
# second union binary (the build before a change) timed in the same runs, in
# turns with the other, its output compared byte for byte with the other's.
# For the 200,000-document peer corpus:
#   DOCS=200000 PER_ARCHIVE=2000 PEERBENCH=/tmp/peerbench bench/builder_road.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${1:-$ROOT/build/release}
PB=${PEERBENCH:-$B/roadbench}
H=${PEER_HARNESS:-/work/shared/bench}
DOCS=${DOCS:-20000}
PER=${PER_ARCHIVE:-200}
RUNS=${RUNS:-3}
PY=/usr/bin/python3

if [ -z "${PEMBRIK:-}" ] || [ -z "${ULVENAR:-}" ]; then
  cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release -DVOSTREL_BENCH=ON >/dev/null
  cmake --build "$B" -j3 --target Pembrik_cns Ulvenar >/dev/null
fi
PEMBRIK=${PEMBRIK:-$B/builder/Pembrik_cns}
ULVENAR=${ULVENAR:-$B/builder/Ulvenar}
for p in sphinxsearch time; do dpkg -s $p >/dev/null 2>&1 || apt-get install -y $p >/dev/null; done
mkdir -p "$PB/results"
[ -f "$PB/corpus.jsonl" ] || $PY "$H/peer_corpus.py" --out "$PB" --docs "$DOCS" >/dev/null
IN=$PB/pre_$PER
[ -f "$IN/list.txt" ] || PER_ARCHIVE=$PER $PY "$ROOT/bench/builder_peer_pre.py" "$PB/corpus.jsonl" "$IN"
HALF=$((DOCS / 2))
head -n $HALF "$IN/list.txt" >"$PB/half1.txt"
tail -n +$((HALF + 1)) "$IN/list.txt" >"$PB/half2.txt"

# Sphinx: the whole corpus and its two halves, ids as the builder's list
# gives them; the settings of the shared harness (peer_sphinx.sh).
S=$PB/sphinx_road
mkdir -p "$S"
if [ ! -f "$S/all.xml" ]; then
  $PY - "$PB/corpus.jsonl" "$S" "$HALF" <<'PY'
import json, re, sys
from xml.sax.saxutils import escape
corpus, out, half = sys.argv[1], sys.argv[2], int(sys.argv[3])
ctrl = re.compile(r'[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]')
files = {n: open('%s/%s.xml' % (out, n), 'w', encoding='utf-8') for n in ('all', 'half1', 'half2')}
head = ('<?xml version="1.0" encoding="utf-8"?>\n<sphinx:docset>\n<sphinx:schema>\n'
        '<sphinx:field name="text"/>\n</sphinx:schema>\n')
for f in files.values():
    f.write(head)
for n, line in enumerate(open(corpus, encoding='utf-8'), 1):
    doc = json.loads(line)
    rec = '<sphinx:document id="%d"><text>%s</text></sphinx:document>\n' % (
        doc['id'], escape(ctrl.sub(' ', doc['text'])))
    files['all'].write(rec)
    files['half1' if n <= half else 'half2'].write(rec)
for f in files.values():
    f.write('</sphinx:docset>\n')
    f.close()
PY
fi
{
  for n in all half1 half2; do
    cat <<EOF
source $n
{
  type            = xmlpipe2
  xmlpipe_command = cat $S/$n.xml
}
index $n
{
  source            = $n
  path              = $S/data/$n
  docinfo           = extern
  dict              = keywords
  morphology        = none
  min_word_len      = 1
  index_exact_words = 0
  html_strip        = 0
  charset_table     = 0..9, A..Z->a..z, a..z, U+0410..U+042F->U+0430..U+044F, U+0430..U+044F, U+0401->U+0451, U+0451
}
EOF
  done
  printf 'indexer\n{\n  mem_limit = 256M\n}\n'
} >"$S/sphinx.conf"

T=/usr/bin/time
ini() {
  printf 'IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\nSaveDocDateLoad=FALSE\n' >"$1"
  [ -z "${BUILDER_INI:-}" ] || printf '%s\n' "$BUILDER_INI" >>"$1"
}
build() {  # list work_dir time_file [feature-id folder]
  rm -rf "$2"
  mkdir -p "$2/out"
  ini "$2/b.ini"
  [ -z "${4:-}" ] || echo "FEAT_SYNC_PATH=$4" >>"$2/b.ini"
  $T -f '%e %M' -o "$3" "$PEMBRIK" -ini "$2/b.ini" -i "$1" -o "$2/out" -temp "$2/work" >"$2/log" 2>&1
}
cat "$S"/*.xml "$IN"/*.zip >/dev/null  # page cache for both
for r in $(seq 1 "$RUNS"); do
  if [ -z "${UNION_ONLY:-}" ]; then
    rm -rf "$S/data"
    mkdir -p "$S/data"
    $T -f '%e %M' -o "$PB/results/sphinx_all.$r" indexer --config "$S/sphinx.conf" all >/dev/null 2>&1
    build "$IN/list.txt" "$PB/road_all" "$PB/results/pembrik_all.$r"
    cp "$PB/road_all/log" "$PB/results/pembrik_all.log.$r"
  fi
  [ -f "$S/data/half1.sph" ] && [ -n "${UNION_ONLY:-}" ] || {
    mkdir -p "$S/data"
    indexer --config "$S/sphinx.conf" half1 half2 >/dev/null 2>&1
  }
  $T -f '%e %M' -o "$PB/results/sphinx_merge.$r" indexer --config "$S/sphinx.conf" --merge half1 half2 \
    >/dev/null 2>&1
  # The halves share one feature-id folder, as the union requires.
  if [ "$r" = 1 ] && { [ -z "${UNION_ONLY:-}" ] || [ ! -f "$PB/road_half2/work/Iter_1/idx_descr.txt" ]; }; then
    rm -rf "$PB/road_sync"
    mkdir -p "$PB/road_sync"
    for h in half1 half2; do build "$PB/$h.txt" "$PB/road_$h" /dev/null "$PB/road_sync"; done
  fi
  rm -rf "$PB/union_out"
  $T -f '%e %M' -o "$PB/results/ulvenar.$r" "$ULVENAR" -i "$PB/road_half1/work/Iter_1" \
    -i "$PB/road_half2/work/Iter_1" -o "$PB/union_out" >"$PB/results/ulvenar.log.$r" 2>&1
  if [ -n "${ULVENAR_BASE:-}" ]; then
    rm -rf "$PB/union_base"
    $T -f '%e %M' -o "$PB/results/ulvenar_base.$r" "$ULVENAR_BASE" -i "$PB/road_half1/work/Iter_1" \
      -i "$PB/road_half2/work/Iter_1" -o "$PB/union_base" >"$PB/results/ulvenar_base.log.$r" 2>&1
    for f in "$PB/union_out"/*; do
      b=$(basename "$f")
      [ "$b" = idx_descr.txt ] || cmp -s "$f" "$PB/union_base/$b" || {
        echo "union output differs from the base build's: $b" >&2
        exit 1
      }
    done
  fi
done

$PY - "$PB/results" "$RUNS" "$DOCS" "${UNION_ONLY:-}" "${ULVENAR_BASE:-}" <<'PY'
import re, sys
from datetime import datetime
res, runs, docs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
union_only, base = sys.argv[4] != '', sys.argv[5] != ''


def best(name):
    vals = []
    for r in range(1, runs + 1):
        s, kb = open('%s/%s.%d' % (res, name, r)).read().split()[-2:]
        vals.append((float(s), int(kb) / 1024, r))
    return min(vals)


def shares(log):
    lines = [l for l in open(log, encoding='cp866', errors='replace') if l.startswith('<')]
    stamp = lambda l: datetime.strptime(l[1:13], '%H:%M:%S.%f')
    marks = [('first pass', stamp(lines[0]))]
    for l in lines:
        if 'end of firstproc' in l:
            marks.append(('synchronise, sort names and documents', stamp(l)))
        elif 'слово-документ-позиция' in l and '1/2' in l:
            marks.append(('postings: sort runs', stamp(l)))
        elif 'слово-документ-позиция' in l and '2/2' in l:
            marks.append(('postings: merge', stamp(l)))
        elif 'документ-слово-позиция' in l and '1/2' in l:
            marks.append(('document lists', stamp(l)))
        elif 'Delete temp files' in l:
            marks.append(('end', stamp(l)))
    # The document lists are written beside the postings merge (they start
    # as it does): one stage.
    names = [m[0] for m in marks]
    if 'postings: merge' in names and 'document lists' in names:
        i = names.index('postings: merge')
        if names[i + 1] == 'document lists' and (marks[i + 1][1] - marks[i][1]).total_seconds() < 0.05:
            marks[i:i + 2] = [('postings merge beside document lists', marks[i][1])]
    total = (marks[-1][1] - marks[0][1]).total_seconds()
    return [(marks[i][0], (marks[i + 1][1] - marks[i][1]).total_seconds(), total)
            for i in range(len(marks) - 1)]


mrg, uni = best('sphinx_merge'), best('ulvenar')
print('%d documents, best of %d' % (docs, runs))
print('%-34s %8s %10s %9s %9s' % ('', 'wall s', 'peak MB', 'wall/Sph', 'RSS/Sph'))
if not union_only:
    sph, pem = best('sphinx_all'), best('pembrik_all')
    print('%-34s %8.2f %10.0f' % ('Sphinx indexer', sph[0], sph[1]))
    print('%-34s %8.2f %10.0f %9.2f %9.2f' % ('Pembrik_cns (pre-index list)', pem[0], pem[1],
                                              pem[0] / sph[0], pem[1] / sph[1]))
print('%-34s %8.2f %10.0f' % ('Sphinx indexer --merge (2 halves)', mrg[0], mrg[1]))
print('%-34s %8.2f %10.0f %9.2f %9.2f' % ('Ulvenar (2 halves)', uni[0], uni[1], uni[0] / mrg[0], uni[1] / mrg[1]))
if base:
    ub = best('ulvenar_base')
    print('%-34s %8.2f %10.0f %9.2f %9.2f' % ('Ulvenar, base build (2 halves)', ub[0], ub[1], ub[0] / mrg[0],
                                              ub[1] / mrg[1]))
if union_only:
    sys.exit(0)
print('builder stages (run %d):' % pem[2])
for name, secs, total in shares('%s/pembrik_all.log.%d' % (res, pem[2])):
    print('  %-38s %6.2f s %5.1f%%' % (name, secs, 100 * secs / total))
PY
