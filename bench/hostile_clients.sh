#!/bin/bash
# Hostile clients against the Release server on 127.0.0.1, on demand: the
# memory one request may take under prlimit, and the latency other clients
# see while 600 slow clients each send a byte of their request every 3 s
# (more than the 512 places), beside the same load without them.
#   bench/hostile_clients.sh [BUILD_DIR]      (default build/release)
# INDEX names a main index folder to serve (one with IDX_1, as the demo
# leaves in build/release/demo-index's parent); without it the sample's
# texts are written by the test index writer of TEST_BUILD (build/asan).
# LIMIT_MB (default 8192: each connection thread reserves its stack, 8 MB)
# is the address-space limit of the server, SECS
# (default 15) the length of each load run.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
B=${1:-build/release}
TEST_BUILD=${TEST_BUILD:-build/asan}
LIMIT_MB=${LIMIT_MB:-8192}
SECS=${SECS:-15}
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
cmake --build "$B" -j4 --target VostrelCns2 >/dev/null

W=$(mktemp -d)
PID=""
trap '[[ -n $PID ]] && kill "$PID" 2>/dev/null; sleep 0.3; rm -rf "$W"' EXIT
mkdir -p "$W/BROMMEL/HTML"
cp "$B/server/VostrelCns2" "$W/"
if [[ -n ${INDEX:-} ]]; then
  cp -r "$INDEX" "$W/idx"
else
  mapfile -t docs < <(find data/sample -type f ! -name NOTICE | LC_ALL=C sort)
  "$TEST_BUILD/index/test_index_writer" "$W/idx/IDX_1" "${docs[@]}" >/dev/null
fi
port=$(free_port)
printf 'Port=%s\nIndexFolder=%s/idx\nListenAddress=127.0.0.1\nThreadCount=%s\n' \
  "$port" "$W" "$(nproc)" >"$W/Vostrel.ini"
(cd "$W" && exec prlimit --as=$((LIMIT_MB * 1024 * 1024)) ./VostrelCns2 >server.log 2>&1) &
PID=$!
for _ in $(seq 200); do
  [[ $(curl -s "http://127.0.0.1:$port/?testzorv=1" || true) == OK ]] && break
  sleep 0.1
done
URL="http://127.0.0.1:$port"
hwm() { awk '/VmHWM/ {print int($2 / 1024)}' "/proc/$PID/status"; }

step "one request's memory (server limited to $LIMIT_MB MB of address space)"
before=$(hwm)
for q in "feat_list=*&col_cnt=2147483647&show=html" "feat_list=*&col_cnt=3000000&show=html" \
  "feat_list=*&col_cnt=10000&max_cnt=10000&show=html" "reqtext=a&doccnt=10000&show=xml"; do
  code=$(curl -s -o /dev/null -w '%{http_code}' "$URL/?$q")
  printf '  %-55s HTTP %s, peak resident %s MB\n' "$q" "$code" "$(hwm)"
done
printf '  peak resident grew %d MB over the start (%d MB)\n' $(($(hwm) - before)) "$before"
kill -0 "$PID" || { echo "the server died" >&2; exit 1; }

load() {
  wrk -t2 -c8 -d"${SECS}s" --latency "$URL/?testzorv=1" |
    awk '/ 99%/ {p99=$2} /^ *Latency +[0-9]/ {max=$4} /Non-2xx/ {bad=$NF} /Requests\/sec/ {rps=$2}
         END {printf "p99 %s, max %s, %s req/s, non-2xx %s\n", p99, max, rps, bad ? bad : 0}'
}
step "8 clients alone"
echo "  $(load)"
step "8 clients beside 600 slow ones (a header byte every 3 s)"
python3 - "$port" "$((SECS + 5))" <<'PY' &
import socket, sys, time
port, secs = int(sys.argv[1]), float(sys.argv[2])
conns = []
for _ in range(600):
    s = socket.socket()
    s.connect(("127.0.0.1", port))
    s.send(b"G")
    conns.append(s)
end = time.time() + secs
msg = b"ET /?testzorv=1 HTTP/1.1\r\nHost: localhost\r\nX-Slow: " + b"a" * 1000
i = 0
while time.time() < end:
    for s in list(conns):
        try:
            s.send(msg[i:i + 1] or b"a")
        except OSError:
            conns.remove(s)
    i += 1
    time.sleep(3)
print("  slow clients still open at the end: %d of 600" % len(conns))
PY
SLOW=$!
sleep 2
echo "  $(load)"
wait "$SLOW"
kill -0 "$PID" || { echo "the server died" >&2; exit 1; }
