#!/bin/bash
# Requests per second and p99 latency of the search server's liveness test
# and of a 100 KB static file, with wrk (64 connections), against a bare
# cpp-httplib handler measured in the same run; prints the ratios.
#   bench/server_http.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
B=${1:-$ROOT/build/release}
SECS=${SECS:-5}
cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release -DVOSTREL_BENCH=ON >/dev/null
cmake --build "$B" -j4 --target VostrelCns2 bare_http_server test_index_writer >/dev/null
W=$(mktemp -d)
trap 'kill ${SP:-} ${BP:-} 2>/dev/null || true; rm -rf "$W"' EXIT
cp "$B/server/VostrelCns2" "$W/"
mkdir -p "$W/BROMMEL/HTML" "$W/idx"
head -c 75000 /dev/urandom | base64 -w 100 > "$W/BROMMEL/HTML/big.txt"  # about 100 KB
"$B/index/test_index_writer" "$W/idx/IDX_1" "$ROOT"/data/sample/fortunes/2001.03-00{1,2,3}.txt >/dev/null
PS=$((20000 + RANDOM % 5000)); PB=$((PS + 1))
printf 'Port=%s\nIndexFolder=%s/idx\n' "$PS" "$W" > "$W/Vostrel.ini"
"$W/VostrelCns2" > "$W/server.log" 2>&1 & SP=$!
"$B/bench/bare_http_server" "$PB" "$W/BROMMEL/HTML/big.txt" & BP=$!
for i in $(seq 100); do curl -s "http://127.0.0.1:$PS/?testzorv=1" | grep -q OK && break; sleep 0.1; done
run() {  # url -> "rps p99ms"
  wrk -t4 -c64 -d"${SECS}s" --latency "$1" | awk '/Requests\/sec/ {r=$2} / 99%/ {p=$2} END {print r, p}'
}
read -r s1 p1 < <(run "http://127.0.0.1:$PS/?testzorv=1")
read -r b1 q1 < <(run "http://127.0.0.1:$PB/?testzorv=1")
read -r s2 p2 < <(run "http://127.0.0.1:$PS/html/big.txt")
read -r b2 q2 < <(run "http://127.0.0.1:$PB/file")
curl -s "http://127.0.0.1:$PS/?index_action=exit" >/dev/null
python3 - "$s1" "$p1" "$b1" "$q1" "$s2" "$p2" "$b2" "$q2" <<'PY'
import sys
s1, p1, b1, q1, s2, p2, b2, q2 = sys.argv[1:]
print(f"testzorv:   server {float(s1):9.0f} req/s p99 {p1:>8}   bare {float(b1):9.0f} req/s p99 {q1:>8}   ratio {float(s1)/float(b1):.2f}")
print(f"100KB file: server {float(s2):9.0f} req/s p99 {p2:>8}   bare {float(b2):9.0f} req/s p99 {q2:>8}   ratio {float(s2)/float(b2):.2f}")
PY
