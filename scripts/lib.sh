# shellcheck shell=bash
# Helpers the scripts share; sourced, never run on its own. Expects ROOT to
# be the repository root.

# Build parallelism follows the machine unless JOBS says otherwise.
JOBS=${JOBS:-$(nproc)}

# A heading line for one step of a script.
step() { printf '== %s\n' "$*"; }

# Seconds since the script started, for "done in" lines.
elapsed() { printf '%ds' "$SECONDS"; }

# build_targets TREE TARGET...: configures TREE as a Release tree without the
# unit tests and builds only the named targets, showing one progress line;
# the full compiler output goes to TREE/build.log and is shown on failure.
build_targets() {
  local tree=$1
  shift
  mkdir -p "$tree"
  local log="$tree/build.log"
  if ! cmake -S "$ROOT" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DVOSTREL_TESTS=OFF >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
  local args=() t
  for t in "$@"; do args+=(--target "$t"); done
  if ! cmake --build "$tree" -j "$JOBS" "${args[@]}" 2>&1 | tee -a "$log" |
    awk -v what="building $*" '
      # Each target restarts the count of make; the line shows the most
      # reached so far, so it never runs backwards.
      /^\[ *[0-9]+%\]/ { p = substr($0, 2, 3) + 0; if (p > best) best = p
                          printf "\r  %s: %d%%", what, best; fflush() }
      END { printf "\r  %s: finished\n", what }'; then
    echo "build failed; its output:" >&2
    cat "$log" >&2
    return 1
  fi
}

# replace_dir NEW OUT: NEW takes OUT's place in one rename (the two folders
# are exchanged by renameat2, then the old one is removed), so a program
# that opens OUT meanwhile finds the old folder or the new one, never none
# and never half of one.
replace_dir() {
  local new=$1 out=$2
  if [[ ! -e $out ]]; then
    mv -T "$new" "$out"
    return
  fi
  python3 - "$new" "$out" <<'PY'
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
if libc.renameat2(AT_FDCWD, os.fsencode(sys.argv[1]), AT_FDCWD, os.fsencode(sys.argv[2]),
                  RENAME_EXCHANGE) != 0:
    sys.exit("cannot put %s in the place of %s: %s"
             % (sys.argv[1], sys.argv[2], os.strerror(ctypes.get_errno())))
PY
  rm -rf "$new"
}

# run_counting LOG TOTAL WHAT COMMAND...: runs COMMAND with its output in LOG
# and shows how many of TOTAL documents it has finished; the tool ends the
# line of every document with its "Complete: 100%." mark.
run_counting() {
  local log=$1 total=$2 what=$3
  shift 3
  "$@" >"$log" 2>&1 &
  local pid=$! done_count
  while kill -0 "$pid" 2>/dev/null; do
    done_count=$(grep -c 'Complete: 100%' "$log" || true)
    printf '\r  %s: %d of %d documents' "$what" "$done_count" "$total"
    sleep 2
  done
  if ! wait "$pid"; then
    echo
    tail -20 "$log" >&2
    return 1
  fi
  printf '\r  %s: %d of %d documents\n' "$what" "$total" "$total"
}

# The data the road's language libraries open, built once per build tree
# and kept until what it is made of changes (the generators, their data
# files, the sample, the dictionaries and the az lexicon; a rebuilt
# library does not count): road_data BUILD DICTS [AZ] writes, in BUILD,
#   thematic_vocs  the thematic vocabulary with the polysemy thesaurus and
#                  the search server's thesaurus tables (DB)
#                  (thematic/tools/make_vocs.py: mythes-ru, WordNet,
#                  iso-codes, the hand-made senses and the sample folders)
#   qav_vocab      the fact extraction's vocabulary folder
#                  (facts/tools/make_vocab.py: facts/vocab, the name lists of
#                  the az lexicon AZ, default the one unpacked beside DICTS)
#   shingle_sets   the shingles library's learning sets: the Debian FAQ of
#                  the sample as the protected texts, the fortunes as the
#                  unprotected ones (the shingle tool, two-word formula)
# The text style opens BUILD/style/data, which the build assembles. Two
# runs at once (parallel tests) wait for each other on a lock; the result
# is the same bytes every time.
road_data() {
  local build=$1 dicts=$2 az
  az=${3:-${VOSTREL_AZ:-$(dirname "$dicts")/az/package/dicts}}
  local here key
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  [[ -f $dicts/morph.cfg ]] || { echo "road data: no dictionaries in $dicts" >&2; return 1; }
  [[ -d $az ]] ||
    { echo "road data: no az lexicon in $az (scripts/build_dictionaries.sh unpacks it)" >&2; return 1; }
  local lib
  for lib in thematic/quorvy_vocs morphology/morph.so polysemy/libtrivane.so facts/Orvenmail.so \
    shingles/shingle core/thes_tables; do
    [[ -e $build/$lib ]] || { echo "road data: $build/$lib is not built" >&2; return 1; }
  done
  key=$( (cd "$here" && cat thematic/tools/make_vocs.py facts/tools/make_vocab.py \
    polysemy/data/trivane.ini shingles/data/stopwords_ru.txt &&
    find thematic/data facts/vocab data/sample -type f -printf '%p %s %T@\n' | LC_ALL=C sort &&
    stat -c '%s %Y' "$dicts/morph.cfg" "$dicts/ru/AGRAMTAB.TAB" "$dicts"/etc/*.txt "$az") |
    md5sum | cut -c1-32)
  (
    flock 9
    [[ $(cat "$build/road_data.key" 2>/dev/null) == "$key" ]] && exit 0
    rm -f "$build/road_data.key"
    local abs_build
    abs_build=$(cd "$build" && pwd)
    # The three data sets are independent: made side by side, each with a
    # log of its own.
    local vocs qav log=$build/road_data
    python3 "$here/thematic/tools/make_vocs.py" --out "$abs_build/thematic_vocs" \
      --tool "$abs_build/thematic/quorvy_vocs" --morph "$abs_build/morphology" --dicts "$dicts" \
      --trivane "$abs_build/polysemy/libtrivane.so" --thesaurus "$abs_build/core/thes_tables" \
      >"$log.thematic.log" 2>&1 &
    vocs=$!
    python3 "$here/facts/tools/make_vocab.py" --az "$az" --agramtab "$dicts/ru/AGRAMTAB.TAB" \
      --orvenmail "$abs_build/facts/Orvenmail.so" --out "$abs_build/qav_vocab" \
      >"$log.facts.log" 2>&1 &
    qav=$!
    shingle_sets "$here/data/sample" "$abs_build/shingles/shingle" "$abs_build/shingle_sets" \
      >"$log.shingles.log" 2>&1 || { tail -20 "$log.shingles.log" >&2; wait; exit 1; }
    wait "$vocs" || { tail -20 "$log.thematic.log" >&2; wait; exit 1; }
    wait "$qav" || { tail -20 "$log.facts.log" >&2; exit 1; }
    echo "$key" >"$build/road_data.key"
  ) 9>"$build/road_data.lock"
}

# shingle_sets SAMPLE TOOL OUT: the four learning sets of the shingles
# library in OUT, built by the shingle tool from the sample's FAQ pages
# (protected) and fortunes (unprotected).
shingle_sets() {
  local sample=$1 tool=$2 out=$3
  rm -rf "$out.new"
  mkdir -p "$out.new"
  (cd "$out.new" && "$tool" -p "$sample/debian-faq/*" -u "$sample/fortunes/*" -o 1 -v >/dev/null)
  rm -f "$out.new/title"
  rm -rf "$out"
  mv "$out.new" "$out"
}

# The pipeline's settings on the road: morphology with PLM and pre-index
# texts, the lemma converter, the thematic analysis (CIF texts; the
# polysemy library bound by the vocabulary's settings), every kind of fact
# the fact extraction gives, the shingles value and the text style of each
# document's header; each document's title ("Title"), date ("Date") and
# the thematic analysis' summary of it ("Anno") in its header. Every
# library is named relative to the program's folder, where tolvask_copy
# links it.
TOLVASK_ROAD_SETTINGS='FindFilesInSubdir=TRUE
PLMCreate=TRUE
PRECreate=TRUE
LMCreate=TRUE
CIFCreate=TRUE
FIOCreate=TRUE
ORGCreate=TRUE
DSPCreate=TRUE
PSSCreate=TRUE
SUBGEOCreate=TRUE
GEOCreate=TRUE
DATECreate=TRUE
SMTCreate=TRUE
FCTCreate=TRUE
ANLCreate=TRUE
RFRCreate=TRUE
CNTCreate=TRUE
SGNCreate=TRUE
SHLCreate=TRUE
MSTCreate=TRUE
TitleHDRTag=Title
DateHDRTag=Date
QuorvyAnnoHDRTag=Anno
MorphDLLPath=lib/morphology
MorphVocsPath=dicts
LurmexDLLPath=lib/lemmas
QuorvyDLLPath=lib/thematic
QuorvyDicPath=thematic_vocs/vocs
QuorvyConfFileName=thematic_vocs/quorvy.cfg
QAV_DLLPath=lib/facts
QAV_DicPath=qav_vocab
ShinglesDLLPath=lib/shingles
ShinglesVocsPath=shingle_sets
StelvinDLLPath=lib/style
StelvinVocsPath=lib/style/data'

# tolvask_copy BUILD DICTS DIR [morph]: a copy of the pipeline program
# Tolvask in DIR with its settings file beside it (the program reads the
# ".ini" beside itself) and the libraries of BUILD, the dictionaries DICTS
# and the road's data (road_data) linked into DIR: the road's settings
# above, or with "morph" the morphology alone (PLM and pre-index texts,
# titles and dates), the road of a peer that has no language libraries.
tolvask_copy() {
  local build=$1 dicts=$2 dir=$3 mode=${4:-full}
  local abs_build abs_dicts
  abs_build=$(cd "$build" && pwd)
  abs_dicts=$(cd "$dicts" && pwd)
  cp "$build/pipeline/Tolvask" "$dir/Tolvask"
  mkdir -p "$dir/lib"
  local sub
  for sub in morphology lemmas thematic facts shingles style; do
    ln -sfn "$abs_build/$sub" "$dir/lib/$sub"
  done
  ln -sfn "$abs_dicts" "$dir/dicts"
  if [[ $mode == morph ]]; then
    printf '%s\n' "$TOLVASK_ROAD_SETTINGS" |
      grep -E '^(FindFilesInSubdir|PLMCreate|PRECreate|TitleHDRTag|DateHDRTag|Morph)' \
        >"$dir/Tolvask.ini"
    return
  fi
  road_data "$build" "$dicts" || return 1
  for sub in thematic_vocs qav_vocab shingle_sets; do ln -sfn "$abs_build/$sub" "$dir/$sub"; done
  printf '%s\n' "$TOLVASK_ROAD_SETTINGS" >"$dir/Tolvask.ini"
}

# The builder settings of the road's index: the header fields Title, Date,
# Source and Anno (the thematic summary) stored with each document, the
# date also as a date value (calendar, date filters), the source, the text
# style, the shingles value and the cluster as features with a value index
# of their own (sorting, grouping, informers, the cluster report), the
# entities of the fact extraction as entity types (their pre-index lines
# name them; the archive suffixes are those of the pipeline's fact
# archives), and the two rubricators of the thematic vocabulary (sources,
# geography) as rubric types of their own, named by their rubrics' names;
# file names kept. The thematic types (terms, themes, term trees, text
# entries, key words, rubrics) are the builder's own. Written in UTF-8
# here, converted when a settings file is written (builder_settings).
BUILDER_HEADER_SETTINGS='HDR_DOC_FIELD=Title
HDR_DOC_FIELD=Date
HDR_DOC_FIELD=Source
HDR_DOC_FIELD=Anno
FEAT_HDR_INFO=,DOC_DATE,Date,0,,D
FEAT_HDR_INFO=,SOURCE,Source,0,,S
FEAT_HDR_INFO=,QSTB_STYLE,QSTB_STYLE,0,,S
FEAT_HDR_INFO=,QSTB_SHINGLES_VALUE,QSTB_SHINGLES_VALUE,0,,I
FEAT_HDR_INFO=,CLUSTER,Cluster,0,,S
SaveDocFileName=TRUE'
BUILDER_ENTITY_SETTINGS=$(
  n=100
  for t in FIO ORG DSP PSS SUBGEO DATE REG SMT SMTDOC DSPFIO FCT FCT_FIO FCT_FIO_1 FCT_FIO_2 \
    FCT_FIO_3 FCT_PSS FCT_PSS_1 FCT_PSS_2 FCT_PSS_3 FCT_ORG FCT_ORG_1 FCT_ORG_2 FCT_ORG_3 ANL \
    ANLDOC RFR CNT SGN_FIRST SGN_LAST OBR_FIRST OBR_LAST; do
    printf 'FEAT_FILE_INFO=%d,%s,%s,1\n' "$n" "$t" "${t,,}"
    n=$((n + 1))
  done
  # A rubric "<rubricator>/<code> <name>" also counts under its rubricator's
  # type by its name (kind 2).
  printf 'FEAT_RUBR_INFO=200,RUBR_SOURCE,Источники,2\nFEAT_RUBR_INFO=201,RUBR_GEO,География,2\n'
)

# The server settings that show them: titles, dates and sources of results,
# the thematic summary as each result's description, the clusters of the
# cluster report; the date and source types for the calendars, the
# historical note, date sorting and the source lists.
SERVER_HEADER_SETTINGS='DocZglField=Title
DocDateField=Date
DocSrcField=Source
DocCardField=Anno
ClusterIdFeatType=CLUSTER
DocDateFeatTypes=DOC_DATE*HDR
DocSrcFeatTypes=SOURCE*HDR'

# The whole settings file of a list-mode build of the road's index: the
# input list "id TAB pre-index file", no union, and the header and entity
# types.
BUILDER_LIST_SETTINGS="IN_FILE_FIELDS=doc_id,plm_file
IN_FILE_DELIMITER=#9
UNION_OFF=TRUE
SaveDocDateLoad=FALSE
$BUILDER_HEADER_SETTINGS
$BUILDER_ENTITY_SETTINGS"

# free_port: a TCP port of 127.0.0.1 that nobody holds now.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# builder_settings: BUILDER_LIST_SETTINGS and the lines of BUILDER_EXTRA as a
# settings file of the builder: Windows-1251 text, as every text of the
# system.
builder_settings() {
  { printf '%s\n' "$BUILDER_LIST_SETTINGS"
    [[ -z ${BUILDER_EXTRA:-} ]] || printf '%s\n' "$BUILDER_EXTRA"; } | iconv -f UTF-8 -t CP1251
}

# The server's own libraries on the road, named relative to its program
# folder, where server_links links them: the morphology, the thematic
# analysis with the road's vocabulary (concept search, query extensions,
# the thematic callback of the query parser); the clusterizer comes from
# the data folder (scripts/server_data.sh).
SERVER_LIBRARY_SETTINGS='MorphDLLPath=Pelgor
MorphVocsPath=dicts
QuorvyDLLPath=Quorvy
QuorvyDicPath=thematic_vocs/vocs
QuorvyConfFileName=thematic_vocs/quorvy.cfg'

# server_links BUILD DICTS FOLDER: the morphology library of BUILD as
# FOLDER/Pelgor, the dictionaries DICTS as FOLDER/dicts, the thematic
# library as FOLDER/Quorvy and its vocabulary (road_data) as
# FOLDER/thematic_vocs.
server_links() {
  local build abs_dicts folder=$3
  build=$(cd "$1" && pwd)
  abs_dicts=$(cd "$2" && pwd)
  ln -sfn "$build/morphology" "$folder/Pelgor"
  ln -sfn "$abs_dicts" "$folder/dicts"
  ln -sfn "$build/thematic" "$folder/Quorvy"
  ln -sfn "$build/thematic_vocs" "$folder/thematic_vocs"
}

# server_settings PORT FOLDER: the settings of a server over FOLDER/idx
# with its saved queries in FOLDER/sq and the libraries that server_links
# links into FOLDER, showing titles, dates and sources; callers append what
# is their own. The server listens on 127.0.0.1 only unless LISTEN_ADDRESS
# names another address (0.0.0.0: every interface).
server_settings() {
  cat <<INI
Port=$1
ListenAddress=${LISTEN_ADDRESS:-127.0.0.1}
IndexFolder=$2/idx
SaveQueryPath=$2/sq
$SERVER_LIBRARY_SETTINGS
OneUserThreadCount=2
$SERVER_HEADER_SETTINGS
INI
}

# road_pre_list BUILD DICTS WORK [SAMPLE [ARCHIVES]]: the documents of
# SAMPLE (default data/sample) packed into ARCHIVES (20) archives in
# WORK/in (scripts/pack_sample.sh), analysed by a Tolvask copy in WORK with
# the road's settings (ROAD_MODE=morph: the morphology alone; the copy's
# console in WORK/tolvask.log), and the builder's input list WORK/list.txt:
# "id TAB archive/member", the id being the document's place in the sorted
# sample (the member name is its path with "/" made "_"). Extra settings
# lines of the pipeline come in TOLVASK_EXTRA.
road_pre_list() {
  local BUILD=$1 DICTS=$2 WORK SAMPLE ARCHIVES=${5:-20}
  WORK=$(realpath -m "$3")
  SAMPLE=$(realpath "${4:-$ROOT/data/sample}")
  "$ROOT/scripts/pack_sample.sh" "$WORK/in" "$ARCHIVES" "$SAMPLE"
  tolvask_copy "$BUILD" "$DICTS" "$WORK" "${ROAD_MODE:-full}" || return 1
  [[ -z ${TOLVASK_EXTRA:-} ]] || printf '%s\n' "$TOLVASK_EXTRA" >>"$WORK/Tolvask.ini"
  "$WORK/Tolvask" "$WORK/in" >"$WORK/tolvask.log" 2>&1 ||
    { tail -20 "$WORK/tolvask.log" >&2; return 1; }
  [[ ${ROAD_MODE:-full} == morph ]] || road_clusters "$BUILD" "$SAMPLE" "$WORK"
  printf '  Tolvask: %d archives analysed, %d pre-index texts\n' \
    "$(find "$WORK/in" -name '*pre.zip' | wc -l)" \
    "$(find "$WORK/in" -name '*pre.zip' -exec unzip -Z1 {} \; | wc -l)"

  local -A id
  local n=0 f name z m
  while IFS= read -r f; do
    name=${f//\//_}
    n=$((n + 1))
    id[${name%.*}.pre]=$n
  done < <(cd "$SAMPLE" && find . -type f ! -name NOTICE | sed 's|^\./||' | LC_ALL=C sort)
  while IFS= read -r z; do
    while IFS= read -r m; do printf '%s\t%s/%s\n' "${id[$m]}" "$z" "$m"; done < <(unzip -Z1 "$z")
  done < <(find "$WORK/in" -name '*pre.zip' | LC_ALL=C sort) | sort -n >"$WORK/list.txt"
}

# road_clusters BUILD SAMPLE WORK: the offline cluster tools of BUILD
# (Halvern, Quentor, Ostrane with the shipped settings of clustertools/data)
# over the documents of SAMPLE, numbered in path order as the builder's list
# numbers them (scripts/make_cluster_input.py), in WORK/clusters; every
# document's header in the archives of WORK/in gets its cluster number as
# the field "Cluster" (the cluster report groups by it). A document that
# Ostrane put in no cluster gets none.
road_clusters() {
  local build work=$3 sample=$2 tool
  build=$(cd "$1" && pwd)
  rm -rf "$work/clusters"
  mkdir -p "$work/clusters"
  cp "$ROOT/clustertools/data/config.ini" "$ROOT/clustertools/data/StopSymbols.txt" "$work/clusters/"
  python3 "$ROOT/scripts/make_cluster_input.py" "$work/clusters/InputFile.txt" "$sample"
  for tool in Halvern Quentor Ostrane; do
    (cd "$work/clusters" && "$build/clustertools/$tool" >>tools.log 2>&1) ||
      { tail -20 "$work/clusters/tools.log" >&2; return 1; }
  done
  python3 - "$work/clusters/OutputFile.txt" "$sample" "$work/in" <<'PY'
import os, re, sys, zipfile
out, sample, arch = sys.argv[1:4]
text = open(out, 'rb').read()
cluster, of = None, {}
for line in text[:text.find(b'</clusters>')].split(b'\n'):
    m = re.search(rb'<cluster id="(\d+)"', line)
    if m:
        cluster = int(m.group(1))
    m = re.search(rb'<doc id="(\d+)"', line)
    if m and cluster is not None:
        of[int(m.group(1))] = cluster
docs = sorted(os.path.relpath(os.path.join(r, f), sample)
              for r, _, fs in os.walk(sample) for f in fs if f != 'NOTICE')
stems = {os.path.splitext(d.replace('/', '_'))[0]: i + 1 for i, d in enumerate(docs)}
for root, _, files in os.walk(arch):
    for f in sorted(files):
        if not f.endswith('hdr.zip'):
            continue
        path = os.path.join(root, f)
        with zipfile.ZipFile(path) as z:
            items = [(i, z.read(i)) for i in z.infolist()]
        with zipfile.ZipFile(path + '.new', 'w', zipfile.ZIP_DEFLATED) as z:
            for info, body in items:
                n = of.get(stems.get(os.path.splitext(info.filename)[0]))
                if n is not None:
                    body += b'' if body.endswith(b'\n') or not body else b'\n'
                    body += b'Cluster=%d\n' % n
                z.writestr(info, body)
        st = os.stat(path)
        os.replace(path + '.new', path)
        os.utime(path, (st.st_atime, st.st_mtime))
PY
}

# sample_pre_list BUILD DICTS WORK: road_pre_list over the bundled sample.
sample_pre_list() { road_pre_list "$1" "$2" "$3"; }

# road_index BUILD WORK OUT: Pembrik_cns of BUILD over WORK/list.txt with
# the road's builder settings (BUILDER_LIST_SETTINGS, then the lines of
# BUILDER_EXTRA) into the index folder OUT (replaced); its console in
# WORK/pembrik.log.
road_index() {
  local build=$1 work=$2 out=$3 pembrik
  pembrik=$(find "$build" -type f -name Pembrik_cns -perm -u+x -print -quit)
  [[ -n $pembrik ]] || { echo "Pembrik_cns is not built in $build" >&2; return 1; }
  builder_settings >"$work/build.ini"
  mkdir -p "$work/out"
  rm -rf "$work/work"
  "$pembrik" -ini "$work/build.ini" -i "$work/list.txt" -o "$work/out" -temp "$work/work" \
    >"$work/pembrik.log" 2>&1 || { iconv -f CP866 -t UTF-8 "$work/pembrik.log" | tail -20 >&2; return 1; }
  rm -rf "$out.new"
  mv "$work/work/Iter_1" "$out.new"
  replace_dir "$out.new" "$out"
}

# install_index INDEX FOLDER: the index folder INDEX as the one index of a
# server's index folder FOLDER/idx (IDX_1), with its names file as the
# collection's dictionary of names.
install_index() {
  local index=$1 folder=$2
  rm -rf "$folder/idx/IDX_1"
  mkdir -p "$folder/idx"
  cp -r "$index" "$folder/idx/IDX_1"
  cp "$index/idx_feat_srt.dat" "$folder/idx/feat_idx_name.dat"
  cp "$index/idx_feat_srt.spg" "$folder/idx/feat_idx_name.spg"
}

