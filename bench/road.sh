#!/bin/bash
# The whole indexing road against Sphinx's indexer, side by side in one run:
# raw document archives ("NNNhtm.zip", 200 documents each) analysed by one
# Tolvask copy per processor (morphology and pre-index texts), then the index
# builder Pembrik_cns over the pre-index archives (list mode) into a
# searchable folder; Sphinx 2.2 `indexer` over the same documents, with no
# morphology (the shared harness) and with its Russian stemmer (`stem_ru`,
# the nearest to our lemmas). Best of RUNS (3) passes each; prints every
# stage's wall seconds and peak memory, its share of the road, the road's
# ratio to Sphinx, and the CPU seconds of all the Tolvask copies.
#   bench/road.sh [BUILD_DIR]      (default build/release)
# Data in $PEERBENCH (default BUILD_DIR/orderbench, shared with
# builder_order.sh: DOCS documents, default 20,000 of the shared peer
# corpus); harness in $PEER_HARNESS (default /work/shared/bench); COPIES
# Tolvask copies (default the processors); dictionaries in VOSTREL_DICTS
# (default build/dicts, as the other benchmarks; a folder without
# ".complete" stops the run, since Tolvask goes on without its
# dictionaries). BEFORE names a second Release build folder
# (an older version, built already) whose road runs in the same passes. The
# road also runs with SaveOnlyPreFile=TRUE ("ours_pre"): the pre-index
# archives only, all the builder reads, without the PLM archives.
# LIBRARIES=1 adds the road of scripts/lib.sh with every language library
# ("full": documents/s, MB/s and peak memory beside Sphinx and the
# morphology road) and one pass per library beside the morphology, whose
# extra CPU seconds are that library's share.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=$(realpath -m "${1:-$ROOT/build/release}")
PB=${PEERBENCH:-$B/orderbench}
H=${PEER_HARNESS:-/work/shared/bench}
DOCS=${DOCS:-20000}
PER=${PER_ARCHIVE:-200}
RUNS=${RUNS:-3}
COPIES=${COPIES:-$(nproc)}
DICTS=$(realpath -m "${VOSTREL_DICTS:-$ROOT/build/dicts}")
PY=/usr/bin/python3
# shellcheck source=scripts/lib.sh
source "$ROOT/scripts/lib.sh"
[ -f "$DICTS/.complete" ] ||
  { echo "no finished dictionaries in $DICTS (scripts/demo.sh builds them)" >&2; exit 1; }

cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$B" -j3 --target Tolvask Pelgor Pembrik_cns Lurmex libquorvy quorvy_vocs Trivane Qav \
  Orvenmail shingle shingle_tool Stelvin Stelvin_vocs Halvern Quentor Ostrane >/dev/null
mkdir -p "$PB/results"
[ -f "$PB/corpus.jsonl" ] || $PY "$H/peer_corpus.py" --out "$PB" --docs "$DOCS" >/dev/null

# The raw archives: every document as a small page in Windows-1251, its
# member named after its id (written once).
RAW=$PB/raw_$PER
$PY "$ROOT/bench/raw_archives.py" "$PB/corpus.jsonl" "$RAW" "$PER"

# Sphinx: the shared harness (no morphology), then the same source with the
# Russian stemmer.
sphinx_runs() {
  PEERBENCH=$PB bash "$H/peer_sphinx.sh" index >/dev/null
  $PY -c "import json,sys; d=json.load(open(sys.argv[1])); print(d.get('seconds') or $DOCS / d['docs_per_s'], d.get('peak_rss_mb', 0))" \
    "$PB/results/sphinx_index.json" >>"$PB/road/sphinx_none"
  local S=$PB/sphinx
  sed -e 's/morphology *= none/morphology = stem_ru/' -e "s|$S/data/corpus|$S/data_ru/corpus|" \
    "$S/sphinx.conf" >"$S/sphinx_ru.conf"
  rm -rf "$S/data_ru" && mkdir -p "$S/data_ru"
  /usr/bin/time -f '%e %M' -o "$PB/road/t" indexer --config "$S/sphinx_ru.conf" corpus >/dev/null 2>&1
  awk '{print $1, $2 / 1024}' "$PB/road/t" >>"$PB/road/sphinx_ru"
}

# One pass of the road of build folder BUILD, results under LABEL, in a fresh
# folder: COPIES Tolvask copies over the raw archives (wall of the slowest;
# memory the sum of the copies' peaks, as they run at once), the list in id
# order (archive by archive), the builder.
# MODE (morph) chooses the pipeline's libraries: "morph" the morphology alone,
# "full" the road of scripts/lib.sh with every library (and the road's
# builder settings), "only:KEYS" the morphology and the road's settings lines
# whose keys match the extended regular expression KEYS (one library's
# share of the time).
road_run() {
  local build=$1 label=$2 extra=${3:-} mode=${4:-morph}
  local W=$PB/road/run_$label
  rm -rf "$W"
  mkdir -p "$W/t" "$W/out"
  cp -r "$RAW" "$W/in"
  rm -f "$W/in/done"
  (cd "$ROOT" && tolvask_copy "$(realpath --relative-to="$ROOT" "$build")" \
    "$(realpath --relative-to="$ROOT" "$DICTS")" "$W" "${mode%%:*}")
  if [[ $mode == only:* ]]; then
    printf '%s\n' "$TOLVASK_ROAD_SETTINGS" |
      grep -E "^(FindFilesInSubdir|PLMCreate|PRECreate|TitleHDRTag|DateHDRTag|Morph|${mode#only:})" \
        >"$W/Tolvask.ini"
  fi
  [ -z "$extra" ] || echo "$extra" >>"$W/Tolvask.ini"
  sync
  local t0 t1 i
  t0=$(date +%s.%N)
  for ((i = 0; i < COPIES; i++)); do
    /usr/bin/time -f '%e %M %U %S' -o "$W/t/$i" "$W/Tolvask" "$W/in" >"$W/t/log$i" 2>&1 &
  done
  wait
  t1=$(date +%s.%N)
  local pre
  pre=$(find "$W/in" -name '*pre.zip' | wc -l)
  [ "$pre" -eq "$(find "$W/in" -name '*htm.zip' | wc -l)" ] ||
    { echo "Tolvask left archives without pre-index: $pre" >&2; tail "$W/t/log0" >&2; exit 1; }
  echo "$t0 $t1 $(cat "$W"/t/[0-9]* | awk '{s += $2; c += $3 + $4} END {print s / 1024, c}')" |
    awk '{print $2 - $1, $3, $4}' >>"$PB/road/tolvask_$label"
  find "$W/in" -name '*pre.zip' | LC_ALL=C sort | while read -r z; do
    unzip -Z1 "$z" | awk -v z="$z" '{id = $0; sub(/\.pre$/, "", id); print id "\t" z "/" $0}'
  done | sort -n >"$W/list.txt"
  [ "$(wc -l <"$W/list.txt")" -eq "$DOCS" ] ||
    { echo "the list has $(wc -l <"$W/list.txt") documents, not $DOCS" >&2; exit 1; }
  if [[ $mode == morph ]]; then
    printf 'IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\nSaveDocDateLoad=FALSE\n' \
      >"$W/b.ini"
  else
    builder_settings >"$W/b.ini"
  fi
  sync
  /usr/bin/time -f '%e %M' -o "$W/bt" "$build/builder/Pembrik_cns" -ini "$W/b.ini" -i "$W/list.txt" \
    -o "$W/out" -temp "$W/work" >"$W/blog" 2>&1 || { tail "$W/blog" >&2; exit 1; }
  awk '{print $1, $2 / 1024}' "$W/bt" >>"$PB/road/builder_$label"
}

rm -rf "$PB/road"
mkdir -p "$PB/road"
for ((r = 0; r < RUNS; r++)); do
  sphinx_runs
  road_run "$B" ours
  # The builder needs only the pre-index archives: without the PLM archive.
  road_run "$B" ours_pre SaveOnlyPreFile=TRUE
  if [ -n "${BEFORE:-}" ]; then road_run "$(realpath "$BEFORE")" before; fi
  if [ -n "${LIBRARIES:-}" ]; then
    # The road with every library, and each library alone beside the
    # morphology (the fact extraction reads the thematic result: with it).
    road_run "$B" full "" full
    road_run "$B" lib_lemmas "" 'only:LMCreate|Lurmex'
    road_run "$B" lib_thematic "" 'only:CIFCreate|Quorvy'
    road_run "$B" lib_facts "" \
      'only:CIFCreate|Quorvy|QAV|(FIO|ORG|DSP|PSS|SUBGEO|GEO|DATE|SMT|FCT|ANL|RFR|CNT|SGN)Create'
    road_run "$B" lib_shingles "" 'only:SHLCreate|Shingles'
    road_run "$B" lib_style "" 'only:MSTCreate|Stelvin'
  fi
done

$PY - "$PB/road" "$DOCS" "$COPIES" <<'PY'
import os, re, sys, zipfile, zlib
d, docs, copies = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])


def best(name):
    rows = [tuple(map(float, l.split())) for l in open('%s/%s' % (d, name)) if l.strip()]
    return min(rows)  # the fastest pass, with its memory


none, ru = best('sphinx_none'), best('sphinx_ru')
runs = len(open(d + '/sphinx_ru').readlines())
print('%d documents, %d Tolvask copies, best of %d' % (docs, copies, runs))
print('%-42s %8s %10s %7s %10s' % ('stage', 'wall s', 'peak MB', 'share', '/ stem_ru'))
for label in ('before', 'ours', 'ours_pre', 'full'):
    if not os.path.exists('%s/builder_%s' % (d, label)):
        continue
    tol, bld = best('tolvask_' + label)[:2], best('builder_' + label)
    road = tol[0] + bld[0]
    what = 'every library' if label == 'full' else 'morphology'
    for name, (s, mb), share in (('Tolvask (%s + pre-index)' % what, tol, tol[0] / road),
                                 ('Pembrik_cns (list mode)', bld, bld[0] / road),
                                 ('whole road', (road, max(tol[1], bld[1])), 1.0)):
        print('%-42s %8.1f %10.0f %6.0f%% %10.2f' % (label + ': ' + name, s, mb, 100 * share,
                                                    s / ru[0]))
if os.path.exists(d + '/builder_full'):
    size = sum(os.path.getsize(os.path.join(d, 'run_full', 'in', f))
               for f in os.listdir(os.path.join(d, 'run_full', 'in')) if f.endswith('htm.zip'))
    raw = sum(i.file_size for f in os.listdir(os.path.join(d, 'run_full', 'in'))
              if f.endswith('htm.zip')
              for i in zipfile.ZipFile(os.path.join(d, 'run_full', 'in', f)).infolist())
    print('\n%d documents, %.1f MB of text (%.1f MB of archives)' % (docs, raw / 1e6, size / 1e6))
    print('%-34s %10s %8s %10s' % ('road (Tolvask + Pembrik_cns)', 'docs/s', 'MB/s', 'peak MB'))
    rows = [('Sphinx indexer, no morphology', none[0], none[1]),
            ('Sphinx indexer, stem_ru', ru[0], ru[1])]
    for label, name in (('ours', 'morphology only'), ('full', 'every library')):
        tol, bld = best('tolvask_' + label)[:2], best('builder_' + label)
        rows.append((name, tol[0] + bld[0], max(tol[1], bld[1])))
    for name, s, mb in rows:
        print('%-34s %10.0f %8.2f %10.0f' % (name, docs / s, raw / 1e6 / s, mb))
    morph = best('tolvask_ours')
    full = best('tolvask_full')
    print('\nTolvask CPU seconds (all copies), and each library alone beside the morphology:')
    print('%-34s %10s %8s' % ('', 'CPU s', 'share'))
    extra = full[2] - morph[2]
    print('%-34s %10.1f %7.0f%%' % ('morphology + pre-index', morph[2], 100 * morph[2] / full[2]))
    thematic = None
    for lib, name in (('lemmas', 'lemma converter'), ('thematic', 'thematic analysis'),
                      ('facts', 'fact extraction'), ('shingles', 'shingles'),
                      ('style', 'text style')):
        if not os.path.exists('%s/tolvask_lib_%s' % (d, lib)):
            continue
        cpu = best('tolvask_lib_' + lib)[2] - morph[2]
        if lib == 'thematic':
            thematic = cpu
        elif lib == 'facts' and thematic is not None:
            cpu -= thematic  # its runs had the thematic analysis too
        print('%-34s %10.1f %7.0f%%' % ('+ ' + name, cpu, 100 * cpu / full[2]))
    print('%-34s %10.1f %7.0f%%' % ('whole Tolvask, every library', full[2], 100.0))


def varint(b, p):
    v = shift = 0
    while True:
        c = b[p]
        p += 1
        v |= (c & 0x7f) << shift
        shift += 7
        if c < 0x80:
            return v, p


def signed(v):
    return v - (1 << 64) if v >= 1 << 63 else v


def documents(root, data_name):
    # Every document's page record and its data (the stored items, then each
    # zone's sentence block) as the readers see them: zlib blocks inflated,
    # since the deflated bytes of a stored text may come from another
    # deflater (the archive's own) and so move the offsets and lengths.
    b, data, out = open(root + '/idx_docs.dat', 'rb').read(), open(root + '/' + data_name,
                                                                    'rb').read(), []
    zones, p = int.from_bytes(b[4:8], 'little'), 8
    while p < len(b):
        count, p = varint(b, p)
        stored, p = varint(b, p)
        plain, p = varint(b, p)
        body = b[p:p + stored]
        p += stored
        if stored < plain:
            body = zlib.decompress(body)
        q = varint(body, 0)[1]
        running, q = varint(body, q)
        doc_id = None
        for k in range(count):
            v, q = varint(body, q)
            doc_id = v if k == 0 else doc_id + signed(v)
            v, q = varint(body, q)
            running += signed(v)
            pos = running
            length, q = varint(body, q)
            zl = []
            for _ in range(zones):
                cnt, q = varint(body, q)
                sents, q = varint(body, q)
                z = [cnt, sents]
                if sents >= 1:
                    ln, q = varint(body, q)
                    v, q = varint(body, q)
                    running += signed(v)
                    z += [ln, data[running:running + ln]]
                zl.append(tuple(z))
            rec, r, items = data[pos:pos + length], 0, []
            while r < len(rec) and rec[r] != 0:
                kind = rec[r]
                zone, r = varint(rec, r + 1)
                plain_len, r = varint(rec, r)
                n, r = varint(rec, r)
                item = rec[r:r + n]
                r += n
                if n != plain_len:
                    item = zlib.decompress(item)
                shift = None
                if kind == 1 and zone > 0:
                    shift, r = varint(rec, r)
                items.append((kind, zone, plain_len, item, shift))
            out.append((doc_id, tuple(zl), tuple(items)))
    return out


def folder(label):
    # The index folder of the last pass, the description's creation stamp
    # aside, the document records by their contents.
    root, out = '%s/run_%s/work/Iter_1' % (d, label), {}
    data_name = 'idx_docs_str.dat' if os.path.exists(root + '/idx_docs_str.dat') else \
        'idx_docs_data.dat'
    for f in sorted(os.listdir(root)):
        if f in ('idx_docs.dat', data_name):
            continue
        b = open(os.path.join(root, f), 'rb').read()
        if f == 'idx_descr.txt':  # the stamp, and the data file's size
            b = re.sub(rb'\nTEXT_FIELD_SHIFT_SIZE=\d+', b'', b[b.index(b'\n', 20):])
        out[f] = b
    out['documents'] = documents(root, data_name)
    return out


def archives(label, suffix):
    # Every entry of the archives as a reader sees it: name, order, date,
    # method, flags, attributes, CRC, size and contents; the deflated bytes
    # may come from another deflater. Also the archives' total file size.
    root, out, size = '%s/run_%s/in' % (d, label), {}, 0
    for f in sorted(os.listdir(root)):
        if f.endswith(suffix):
            path = os.path.join(root, f)
            size += os.path.getsize(path)
            with zipfile.ZipFile(path) as z:
                out[f] = [(i.filename, i.date_time, i.compress_type, i.flag_bits, i.external_attr,
                           i.CRC, i.file_size, z.read(i)) for i in z.infolist()]
    return out, size


labels = [l for l in ('before', 'ours', 'ours_pre') if os.path.isdir('%s/run_%s' % (d, l))]
for l in labels[1:]:
    suffixes = ('pre.zip',) if l == 'ours_pre' else ('pre.zip', 'plm.zip', 'hdr.zip')
    for x in suffixes:
        (a, sa), (b, sb) = archives(l, x), archives(labels[0], x)
        print('%s against %s: same "%s" entries (names, dates, CRCs, sizes, contents) %s; '
              'files %.1f MB against %.1f MB' % (l, labels[0], x, a == b, sa / 1e6, sb / 1e6))
    print('%s against %s: same index folder %s' % (l, labels[0],
                                                   folder(l) == folder(labels[0])))
# CPU seconds of all the copies together: steadier than the wall on a shared
# machine, and what one copy per processor is bound by.
for label in ('before', 'ours', 'ours_pre'):
    if os.path.exists('%s/tolvask_%s' % (d, label)):
        cpu = [float(l.split()[2]) for l in open('%s/tolvask_%s' % (d, label)) if l.strip()]
        print('%-42s %8.1f  (passes: %s)' % (label + ': Tolvask CPU s, all copies', min(cpu),
                                             ', '.join('%.1f' % c for c in cpu)))
print('%-42s %8.1f %10.0f %7s %10.2f' % ('Sphinx indexer, stem_ru', ru[0], ru[1], '', 1.0))
print('%-42s %8.1f %10.0f %7s %10.2f' % ('Sphinx indexer, no morphology', none[0], none[1], '',
                                        none[0] / ru[0]))
PY
