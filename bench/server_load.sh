#!/bin/bash
# The search server under 1, 8, 64 and 256 connections, side by side with
# Sphinx searchd on the same documents in the same run: requests per second
# and the median and 99th percentile latency of a one-word and a two-word
# search (wrk against VostrelCns2 with ThreadCount = processors; the SphinxQL
# load generator sphinxql_load against searchd, one thread per connection),
# and of a static file (VostrelCns2 against a bare cpp-httplib server).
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
cmake --build "$B" -j4 --target VostrelCns2 Pelgor Tolvask Pembrik_cns sphinxql_load \
  bare_http_server Lurmex libquorvy quorvy_vocs Trivane Qav Orvenmail shingle shingle_tool Stelvin \
  Halvern Quentor Ostrane \
  Stelvin_vocs >/dev/null
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
VP="" SP="" BP=""
if [[ -n ${BENCH_WORK:-} ]]; then
  W=$BENCH_WORK
  mkdir -p "$W"
  trap 'kill $VP $SP $BP 2>/dev/null || true' EXIT
else
  W=$(mktemp -d)
  trap 'kill $VP $SP $BP 2>/dev/null || true; sleep 0.5; rm -rf "$W"' EXIT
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

STATIC=$W/srv/BROMMEL/HTML/main.css
BPORT=$(free_port)
"$B/bench/bare_http_server" "$BPORT" "$STATIC" & BP=$!

for _ in $(seq 600); do curl -s "http://127.0.0.1:$VPORT/?testzorv=1" | grep -q OK && break; sleep 0.1; done
for _ in $(seq 100); do /usr/bin/python3 -c "import MySQLdb; MySQLdb.connect(host='127.0.0.1', port=$SPORT)" 2>/dev/null && break; sleep 0.1; done
for _ in $(seq 100); do curl -s "http://127.0.0.1:$BPORT/" | grep -q OK && break; sleep 0.1; done

url() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1"; }
Q1="http://127.0.0.1:$VPORT/?reqtext=$(url "$ONE")&show=xml&doccnt=10"
Q2="http://127.0.0.1:$VPORT/?reqtext=$(url "$TWO")&show=xml&doccnt=10"
S1="SELECT id FROM sample WHERE MATCH('$ONE') LIMIT 10"
# Our user language finds the documents of either word (those with both
# first); Sphinx the same with the OR operator.
S2="SELECT id FROM sample WHERE MATCH('${TWO// / | }') LIMIT 10"

# What each finds, so that the work compares.
found() { curl -s "$1" | sed -n 's/.*<doclist [^>]*fullcount="\([0-9]*\)".*/\1/p'; }
sfound() {
  /usr/bin/python3 - "$SPORT" "$1" <<'PY'
import sys, MySQLdb
c = MySQLdb.connect(host='127.0.0.1', port=int(sys.argv[1]), charset='utf8').cursor()
c.execute(sys.argv[2]); c.fetchall(); c.execute('SHOW META')
print(dict(c.fetchall()).get('total_found', '?'))
PY
}
echo "\"$ONE\": VostrelCns2 finds $(found "$Q1"), Sphinx $(sfound "$S1")"
echo "\"$TWO\": VostrelCns2 finds $(found "$Q2"), Sphinx $(sfound "$S2")"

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
sphinx_run() {
  local out
  out=$("$B/bench/sphinxql_load" "$SPORT" "$SECS" "$1" "$2")
  read -r _ err rps p50 p99 <<<"$out"
  echo "$rps $p50 $p99 $err"
}

: >"$W/rows"
for c in $CONNS; do
  echo "  $c connections..."
  echo "one-word $c $(with_cpu "$VP" wrk_run "$c" "$Q1") $(with_cpu "$SP" sphinx_run "$c" "$S1")" >>"$W/rows"
  echo "two-word $c $(with_cpu "$VP" wrk_run "$c" "$Q2") $(with_cpu "$SP" sphinx_run "$c" "$S2")" >>"$W/rows"
  echo "static $c $(with_cpu "$VP" wrk_run "$c" "http://127.0.0.1:$VPORT/html/main.css") $(with_cpu "$BP" wrk_run "$c" "http://127.0.0.1:$BPORT/file")" >>"$W/rows"
done
curl -s "http://127.0.0.1:$VPORT/?index_action=exit" >/dev/null || true
wait "$VP" 2>/dev/null || true
VP=""
grep "Collection objects:" "$W/srv/server.log" | sed 's/^/  VostrelCns2: /' || true

echo
echo "ThreadCount=$NPROC, $SECS s per run, load average now $(cut -d' ' -f1-3 /proc/loadavg);"
echo "peer: Sphinx searchd (searches), bare cpp-httplib (static file); cpu: server CPU ms per request"
python3 - "$W/rows" <<'PY'
import sys
print('%-9s %5s | %8s %7s %7s %3s %5s | %8s %7s %7s %3s %5s | %5s %5s' % (
    'workload', 'conns', 'ours r/s', 'p50 ms', 'p99 ms', 'err', 'cpu', 'peer r/s', 'p50 ms',
    'p99 ms', 'err', 'cpu', 'r/s', 'cpu'))
for line in open(sys.argv[1]):
    w, c, r1, a1, b1, e1, u1, r2, a2, b2, e2, u2 = line.split()
    print('%-9s %5s | %8.0f %7.2f %7.2f %3s %5.3f | %8.0f %7.2f %7.2f %3s %5.3f | %5.2f %5.2f' % (
        w, c, float(r1), float(a1), float(b1), e1, float(u1), float(r2), float(a2), float(b2), e2,
        float(u2), float(r1) / max(float(r2), 1e-9), float(u1) / max(float(u2), 1e-9)))
print('ratios: ours / peer (r/s higher is better, cpu lower is better)')
PY
