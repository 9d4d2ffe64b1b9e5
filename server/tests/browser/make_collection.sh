#!/usr/bin/env bash
# The sample collection of the browser tests, made as the demo makes it: part
# of the bundled sample packed into archives, analysed by Tolvask, indexed by
# Pembrik_cns (merge off). Leaves OUT/idx/IDX_1 and the collection's name
# dictionary OUT/idx/feat_idx_name.{dat,spg}.
#   make_collection.sh OUT TOLVASK PEMBRIK MORPH_SO_DIR DICTS
# KEEP_WORK=1 keeps the archives, logs and builder folders in OUT/work.
set -euo pipefail
out=$(realpath -m "$1") tolvask=$(realpath "$2") pembrik=$(realpath "$3")
morph_dir=$(realpath "$4") dicts=$(realpath "$5")
root=$(cd "$(dirname "$0")/../../.." && pwd)
w="$out/work"
rm -rf "$w" "$out/idx"
mkdir -p "$w/sample" "$out/idx"
# Fortunes and FAQ pages: enough documents for a few result pages.
for folder in fortunes debian-faq; do
  mkdir -p "$w/sample/$folder"
  find "$root/data/sample/$folder" -type f | LC_ALL=C sort | sed -n '1,20p' |
    while IFS= read -r f; do cp "$f" "$w/sample/$folder/"; done
done
bash "$root/scripts/pack_sample.sh" "$w/in" 4 "$w/sample" >/dev/null
cp "$tolvask" "$w/Tolvask"
# Each document's header gets its title and date (in "NNNhdr.zip" beside
# its archive), as the demo's pipeline writes them.
printf 'FindFilesInSubdir=TRUE\nPLMCreate=TRUE\nPRECreate=TRUE\nTitleHDRTag=Title\nDateHDRTag=Date\nMorphDLLPath=%s\nMorphVocsPath=%s\n' \
  "$morph_dir" "$dicts" >"$w/Tolvask.ini"
"$w/Tolvask" "$w/in" >"$w/tolvask.log" 2>&1 || { tail -20 "$w/tolvask.log" >&2; exit 1; }

# The list the builder reads: "id TAB archive/member", the id being the
# document's place in the sorted sample subset.
python3 - "$w/sample" "$w/in" "$w/list.txt" <<'PY'
import os, sys, zipfile
sample, arch, out = sys.argv[1:4]
docs = sorted(os.path.relpath(os.path.join(r, f), sample)
              for r, _, fs in os.walk(sample) for f in fs)
ids = {os.path.splitext(d.replace('/', '_'))[0] + '.pre': i + 1 for i, d in enumerate(docs)}
lines = []
for r, _, fs in os.walk(arch):
    for f in fs:
        if f.endswith('pre.zip'):
            z = os.path.join(r, f)
            lines += [(ids[m], z + '/' + m) for m in zipfile.ZipFile(z).namelist()]
with open(out, 'w') as o:
    for i, p in sorted(lines):
        o.write('%d\t%s\n' % (i, p))
PY
# The title, date and source of each document's header stored with it (the
# date also as a date value, the source as a feature), as the demo does.
printf 'IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\nSaveDocDateLoad=FALSE\nFEAT_SYNC_PATH=%s\n' \
  "$w/sync" >"$w/build.ini"
printf '%s\n' 'HDR_DOC_FIELD=Title' 'HDR_DOC_FIELD=Date' 'HDR_DOC_FIELD=Source' \
  'FEAT_HDR_INFO=,DOC_DATE,Date,0,,D' 'FEAT_HDR_INFO=,SOURCE,Source,0,,S' 'SaveDocFileName=TRUE' \
  >>"$w/build.ini"
mkdir -p "$w/out"
"$pembrik" -ini "$w/build.ini" -i "$w/list.txt" -o "$w/out" -temp "$w/tmp" >"$w/pembrik.log" 2>&1 ||
  { tail -20 "$w/pembrik.log" >&2; exit 1; }
# A pipeline without its morphology writes documents without words.
grep -q '^FEAT_COUNT=[1-9]' "$w/tmp/Iter_1/idx_descr.txt" ||
  { echo "the index holds no features:" >&2; tail -20 "$w/tolvask.log" >&2; exit 1; }
mv "$w/tmp/Iter_1" "$out/idx/IDX_1"
cp "$w/sync/feat_srt_name.dat" "$out/idx/feat_idx_name.dat"
cp "$w/sync/feat_srt_name.spg" "$out/idx/feat_idx_name.spg"
[[ -n ${KEEP_WORK:-} ]] || rm -rf "$w"
