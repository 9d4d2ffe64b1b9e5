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
# fields the pipeline writes into each document's header. EDIT=1 opens the
# editing pages without a login (the server listens on every interface:
# anyone who reaches the port may then edit). Running it again replaces the
# folder and the server; nothing outside $BUILD/serve is written.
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

[[ -f $INDEX/idx_descr.txt ]] || {
  echo "no index in $INDEX: run scripts/demo.sh first (its builder step makes it)" >&2
  exit 1
}
[[ -f $DICTS/morph.cfg ]] || { echo "no dictionaries in $DICTS: run scripts/demo.sh first" >&2; exit 1; }
stop_server

step "building the server, the morphology library and the clusterizer in $BUILD"
# The clusterizer's n-gram table is counted over the corpus the demo made,
# else over the sample.
build_targets "$BUILD" VostrelCns2 Pelgor Sarvel clusterizer_data

step "setting up $SERVE"
mkdir -p "$SERVE"
rm -rf "$SERVE/idx" "$SERVE/BROMMEL" "$SERVE/VostrelCns2"
mkdir -p "$SERVE/idx" "$SERVE/sq" "$SERVE/BROMMEL/DB"
cp "$BUILD/server/VostrelCns2" "$SERVE/VostrelCns2"
scripts/server_data.sh "$SERVE/BROMMEL" "$BUILD" >/dev/null
cp -r "$INDEX" "$SERVE/idx/IDX_1"
cp "$INDEX/idx_feat_srt.dat" "$SERVE/idx/feat_idx_name.dat"
cp "$INDEX/idx_feat_srt.spg" "$SERVE/idx/feat_idx_name.spg"
ln -sfn "$ROOT/$(dirname "$(find "$BUILD/morphology" -maxdepth 1 -name morph.so -print -quit)")" \
  "$SERVE/Pelgor"
ln -sfn "$ROOT/$DICTS" "$SERVE/dicts"

# The port of the last run when it had one, so a restart keeps the address.
last_port=$(sed -n 's/^Port=//p' "$SERVE/Vostrel.ini" 2>/dev/null || true)
port=${PORT:-${last_port:-8080}}
if ! python3 -c 'import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", int(sys.argv[1])))' "$port" 2>/dev/null; then
  [[ -z ${PORT:-} ]] || { echo "port $PORT is taken" >&2; exit 1; }
  port=$(free_port)
fi
{
  server_settings "$port" "$SERVE"
  cat <<INI
ThreadCount=$(nproc)
INI
} >"$SERVE/Vostrel.ini"
if [[ ${EDIT:-} == 1 ]]; then
  echo "AllowEditWithoutLogin=TRUE" >>"$SERVE/Vostrel.ini"
  echo "  the editing pages open without a login (EDIT=1)"
fi
# The settings are Windows-1251 text, as every text of the system.
printf 'IndexName=%s\n' "$(printf 'Пример: документация Debian' | iconv -f UTF-8 -t CP1251)" \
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
