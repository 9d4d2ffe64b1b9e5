#!/bin/bash
# The search server under 1, 8, 64 and 256 connections, side by side with
# Sphinx searchd on the same documents in the same run, both loaded by wrk:
# requests per second and the median and 99th percentile latency of a
# one-word and a two-word search as ten-document lists with the full count
# (VostrelCns2 with ThreadCount = processors; searchd through
# sphinx_http_front, its HTTP face, since Sphinx 2.2 speaks no HTTP: one
# SphinxQL connection per HTTP connection, the SELECT and SHOW META of each
# request), and of a static file (VostrelCns2 against a bare cpp-httplib
# server). RUNS (default 3) runs of each point, ours and the peer in turns;
# the medians are printed. Each server's hit count of each search is read
# before and after the load and must stay the same and not be zero; any
# error or non-2xx answer under load is counted and shown.
#   bench/server_load.sh [BUILD_DIR]      (default build/release)
# The documents: the sample (data/sample), through Tolvask and Pembrik_cns as
# the demo builds them for the server; Sphinx indexes the same texts (tags
# stripped, UTF-8) with its Russian stemmer, the nearest to our lemma search.
# SECS (default 10) seconds per run, CONNS (default "1 8 64 256"); needs the
# dictionaries (VOSTREL_DICTS, default build/dicts) and libmariadb-dev.
# BENCH_WORK names a folder to keep the two indexes in for later runs.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
B=${1:-build/release}
SECS=${SECS:-10}
CONNS=${CONNS:-"1 8 64 256"}
DICTS=$(realpath --relative-to="$ROOT" "${VOSTREL_DICTS:-build/dicts}")
NPROC=$(nproc)
ONE=${ONE:-пакет}
TWO=${TWO:-ошибка установки}
[[ -f $DICTS/.complete || -d $DICTS/ru ]] || { echo "no dictionaries in $DICTS" >&2; exit 1; }

cmake -S . -B "$B" -DCMAKE_BUILD_TYPE=Release -DVOSTREL_BENCH=ON >/dev/null
cmake --build "$B" -j4 --target VostrelCns2 Pelgor Tolvask Pembrik_cns sphinx_http_front \
  bare_http_server Lurmex libquorvy quorvy_vocs Trivane Qav Orvenmail shingle shingle_tool Stelvin \
  Halvern Quentor Ostrane \
  Stelvin_vocs >/dev/null
RUNS=${RUNS:-3}
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
VP="" SP="" BP="" FP=""
if [[ -n ${BENCH_WORK:-} ]]; then
  W=$BENCH_WORK
  mkdir -p "$W"
  trap 'kill $VP $SP $BP $FP 2>/dev/null || true' EXIT
else
  W=$(mktemp -d)
  trap 'kill $VP $SP $BP $FP 2>/dev/null || true; sleep 0.5; rm -rf "$W"' EXIT
fi
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

if [[ ! -f $W/srv/idx/IDX_1/idx_descr.txt ]]; then
  echo "Building the index of the sample (Tolvask, Pembrik_cns)..."
  rm -rf "$W/pipe" "$W/srv"
  mkdir -p "$W/pipe" "$W/srv/idx"
  # The road a user runs: every library of the pipeline, the road's
  # builder settings.
  sample_pre_list "$B" "$DICTS" "$W/pipe" >/dev/null
  road_index "$B" "$W/pipe" "$W/pipe/index"
  install_index "$W/pipe/index" "$W/srv"
fi
mkdir -p "$W/srv/sq"
cp "$B/server/VostrelCns2" "$W/srv/"
rm -rf "$W/srv/BROMMEL/HTML"
scripts/html_assets.sh "$W/srv/BROMMEL/HTML"
server_links "$B" "$DICTS" "$W/srv"
VPORT=$(free_port)
cat >"$W/srv/Vostrel.ini" <<INI
Port=$VPORT
IndexFolder=$W/srv/idx
SaveQueryPath=$W/srv/sq
$SERVER_LIBRARY_SETTINGS
ThreadCount=$NPROC
INI
"$W/srv/VostrelCns2" >"$W/srv/server.log" 2>&1 & VP=$!

mkdir -p "$W/sphinx/data"
[[ -f $W/sphinx/docs.xml ]] || python3 - "$W/sphinx/docs.xml" <<'PY'
import html, os, re, sys
from xml.sax.saxutils import escape
files = sorted(os.path.relpath(os.path.join(r, f), 'data/sample')
               for r, _, fs in os.walk('data/sample') for f in fs if f != 'NOTICE')
ctrl = re.compile(r'[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]')
with open(sys.argv[1], 'w', encoding='utf-8') as out:
    out.write('<?xml version="1.0" encoding="utf-8"?>\n<sphinx:docset>\n'
              '<sphinx:schema><sphinx:field name="text"/></sphinx:schema>\n')
    for i, f in enumerate(files, 1):
        text = open(os.path.join('data/sample', f), 'rb').read().decode('cp1251')
        if f.endswith(('.html', '.htm')):
            text = html.unescape(re.sub(r'(?s)<(script|style)\b.*?</\1>|<[^>]*>', ' ', text))
        out.write('<sphinx:document id="%d"><text>%s</text></sphinx:document>\n'
                  % (i, escape(ctrl.sub(' ', text))))
    out.write('</sphinx:docset>\n')
PY
SPORT=$(free_port)
cat >"$W/sphinx/sphinx.conf" <<CONF
source sample
{
  type            = xmlpipe2
  xmlpipe_command = cat $W/sphinx/docs.xml
}
index sample
{
  source        = sample
  path          = $W/sphinx/data/sample
  docinfo       = extern
  dict          = keywords
  morphology    = stem_ru
  min_word_len  = 1
  html_strip    = 0
  charset_table = 0..9, A..Z->a..z, a..z, U+0410..U+042F->U+0430..U+044F, U+0430..U+044F, U+0401->U+0451, U+0451
}
indexer
{
  mem_limit = 256M
}
searchd
{
  listen          = 127.0.0.1:$SPORT:mysql41
  log             = $W/sphinx/searchd.log
  pid_file        = $W/sphinx/searchd.pid
  binlog_path     =
  workers         = threads
  listen_backlog  = 512
  preopen_indexes = 1
  watchdog        = 0
}
CONF
echo "Indexing the same documents with Sphinx..."
indexer --config "$W/sphinx/sphinx.conf" --all >"$W/sphinx/indexer.log" 2>&1
searchd --config "$W/sphinx/sphinx.conf" --nodetach >"$W/sphinx/searchd.out" 2>&1 & SP=$!

FPORT=$(free_port)
"$B/bench/sphinx_http_front" "$FPORT" "$SPORT" sample & FP=$!

STATIC=$W/srv/BROMMEL/HTML/main.css
BPORT=$(free_port)
"$B/bench/bare_http_server" "$BPORT" "$STATIC" & BP=$!

for _ in $(seq 600); do curl -s "http://127.0.0.1:$VPORT/?testzorv=1" | grep -q OK && break; sleep 0.1; done
for _ in $(seq 100); do /usr/bin/python3 -c "import MySQLdb; MySQLdb.connect(host='127.0.0.1', port=$SPORT)" 2>/dev/null && break; sleep 0.1; done
for _ in $(seq 100); do curl -s "http://127.0.0.1:$BPORT/" | grep -q OK && break; sleep 0.1; done
for _ in $(seq 100); do curl -s "http://127.0.0.1:$FPORT/?q=x" | grep -q doclist && break; sleep 0.1; done

url() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1"; }
Q1="http://127.0.0.1:$VPORT/?reqtext=$(url "$ONE")&show=xml&doccnt=10"
Q2="http://127.0.0.1:$VPORT/?reqtext=$(url "$TWO")&show=xml&doccnt=10"
S1="http://127.0.0.1:$FPORT/?q=$(url "$ONE")"
# Our user language finds the documents of either word (those with both
# first); Sphinx the same with the OR operator.
S2="http://127.0.0.1:$FPORT/?q=$(url "${TWO// / | }")"

# What each finds, so that the work compares; read again after the load.
found() { curl -s "$1" | sed -n 's/.*<doclist[^>]*fullcount="\([0-9]*\)".*/\1/p' | head -1; }
declare -A hits
for u in Q1 Q2 S1 S2; do
  hits[$u]=$(found "${!u}")
  [[ ${hits[$u]:-0} -gt 0 ]] || { echo "no hits for $u: ${!u}" >&2; exit 1; }
done
echo "\"$ONE\": VostrelCns2 finds ${hits[Q1]}, Sphinx ${hits[S1]}"
echo "\"$TWO\": VostrelCns2 finds ${hits[Q2]}, Sphinx ${hits[S2]}"

# CPU seconds (user and system) a process has used so far.
HZ=$(getconf CLK_TCK)
cpu() { awk -v hz="$HZ" '{printf "%.3f", ($14 + $15) / hz}' "/proc/$1/stat"; }
# Runs a load command for server process $1: "rps p50ms p99ms errors cpu_ms_per_request".
with_cpu() {
  local pid=$1 c0 c1 out
  shift
  c0=$(cpu "$pid")
  out=$("$@")
  c1=$(cpu "$pid")
  read -r rps p50 p99 err <<<"$out"
  echo "$rps $p50 $p99 $err $(python3 -c "print(1000 * ($c1 - $c0) / max(1.0, $rps * $SECS))")"
}

# wrk -> "rps p50ms p99ms errors"
wrk_run() {
  local c=$1 u=$2 t=$(( $1 < 4 ? $1 : 4 ))
  wrk -t"$t" -c"$c" -d"${SECS}s" --latency "$u" | python3 -c '
import re, sys
t = sys.stdin.read()
def ms(v):
    n, u = re.match(r"([\d.]+)(us|ms|s)", v).groups()
    return float(n) * {"us": 0.001, "ms": 1, "s": 1000}[u]
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", t).group(1))
p50 = ms(re.search(r"\s50%\s+(\S+)", t).group(1))
p99 = ms(re.search(r"\s99%\s+(\S+)", t).group(1))
err = sum(int(x) for x in re.findall(r"(?:connect|read|write|timeout) (\d+)", t))
m = re.search(r"Non-2xx or 3xx responses: (\d+)", t)
err += int(m.group(1)) if m else 0
print(rps, p50, p99, err)'
}
# The peer's CPU: searchd and its HTTP face together.
cpu_of() { local s=0 p; for p in "$@"; do s=$(awk -v a="$s" -v b="$(cpu "$p")" 'BEGIN {print a + b}'); done; echo "$s"; }
with_cpu2() {
  local c0 c1 out
  c0=$(cpu_of "$SP" "$FP")
  out=$(wrk_run "$1" "$2")
  c1=$(cpu_of "$SP" "$FP")
  read -r rps p50 p99 err <<<"$out"
  echo "$rps $p50 $p99 $err $(python3 -c "print(1000 * ($c1 - $c0) / max(1.0, $rps * $SECS))")"
}

: >"$W/rows"
for c in $CONNS; do
  for ((r = 1; r <= RUNS; r++)); do
    echo "  $c connections, run $r of $RUNS..."
    echo "one-word $c $(with_cpu "$VP" wrk_run "$c" "$Q1") $(with_cpu2 "$c" "$S1")" >>"$W/rows"
    echo "two-word $c $(with_cpu "$VP" wrk_run "$c" "$Q2") $(with_cpu2 "$c" "$S2")" >>"$W/rows"
    echo "static $c $(with_cpu "$VP" wrk_run "$c" "http://127.0.0.1:$VPORT/html/main.css") $(with_cpu "$BP" wrk_run "$c" "http://127.0.0.1:$BPORT/file")" >>"$W/rows"
  done
done
for u in Q1 Q2 S1 S2; do
  after=$(found "${!u}")
  [[ $after == "${hits[$u]}" ]] || { echo "the hits of $u changed under load: ${hits[$u]} -> $after" >&2; exit 1; }
done
echo "hit counts unchanged after the load"
curl -s "http://127.0.0.1:$VPORT/?index_action=exit" >/dev/null || true
wait "$VP" 2>/dev/null || true
VP=""
grep "Collection objects:" "$W/srv/server.log" | sed 's/^/  VostrelCns2: /' || true

echo
echo "ThreadCount=$NPROC, $SECS s per run, load average now $(cut -d' ' -f1-3 /proc/loadavg);"
echo "peer: Sphinx searchd through sphinx_http_front (searches; cpu of both), bare cpp-httplib"
echo "(static file); all loaded by wrk; cpu: server CPU ms per request; medians of $RUNS runs"
python3 - "$W/rows" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    f = line.split()
    rows.setdefault((f[0], int(f[1])), []).append([float(x) for x in f[2:]])
print('%-9s %5s | %8s %7s %7s %3s %5s | %8s %7s %7s %3s %5s | %5s %5s' % (
    'workload', 'conns', 'ours r/s', 'p50 ms', 'p99 ms', 'err', 'cpu', 'peer r/s', 'p50 ms',
    'p99 ms', 'err', 'cpu', 'r/s', 'cpu'))
for (w, c), runs in rows.items():
    m = [statistics.median(col) for col in zip(*runs)]
    err1, err2 = sum(r[3] for r in runs), sum(r[8] for r in runs)
    print('%-9s %5d | %8.0f %7.2f %7.2f %3d %5.3f | %8.0f %7.2f %7.2f %3d %5.3f | %5.2f %5.2f' % (
        w, c, m[0], m[1], m[2], err1, m[4], m[5], m[6], m[7], err2, m[9],
        m[0] / max(m[5], 1e-9), m[4] / max(m[9], 1e-9)))
print('ratios: ours / peer (r/s higher is better, cpu lower is better); err: all runs')
PY
