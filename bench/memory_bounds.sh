#!/bin/bash
# Peak memory (resident set, /usr/bin/time -v) of the shingles library, the
# clusterizer program Sarvel and the lemma driver Prindle -s on large inputs,
# each against the size of its input, and the same runs of a second build
# (the one before a change) when BASE names it:
#   bench/memory_bounds.sh [BUILD_DIR] [BASE_BUILD_DIR]   (default build/release)
# A folder that is no build tree is taken as it is: shingles/shingle.so,
# clusterizer/Sarvel, lemmas/Prindle and their libraries copied from one.
# SHINGLE_MB, SARVEL_MB and PRINDLE_MB set the input sizes (16, 60, 200).
# The limits of the programs are raised for the runs, so the figures show
# the memory an input of that size takes, not the refusal.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${1:-$ROOT/build/release}
BASE=${2:-}
SHINGLE_MB=${SHINGLE_MB:-16}
SARVEL_MB=${SARVEL_MB:-60}
PRINDLE_MB=${PRINDLE_MB:-200}
source /work/ccenv.sh 2>/dev/null || true
if [ ! -d "$B" ] || [ -f "$B/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$B" -j3 --target shingle Sarvel_tool Sarvel Prindle Lurmex >/dev/null
fi
B=$(cd "$B" && pwd)
[ -z "$BASE" ] || BASE=$(cd "$BASE" && pwd)
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT

# Inputs: Russian text of the sample (Windows-1251) repeated to the size.
find "$ROOT/data/sample" -type f \( -name '*.txt' -o -name '*.html' \) -print0 | sort -z |
  xargs -0 cat | sed 's/<[^>]*>/ /g' >"$W/sample.txt"
grow() {  # grow FILE MB: FILE made of sample text, MB megabytes
  : >"$1"
  while [ "$(stat -c %s "$1")" -lt $(($2 << 20)) ]; do cat "$W/sample.txt" >>"$1"; done
  truncate -s $(($2 << 20)) "$1"
}
grow "$W/shingle.txt" "$SHINGLE_MB"
# 5,000 documents (the clusterizer's document bound) of equal length.
python3 - "$W/sample.txt" "$W/request.xml" "$SARVEL_MB" <<'PY'
import sys
text = open(sys.argv[1], "rb").read().replace(b"<", b" ").replace(b">", b" ")
size = (int(sys.argv[3]) << 20) // 5000
with open(sys.argv[2], "wb") as out:
    for i in range(5000):
        at = (i * 7919) % (len(text) - size)
        out.write(b"<doc>\n\t<doc_id>%d</doc_id>\n\t<date></date>\n\t<rank>0</rank>\n"
                  b"\t<fulltext>1</fulltext>\n\t<region>g</region>\n\t<type>g</type>\n"
                  b"\t<type_ext> * g * </type_ext>\n\t<beg_end_date>20110101@20120101"
                  b"</beg_end_date>\n\t<source></source>\n\t<title>%d</title>\n\t<text>\n"
                  % (i + 1, i + 1) + text[at:at + size] + b"\n\t</text>\n</doc>\n")
PY
mkdir -p "$W/plm"
PLM_SRC="$ROOT/morphology/testdata/golden/kernel.ru.html"
: >"$W/plm/big.plm"
while [ "$(stat -c %s "$W/plm/big.plm")" -lt $((PRINDLE_MB << 20)) ]; do
  for _ in $(seq 200); do cat "$PLM_SRC.plm"; done >>"$W/plm/big.plm"
done
cp "$PLM_SRC.sts" "$W/plm/big.sts"

peak() {  # peak LOG: the peak resident set in MB
  awk '/Maximum resident set size/ {printf "%d", $NF / 1024}' "$1"
}
run() {  # run NAME INPUT_BYTES COMMAND...: one line of figures
  local name=$1 bytes=$2
  shift 2
  local status=0
  /usr/bin/time -v "$@" >"$W/out" 2>"$W/time" || status=$?
  local mb
  mb=$(peak "$W/time")
  printf '  %-34s input %5d MB  peak %6d MB  x%5.1f  exit %d\n' "$name" $((bytes >> 20)) "$mb" \
    "$(echo "$mb / ($bytes / 1048576)" | bc -l)" "$status"
}
measure() {  # measure BUILD LABEL
  local b=$1
  echo "$2 ($b):"
  (
    cd "$W"
    SHINGLES_MAX_TEXT_MB=100000 run "shingle.so _processShingles" "$(stat -c %s shingle.txt)" \
      python3 -c 'import ctypes,sys
lib = ctypes.CDLL(sys.argv[1])
lib._openShingles.restype = ctypes.c_void_p
lib._processShingles.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint]
h = lib._openShingles(b"'"$W"'")
text = open(sys.argv[2], "rb").read()
print(lib._processShingles(h, text, len(text)))' "$b/shingles/shingle.so" shingle.txt
    printf '[main]\nMaxDocuments=1000000\nMaxRequestMB=100000\n' >config.ini
    cp "$ROOT"/clusterizer/data/Stop*.txt .
    run "Sarvel (first clusters)" "$(stat -c %s request.xml)" "$b/clusterizer/Sarvel" \
      request.xml response.xml
    rm -f plm/big.lm
    PRINDLE_MAX_FILE_MB=100000 run "Prindle -s" "$(stat -c %s plm/big.plm)" \
      "$b/lemmas/Prindle" "plm/*.plm" -s
  )
}
measure "$B" "this build"
[ -z "$BASE" ] || measure "$BASE" "base build"
