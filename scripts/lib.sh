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

# tolvask_copy BUILD DICTS DIR: a copy of the pipeline program Tolvask in DIR
# with its settings file beside it (the program reads the ".ini" beside
# itself): PLM and pre-index texts, sub-folders searched, the morphology
# library of BUILD and the dictionaries in DICTS; each document's header
# (in "NNNhdr.zip") gets its title ("Title") and date ("Date").
tolvask_copy() {
  local build=$1 dicts=$2 dir=$3
  cp "$build/pipeline/Tolvask" "$dir/Tolvask"
  cat >"$dir/Tolvask.ini" <<INI
FindFilesInSubdir=TRUE
PLMCreate=TRUE
PRECreate=TRUE
TitleHDRTag=Title
DateHDRTag=Date
MorphDLLPath=$PWD/$build/morphology
MorphVocsPath=$PWD/$dicts
INI
}

# The builder settings of the demo's index: the header fields Title, Date
# and Source stored with each document, the date also as a date value
# (calendar, date filters), the source as a feature; file names kept.
BUILDER_HEADER_SETTINGS='HDR_DOC_FIELD=Title
HDR_DOC_FIELD=Date
HDR_DOC_FIELD=Source
FEAT_HDR_INFO=,DOC_DATE,Date,0,,D
FEAT_HDR_INFO=,SOURCE,Source,0,,S
SaveDocFileName=TRUE'

# The server settings that show them: titles, dates and sources of results.
SERVER_HEADER_SETTINGS='DocZglField=Title
DocDateField=Date
DocSrcField=Source'

# The whole settings file of a list-mode build of the demo's index: the
# input list "id TAB pre-index file", no union, and the header fields.
BUILDER_LIST_SETTINGS="IN_FILE_FIELDS=doc_id,plm_file
IN_FILE_DELIMITER=#9
UNION_OFF=TRUE
SaveDocDateLoad=FALSE
$BUILDER_HEADER_SETTINGS"

# free_port: a TCP port of 127.0.0.1 that nobody holds now.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# server_settings PORT FOLDER: the settings of a server over FOLDER/idx
# with its saved queries in FOLDER/sq and the morphology and dictionaries
# linked as FOLDER/Pelgor and FOLDER/dicts, showing titles, dates and
# sources; callers append what is their own.
server_settings() {
  cat <<INI
Port=$1
IndexFolder=$2/idx
SaveQueryPath=$2/sq
MorphDLLPath=Pelgor
MorphVocsPath=dicts
OneUserThreadCount=2
$SERVER_HEADER_SETTINGS
INI
}

# sample_pre_list BUILD DICTS WORK: the sample packed into 20 archives in
# WORK/in, analysed by a Tolvask copy in WORK (pre-index texts in
# "NNNpre.zip"), and the builder's input list WORK/list.txt: "id TAB
# archive/member", the id being the document's place in the sorted sample
# (the member name is its path with "/" made "_").
sample_pre_list() {
  local BUILD=$1 DICTS=$2 WORK=$3
  scripts/pack_sample.sh "$WORK/in" 20
  tolvask_copy "$BUILD" "$DICTS" "$WORK"
  "$WORK/Tolvask" "$WORK/in" >"$WORK/tolvask.log" 2>&1 ||
    { tail -20 "$WORK/tolvask.log" >&2; exit 1; }
  printf '  Tolvask: %d archives analysed, %d pre-index texts\n' \
    "$(find "$WORK/in" -name '*pre.zip' | wc -l)" \
    "$(find "$WORK/in" -name '*pre.zip' -exec unzip -Z1 {} \; | wc -l)"

  local -A id
  local n=0 f name z m
  while IFS= read -r f; do
    name=${f//\//_}
    n=$((n + 1))
    id[${name%.*}.pre]=$n
  done < <(cd data/sample && find . -type f ! -name NOTICE | sed 's|^\./||' | LC_ALL=C sort)
  while IFS= read -r z; do
    while IFS= read -r m; do printf '%s\t%s/%s\n' "${id[$m]}" "$z" "$m"; done < <(unzip -Z1 "$z")
  done < <(find "$WORK/in" -name '*pre.zip' | LC_ALL=C sort) | sort -n >"$WORK/list.txt"
}
