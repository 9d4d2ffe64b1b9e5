#!/usr/bin/env bash
# Serves the demo's index to a browser: VostrelCns2 in a program folder of
# its own ($BUILD/serve) over the index folder that scripts/demo.sh left in
# $BUILD/demo-index, with the morphology, the clusterizer and its data, a
# folder of saved queries and the search page's files.
#   scripts/serve.sh          (re)starts the server and prints its address
#   scripts/serve.sh stop     stops it
#   scripts/serve.sh status   says whether it runs
# PORT chooses the port (8080, or a free one when 8080 is taken), BUILD_DIR
# the Release tree (build/release). Titles, dates and sources come from the
# fields the pipeline writes into each document's header.
#   DOCS=FOLDER scripts/serve.sh
# serves the HTML and text files of FOLDER instead: it builds what the road
# needs (programs, dictionaries, the libraries' data), packs the files as
# scripts/pack_sample.sh packs the sample (each sub-folder of FOLDER is the
# source of its documents, files directly in FOLDER have FOLDER's name as
# theirs; a text file becomes a page with its first line as title; any code
# page the pipeline's detection knows), runs the whole road over them into
# $BUILD/docs-index and serves that index. The server listens on 127.0.0.1
# only; LISTEN_ADDRESS=0.0.0.0 opens it to every interface (and
# SERVER_NAMES=name,... lets browsers reach it by those host names). EDIT=1
# opens the editing pages without a login: anyone who reaches the port may
# then edit. Running it again replaces the folder and the server; nothing
# outside $BUILD/serve is written.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd -P)
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
BUILD=${BUILD_DIR:-build/release}
DICTS=build/dicts
SERVE="$ROOT/$BUILD/serve"
INDEX="$BUILD/demo-index"

server_pid() {
  local pid
  [[ -f $SERVE/server.pid ]] || return 1
  pid=$(<"$SERVE/server.pid")
  # Only the program of this folder is ours to stop.
  [[ $pid =~ ^[0-9]+$ ]] && [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$SERVE/VostrelCns2" ]] ||
    return 1
  echo "$pid"
}

stop_server() {
  local pid port
  pid=$(server_pid) || { rm -f "$SERVE/server.pid"; return 0; }
  port=$(sed -n 's/^Port=//p' "$SERVE/Vostrel.ini")
  curl -s -o /dev/null "http://127.0.0.1:$port/?index_action=exit" || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && kill "$pid"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  rm -f "$SERVE/server.pid"
  echo "stopped the server of $SERVE (process $pid)"
}

# docs_road: the road over the files of DOCS into $BUILD/docs-index.
docs_road() {
  step "building the road's programs and libraries in $BUILD"
  scripts/setup.sh >/dev/null
  build_targets "$BUILD" Tolvask Pelgor Pelgor_tool Lurmex libquorvy quorvy_vocs Trivane Qav \
    Orvenmail shingle shingle_tool Stelvin Stelvin_vocs Pembrik_cns Halvern Quentor Ostrane
  if [[ ! -f $DICTS/.complete || ! -f $DICTS/etc/mistat.txt ]]; then
    step "the morphology dictionaries and their statistics in build/ (once, some minutes)"
    TOOLS_DIR=$BUILD scripts/build_dictionaries.sh build
    scripts/make_corpus.sh
    TOOLS_DIR=$BUILD scripts/train_statistics.sh build "$DICTS"
  fi
  step "the libraries' data (once per build tree)"
  road_data "$BUILD" "$DICTS"
  local work=$BUILD/docs-road
  rm -rf "$work"
  mkdir -p "$work/sample"
  # The pages and texts of DOCS, one sub-folder a source; a text becomes a
  # page (its first line the title), whatever its code page: only the
  # ASCII signs of markup are escaped, and the pipeline detects the rest.
  python3 - "$DOCS" "$work/sample" <<'PY'
import os, sys
src, out = sys.argv[1], sys.argv[2]
top = os.path.basename(src.rstrip('/')) or 'docs'
n = 0
for root, dirs, files in os.walk(src):
    dirs.sort()
    rel = os.path.relpath(root, src)
    folder = top if rel == '.' else rel.split(os.sep)[0]
    sub = '' if rel == '.' or os.sep not in rel else '_'.join(rel.split(os.sep)[1:]) + '_'
    for f in sorted(files):
        ext = os.path.splitext(f)[1].lower()
        if ext not in ('.htm', '.html', '.txt', '.text'):
            continue
        data = open(os.path.join(root, f), 'rb').read()
        if ext in ('.txt', '.text'):
            esc = data.replace(b'&', b'&amp;').replace(b'<', b'&lt;').replace(b'>', b'&gt;')
            first = next((l.strip() for l in esc.splitlines() if l.strip()), f.encode())
            data = b'<html><head><title>' + first[:200] + b'</title></head><body><pre>' + esc + \
                b'</pre></body></html>'
        os.makedirs(os.path.join(out, folder), exist_ok=True)
        name = sub + os.path.splitext(f)[0].replace('.', '_') + '.html'
        with open(os.path.join(out, folder, name), 'wb') as o:
            o.write(data)
        n += 1
if n == 0:
    sys.exit('no HTML or text files in ' + src)
print('  %d documents from %s' % (n, src))
PY
  local count
  count=$(find "$work/sample" -type f | wc -l)
  step "the road over them: Tolvask with every library, then Pembrik_cns"
  SOURCE_SUFFIX='' TOLVASK_EXTRA='AUTO_DECODE=TRUE' \
    road_pre_list "$BUILD" "$DICTS" "$work" "$work/sample" $(((count + 19) / 20))
  road_index "$BUILD" "$work" "$BUILD/docs-index"
  echo "  Pembrik_cns: $(sed -n 's/^DOC_COUNT=//p' "$BUILD/docs-index/idx_descr.txt") documents indexed"
}

case ${1:-start} in
  stop)
    stop_server
    exit 0
    ;;
  status)
    if pid=$(server_pid); then
      echo "running: http://127.0.0.1:$(sed -n 's/^Port=//p' "$SERVE/Vostrel.ini")/ (process $pid)"
    else
      echo "not running"
    fi
    exit 0
    ;;
  start) ;;
  *)
    echo "usage: scripts/serve.sh [start|stop|status]" >&2
    exit 2
    ;;
esac

if [[ -n ${DOCS:-} ]]; then
  [[ -d $DOCS ]] || { echo "DOCS=$DOCS is not a folder" >&2; exit 1; }
  DOCS=$(cd "$DOCS" && pwd)
  docs_road
  INDEX="$BUILD/docs-index"
fi
[[ -f $INDEX/idx_descr.txt ]] || {
  echo "no index in $INDEX: run scripts/demo.sh first (its builder step makes it)" >&2
  exit 1
}
[[ -f $DICTS/morph.cfg ]] || { echo "no dictionaries in $DICTS: run scripts/demo.sh first" >&2; exit 1; }
stop_server

step "building the server, the morphology library and the clusterizer in $BUILD"
# The clusterizer's n-gram table is counted over the corpus the demo made,
# else over the sample.
build_targets "$BUILD" VostrelCns2 Pelgor libquorvy Sarvel clusterizer_data

step "setting up $SERVE"
mkdir -p "$SERVE"
rm -rf "$SERVE/idx" "$SERVE/BROMMEL" "$SERVE/VostrelCns2"
mkdir -p "$SERVE/idx" "$SERVE/sq" "$SERVE/BROMMEL/DB"
cp "$BUILD/server/VostrelCns2" "$SERVE/VostrelCns2"
scripts/server_data.sh "$SERVE/BROMMEL" "$BUILD" >/dev/null
install_index "$INDEX" "$SERVE"
server_links "$BUILD" "$DICTS" "$SERVE"

# The port of the last run when it had one, so a restart keeps the address.
last_port=$(sed -n 's/^Port=//p' "$SERVE/Vostrel.ini" 2>/dev/null || true)
port=${PORT:-${last_port:-8080}}
if ! python3 -c 'import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[2], int(sys.argv[1])))' "$port" "${LISTEN_ADDRESS:-127.0.0.1}" 2>/dev/null; then
  [[ -z ${PORT:-} ]] || { echo "port $PORT is taken" >&2; exit 1; }
  port=$(free_port)
fi
{
  server_settings "$port" "$SERVE"
  cat <<INI
ThreadCount=$(nproc)
ServerNames=${SERVER_NAMES:-}
INI
} >"$SERVE/Vostrel.ini"
if [[ ${EDIT:-} == 1 ]]; then
  echo "AllowEditWithoutLogin=TRUE" >>"$SERVE/Vostrel.ini"
  echo "  the editing pages open without a login (EDIT=1)"
fi
# The settings are Windows-1251 text, as every text of the system.
index_name='Пример: документация Debian'
[[ -z ${DOCS:-} ]] || index_name="Документы: $(basename "$DOCS")"
printf 'IndexName=%s\n' "$(printf '%s' "$index_name" | iconv -f UTF-8 -t CP1251//TRANSLIT)" \
  >>"$SERVE/Vostrel.ini"

(cd "$SERVE" && exec setsid ./VostrelCns2 >server.log 2>&1 </dev/null) &
echo $! >"$SERVE/server.pid"
pid=$!
for _ in $(seq 300); do
  [[ $(curl -s "http://127.0.0.1:$port/?testzorv=1" || true) == OK ]] && break
  kill -0 "$pid" 2>/dev/null || { tail -20 "$SERVE/server.log" >&2; rm -f "$SERVE/server.pid"; exit 1; }
  sleep 0.1
done
[[ $(curl -s "http://127.0.0.1:$port/?testzorv=1" || true) == OK ]] ||
  { echo "the server did not answer; its log: $SERVE/server.log" >&2; exit 1; }
cat <<TEXT
The search page: http://127.0.0.1:$port/
  (result lists: http://127.0.0.1:$port/?reqtext=пакеты&show=xml, or show=json)
Server log: $SERVE/server.log; stop it with: scripts/serve.sh stop
TEXT
