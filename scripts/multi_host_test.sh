#!/usr/bin/env bash
# The layout for several machines, tried out on one: hosts are network
# namespaces on one bridge (every address lies inside namespaces this script
# makes and removes), the shared folder stands for the NFSv4 export.
#
#   sudo scripts/multi_host_test.sh        (root: namespaces, a bridge)
#
# It runs, in this order, and stops at the first check that fails:
#  1. two pipeline copies (pipe1, pipe2) as jobs of the systemd template
#     scripts/multi_host/vostrel-pipeline@.service over one shared folder:
#     every archive is analysed once;
#  2. the builder (host "builder") indexes the documents: four quarters and
#     the front's own index of all of them in one feature-synchronisation
#     folder, and the first half of the list into a live folder (merge on);
#  3. three servers (s1..s3) over the live folder, registered under their
#     public addresses, behind HAProxy (host "lb", health check testzorv);
#     wrk from host "client" through HAProxy while s2 is stopped (SIGSTOP)
#     and then s3 killed: no request may fail;
#  4. the second half merged into the live folder: the builder's reload
#     reaches every server, each then finds the new documents;
#  5. four quarter servers (q1..q4, each on a copy of its folder) and a
#     front asking them by sub-requests: the front's answer equals its own
#     index's; with q4 cut off the network the answer comes within the
#     timeout with the partial-result warning.
# Needs: ip, haproxy, wrk, curl, python3; builds its programs in build/release
# (BUILD overrides) and reads the dictionaries of DICTS (default build/dicts).
# Load loops are bounded (wrk -d); everything started is stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd -P)
source scripts/lib.sh
BUILD=${BUILD:-build/release}
DICTS=$(cd "${DICTS:-build/dicts}" && pwd -P)
[[ $(id -u) == 0 ]] || { echo "needs root (network namespaces)" >&2; exit 1; }
for t in ip haproxy wrk curl python3; do
  command -v "$t" >/dev/null || { echo "$t is not installed (scripts/setup.sh)" >&2; exit 1; }
done
[[ -f $DICTS/ru/big.bin ]] || { echo "no dictionaries in $DICTS" >&2; exit 1; }

WORK=$(mktemp -d /tmp/vostrel_hosts.XXXXXX)
NET=10.211.7  # inside the namespaces below only
BR=vh111br
PIDS=()
HOSTS=()
declare -A PID # the server process of each host
LINKS=()
cleanup() {
  local p
  for p in "${PIDS[@]}"; do
    kill -CONT "$p" 2>/dev/null || true
    pkill -P "$p" 2>/dev/null || true
    kill "$p" 2>/dev/null || true
  done
  sleep 0.5
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  for h in "${HOSTS[@]}"; do ip netns del "vh-$h" 2>/dev/null || true; done
  for l in "${LINKS[@]}"; do ip link del "$l" 2>/dev/null || true; done
  ip link del "$BR" 2>/dev/null || true
  [[ -n ${KEEP:-} ]] || rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

step "building the programs in $BUILD"
build_targets "$BUILD" VostrelCns2 Pembrik_cns Tolvask Pelgor
PEMBRIK="$ROOT/$BUILD/builder/Pembrik_cns"
[[ -x $PEMBRIK ]] || PEMBRIK=$(find "$ROOT/$BUILD" -type f -name Pembrik_cns -perm -u+x -print -quit)
SERVER="$ROOT/$BUILD/server/VostrelCns2"
MORPH_DIR=$(dirname "$(find "$ROOT/$BUILD/morphology" -maxdepth 1 -name morph.so -print -quit)")

step "hosts: network namespaces on the bridge $BR ($NET.0/24)"
declare -A ADDR=([pipe1]=11 [pipe2]=12 [builder]=13 [s1]=21 [s2]=22 [s3]=23 [lb]=30
  [q1]=41 [q2]=42 [q3]=43 [q4]=44 [front]=50 [client]=60)
ip link add "$BR" type bridge
ip link set "$BR" up
for h in "${!ADDR[@]}"; do
  HOSTS+=("$h")
  ip netns add "vh-$h"
  ip link add "vh-$h-a" type veth peer name "vh-$h-b"
  ip link set "vh-$h-b" netns "vh-$h"
  ip link set "vh-$h-a" master "$BR" up
  ip -n "vh-$h" addr add "$NET.${ADDR[$h]}/24" dev "vh-$h-b"
  ip -n "vh-$h" link set "vh-$h-b" up
  ip -n "vh-$h" link set lo up
done
at() { ip netns exec "vh-$1" "${@:2}"; }
addr() { echo "$NET.${ADDR[$1]}"; }
echo "  ${#ADDR[@]} hosts"

SHARED=$WORK/nfs  # the NFSv4 export on real hosts
mkdir -p "$SHARED"
step "pipeline: two copies as jobs of the systemd template over $SHARED/in"
scripts/pack_sample.sh "$SHARED/in" 24 >/dev/null
# Each document's number as a header field: the front and the quarter
# servers name documents by it (DOCNO), since their own ids differ.
python3 - "$SHARED/in" "$ROOT/data/sample" <<'PY'
import os, sys, zipfile
root, sample = sys.argv[1], sys.argv[2]
files = sorted(os.path.relpath(os.path.join(d, f), sample)
               for d, _, fs in os.walk(sample) for f in fs if f != "NOTICE")
number = {f.replace("/", "_").rsplit(".", 1)[0] + ".hdr": i + 1 for i, f in enumerate(files)}
for d, _, fs in os.walk(root):
    for f in fs:
        if not f.endswith("hdr.zip"):
            continue
        p = os.path.join(d, f)
        with zipfile.ZipFile(p) as z:
            items = [(i, z.read(i)) for i in z.infolist()]
        with zipfile.ZipFile(p + ".new", "w", zipfile.ZIP_DEFLATED) as z:
            for info, data in items:
                z.writestr(info, data + b"DocNo=%d\n" % number[info.filename])
        st = os.stat(p)
        os.replace(p + ".new", p)
        os.utime(p, (st.st_atime, st.st_mtime))
PY
UNIT=scripts/multi_host/vostrel-pipeline@.service
for i in 1 2; do
  mkdir -p "$WORK/pipe/$i"
  # Its settings, as on every host; the morphology alone (ROAD_MODE=full:
  # every library of the road, whose data takes long to build first).
  tolvask_copy "$BUILD" "$DICTS" "$WORK/pipe/$i" "${ROAD_MODE:-morph}"
done
if command -v systemd-analyze >/dev/null; then
  sed "s|/opt/vostrel/pipeline|$WORK/pipe|g; s|/srv/vostrel/shared|$SHARED|g" "$UNIT" \
    >"$WORK/vostrel-pipeline@.service"
  systemd-analyze verify "$WORK/vostrel-pipeline@.service" 2>&1 | grep -v 'Failed to prepare' |
    sed 's/^/  systemd-analyze: /' || true
fi
start=$SECONDS
for i in 1 2; do
  # The template's command line, instance i, on host pipe<i> (no systemd
  # runs as process 1 here).
  cmd=$(sed -n 's/^ExecStart=//p' "$UNIT" |
    sed "s|%i|$i|g; s|/opt/vostrel/pipeline|$WORK/pipe|g; s|/srv/vostrel/shared|$SHARED|g")
  read -r -a argv <<<"$cmd"
  (cd "$WORK/pipe/$i" && at "pipe$i" "${argv[@]}" >"$WORK/pipe/$i/run.log" 2>&1) &
  PIDS+=($!)
done
wait "${PIDS[-1]}" "${PIDS[-2]}" || fail "a pipeline copy failed: $(tail -5 "$WORK"/pipe/*/run.log)"
archives=$(find "$SHARED/in" -name '*htm.zip' -size +22c | wc -l)
pre=$(find "$SHARED/in" -name '*pre.zip' | wc -l)
docs=$(find "$SHARED/in" -name '*pre.zip' -exec unzip -Z1 {} \; | wc -l)
echo "  $archives archives with documents, $pre analysed ($docs documents) in $((SECONDS - start))s"
[[ $pre == "$archives" ]] || fail "$pre pre-index archives for $archives archives"
[[ $(find "$SHARED/in" -name '*pre.zip' -exec unzip -Z1 {} \; | sort | uniq -d | wc -l) == 0 ]] ||
  fail "a document was analysed twice"

step "builder: quarters, the front's index and the first half of the live folder"
python3 - "$SHARED/in" "$ROOT/data/sample" "$WORK/list.txt" <<'PY'
import os, subprocess, sys
root, sample, out = sys.argv[1:]
files = sorted(os.path.relpath(os.path.join(d, f), sample)
               for d, _, fs in os.walk(sample) for f in fs if f != "NOTICE")
number = {f.replace("/", "_").rsplit(".", 1)[0] + ".pre": i + 1 for i, f in enumerate(files)}
rows = []
for d, _, fs in os.walk(root):
    for f in fs:
        if f.endswith("pre.zip"):
            p = os.path.join(d, f)
            for m in subprocess.run(["unzip", "-Z1", p], capture_output=True, text=True,
                                    check=True).stdout.split():
                rows.append((number[m], "%s/%s" % (p, m)))
with open(out, "w") as o:
    for n, m in sorted(rows):
        o.write("%d\t%s\n" % (n, m))
PY
total=$(wc -l <"$WORK/list.txt")
DOCNO_SETTING='FEAT_HDR_INFO=,DOCNO,DocNo,0,,'
BUILDER_EXTRA="$DOCNO_SETTING
FEAT_SYNC_PATH=$SHARED/sync" builder_settings >"$WORK/list.ini"
mkdir -p "$SHARED/sync" "$SHARED/out"
build_list() { # NAME LIST: an index folder NAME built from LIST in the sync folder
  at builder "$PEMBRIK" -ini "$WORK/list.ini" -i "$2" -o "$SHARED/out" -temp "$WORK/b_$1" \
    >"$WORK/b_$1.log" 2>&1 || fail "builder ($1): $(iconv -f CP866 -t UTF-8 "$WORK/b_$1.log" | tail -5)"
  mkdir -p "$SHARED/idx_$1"
  mv "$WORK/b_$1/Iter_1" "$SHARED/idx_$1/IDX_1"
}
for k in 1 2 3 4; do
  awk -v k="$k" -v n="$total" 'NR > (k - 1) * n / 4 && NR <= k * n / 4' "$WORK/list.txt" >"$WORK/q$k.txt"
  build_list "q$k" "$WORK/q$k.txt"
done
build_list all "$WORK/list.txt"
# Every folder of the layout reads the names through the synchronisation
# folder's dictionary: it knows the words of every quarter.
for d in q1 q2 q3 q4 all; do
  cp "$SHARED/sync/feat_srt_name.dat" "$SHARED/idx_$d/feat_idx_name.dat"
  cp "$SHARED/sync/feat_srt_name.spg" "$SHARED/idx_$d/feat_idx_name.spg"
done
echo "  $total documents: quarters of $(wc -l <"$WORK/q1.txt"), $(wc -l <"$WORK/q2.txt")," \
  "$(wc -l <"$WORK/q3.txt"), $(wc -l <"$WORK/q4.txt"); the front's index of all"

LIVE=$SHARED/live
mkdir -p "$LIVE"
BUILDER_EXTRA="$DOCNO_SETTING
NotifyHosts=$(addr s1),$(addr s2),$(addr s3)" builder_settings | grep -v '^UNION_OFF=' >"$WORK/live.ini"
head -n $((total / 2)) "$WORK/list.txt" >"$WORK/half1.txt"
tail -n +$((total / 2 + 1)) "$WORK/list.txt" >"$WORK/half2.txt"
live_merge() { # LIST
  rm -rf "$WORK/live_work"
  at builder "$PEMBRIK" -ini "$WORK/live.ini" -i "$1" -o "$LIVE" -temp "$WORK/live_work" \
    >>"$WORK/live.log" 2>&1 || fail "live merge: $(iconv -f CP866 -t UTF-8 "$WORK/live.log" | tail -5)"
}
live_merge "$WORK/half1.txt"
echo "  live folder: the first $(wc -l <"$WORK/half1.txt") documents merged in"

# server HOST FOLDER INDEX EXTRA: a server on HOST's address, port 8080.
server() {
  local h=$1 dir=$WORK/hosts/$1
  mkdir -p "$dir/BROMMEL" "$dir/sq"
  cp "$SERVER" "$dir/VostrelCns2"
  scripts/server_data.sh "$dir/BROMMEL" "$BUILD" >/dev/null
  ln -sfn "$MORPH_DIR" "$dir/Pelgor"
  ln -sfn "$DICTS" "$dir/dicts"
  { server_settings 8080 "$dir" | sed "s|^IndexFolder=.*|IndexFolder=$2|"
    echo "PublicHost=$(addr "$h")"
    echo "ServiceTrustedHosts=$(addr builder)"
    echo "ThreadCount=4"
    printf '%s\n' "${@:3}"; } >"$dir/Vostrel.ini"
  local pin=()
  [[ -z ${SERVER_CPU:-} ]] || pin=(taskset -c "$SERVER_CPU")
  (cd "$dir" && exec ip netns exec "vh-$h" "${pin[@]}" ./VostrelCns2 >"$dir/out.log" 2>&1) &
  PIDS+=($!)
  PID[$h]=$!
}
ready() { # HOST
  local i
  for i in $(seq 300); do
    [[ $(at client curl -s -m 1 "http://$(addr "$1"):8080/?testzorv=1" 2>/dev/null) == OK ]] && return 0
    sleep 0.2
  done
  fail "server $1 did not start: $(tail -5 "$WORK/hosts/$1/out.log")"
}
# The number of documents HOST finds for a query (its fullcount).
count() { # HOST QUERY [EXTRA PARAMS]
  at client curl -s -m 30 -G "http://$(addr "$1"):8080/" --data-urlencode "reqtext=$2" \
    -d show=xml -d doccnt=0 ${3:+-d "$3"} | sed -n 's/.*fullcount="\([0-9]*\)".*/\1/p' | head -1
}

step "three servers over the live folder behind HAProxy"
for h in s1 s2 s3; do server "$h" "$LIVE"; done
for h in s1 s2 s3; do ready "$h"; done
grep -h '^KEX=' "$LIVE"/*.kex.tmp | sort -u | sed 's/^/  registered: /'
servers=""
for h in s1 s2 s3; do servers+="    server $h $(addr "$h"):8080 check"$'\n'; done
sed "s|@BIND@|$(addr lb):8080|; s|@SERVER_TIMEOUT@|2s|" scripts/multi_host/haproxy.cfg.in |
  python3 -c 'import sys; print(sys.stdin.read().replace("@SERVERS@\n", sys.argv[1]))' "$servers" \
    >"$WORK/haproxy.cfg"
haproxy -c -q -f "$WORK/haproxy.cfg" || fail "haproxy does not take its settings"
(exec ip netns exec vh-lb haproxy -db -f "$WORK/haproxy.cfg" >"$WORK/haproxy.log" 2>&1) &
PIDS+=($!)
for _ in $(seq 50); do at client curl -s -m 1 "http://$(addr lb):8080/?testzorv=1" | grep -q OK && break; sleep 0.2; done
WORD=пакет
before=$(count s1 "$WORD")
echo "  \"$WORD\": $before documents on s1, $(count s2 "$WORD") on s2, $(count s3 "$WORD") on s3"

load() { # WHAT SECONDS ACTION: wrk through HAProxy while ACTION runs after 2 s
  local q
  q=$(python3 -c 'import urllib.parse, sys; print(urllib.parse.quote(sys.argv[1]))' "$WORD")
  at client wrk -t2 -c16 -d"$2"s --timeout 10s "http://$(addr lb):8080/?show=xml&doccnt=10&reqtext=$q" \
    >"$WORK/wrk_$1.txt" 2>&1 &
  local w=$!
  sleep 2
  eval "$3"
  wait "$w"
  local reqs errors non2xx
  reqs=$(awk '/requests in/ {print $1}' "$WORK/wrk_$1.txt")
  errors=$(sed -n 's/.*Socket errors: \(.*\)/\1/p' "$WORK/wrk_$1.txt")
  non2xx=$(sed -n 's/.*Non-2xx or 3xx responses: \([0-9]*\).*/\1/p' "$WORK/wrk_$1.txt")
  echo "  $1: $reqs requests, socket errors: ${errors:-none}, failed answers: ${non2xx:-0}"
  [[ -z $errors && -z $non2xx && ${reqs:-0} -gt 0 ]] || fail "$1 lost requests: $(cat "$WORK/wrk_$1.txt")"
}
load "s2 stopped" 8 "kill -STOP ${PID[s2]}"
kill -CONT "${PID[s2]}"
load "s3 killed" 6 "kill -9 ${PID[s3]}"
grep -E 'is DOWN|is UP' "$WORK/haproxy.log" | sed 's/^.*Server /  haproxy: /' | head -6 || true

step "live merge of the second half: the builder's reload reaches every server"
server s3 "$LIVE" # back after the kill
ready s3
live_merge "$WORK/half2.txt"
iconv -f CP866 -t UTF-8 "$WORK/live.log" | grep -i 'restart searchers' | tail -1 | sed 's/^/  builder: /' || true
want=$(count s1 "$WORD")
for h in s1 s2 s3; do
  n=""
  for _ in $(seq 50); do
    n=$(count "$h" "$WORD")
    [[ $n -gt $before ]] && break
    sleep 0.2
  done
  echo "  $h: \"$WORD\" $before -> $n documents; reloads in its log:" \
    "$(grep -c 'index_action=reload_index' "$WORK/hosts/$h/out.log" || true)"
  [[ $n -gt $before && $n == "$want" ]] || fail "$h did not take the merged index"
done

step "quarter servers on copies of their folders, and a front with sub-requests"
fronts=()
for k in 1 2 3 4; do
  mkdir -p "$WORK/hosts/q$k"
  cp -a "$SHARED/idx_q$k" "$WORK/hosts/q$k/idx" # the host's own copy
  server "q$k" "$WORK/hosts/q$k/idx"
  fronts+=("EXTERNAL_SEARCHER=q$k|$(addr "q$k"):8080/")
done
server front "$SHARED/idx_all" "${fronts[@]}" "SubReqTimeoutMs=2000"
for h in q1 q2 q3 q4 front; do ready "$h"; done
sub() { # WORDS: the front's query over the four quarters
  local q="" k
  for k in 1 2 3 4; do q+="${q:+ OR }(/DOCNO*HDR=[q$k: $1])"; done
  echo "$q"
}
# The sub-requests are understood, asked and answered without a warning.
clean=$(at client curl -s -m 30 -G "http://$(addr front):8080/" --data-urlencode "reqtext=$(sub "$WORD")" \
  -d show=xml -d doccnt=0)
! grep -q '<warning' <<<"$clean" || fail "the front warns: $(grep -o 'info="[^"]*"' <<<"$clean")"
for k in 1 2 3 4; do
  grep -q 'getfull=1000000' "$WORK/hosts/q$k/out.log" || fail "the front did not ask q$k"
done
printf '  %-18s %6s %10s\n' query own "via q1..q4"
for w in "пакет" "в" "и" "для" "система файлов" "система & файлов"; do
  own=$(count front "$w")
  via=$(count front "$(sub "$w")")
  printf '  %-18s %6s %10s\n' "$w" "$own" "$via"
  [[ $own == "$via" && -n $own ]] || fail "the front's sub-requests give $via, its own index $own"
done
ip link set vh-q4-a down # q4 cut off: its packets go nowhere
start=$(date +%s%N)
answer=$(at client curl -s -m 30 -G "http://$(addr front):8080/" --data-urlencode "reqtext=$(sub "$WORD")" \
  -d show=json -d doccnt=0)
ms=$((($(date +%s%N) - start) / 1000000))
ip link set vh-q4-a up
part=$(sed -n 's/.*"fullcount":\([0-9]*\).*/\1/p' <<<"$answer")
echo "  q4 cut off: $part of $(count front "$WORD") documents in ${ms} ms; warnings:"
python3 -c 'import json, sys; [print("   ", w["info"]) for w in json.loads(sys.argv[1]).get("warnings", [])]' \
  "$answer"
grep -q '"warnings":\[' <<<"$answer" || fail "no warning for the partition: $answer"
[[ $ms -lt 4000 ]] || fail "the partial answer took ${ms} ms"
echo "all checks passed"
[[ -n ${BENCH:-} ]] || exit 0

# ---- Benchmark (bench/multi_host.sh): rates and latencies through wrk ----
CPUS=${BENCH_CPUS:-12,13,14}  # the servers' processors: few, the machine is shared
WRK_CPUS=${BENCH_WRK_CPUS:-9,10,11}
IFS=, read -r -a cpu <<<"$CPUS"
rate() { # HOST URL-QUERY CONNECTIONS: requests/s and p50 (ms) of 8 s of wrk
  local c=$3 t
  t=$((c < 4 ? c : 4))
  at client taskset -c "$WRK_CPUS" wrk -t"$t" -c"$c" -d8s --latency --timeout 10s \
    "http://$(addr "$1"):8080/?show=xml&doccnt=10&$2" >"$WORK/bench.txt" 2>&1
  awk '/Requests\/sec/ {r=$2} /^ +50%/ {p=$2} /Non-2xx/ {e=$NF}
       END {u=p; sub(/[a-z]+$/, "", u); if (p ~ /us$/) u/=1000; else if (p ~ /[^m]s$/) u*=1000;
            printf "%.0f %.1f %s", r, u, (e ? e : 0)}' "$WORK/bench.txt"
}
enc() { python3 -c 'import urllib.parse, sys; print("reqtext=" + urllib.parse.quote(sys.argv[1]))' "$1"; }
delay_link() { # HOST MS: every packet of HOST's link waits MS each way
  local h=$1 d=$WORK/vde_$1
  mkdir -p "$d"
  LINKS+=("vh-$h-ta" "vh-$h-tb" "vh-$h-br")
  ip tuntap add "vh-$h-ta" mode tap
  ip tuntap add "vh-$h-tb" mode tap
  ip link add "vh-$h-br" type bridge
  ip link set "vh-$h-a" nomaster
  ip link set "vh-$h-a" master "vh-$h-br"
  ip link set "vh-$h-ta" master "vh-$h-br"
  ip link set "vh-$h-tb" master "$BR"
  for l in "vh-$h-br" "vh-$h-ta" "vh-$h-tb"; do ip link set "$l" up; done
  vde_switch --daemon --hub --tap "vh-$h-ta" --sock "$d/sw" --pidfile "$d/sw.pid" </dev/null >"$d/sw.log" 2>&1
  setsid -f sh -c "echo \$\$ >$d/wf.pid; sleep infinity | exec wirefilter -v $d/sw:tap://vh-$h-tb -d $2" \
    </dev/null >"$d/wf.log" 2>&1
  sleep 1
  PIDS+=("$(cat "$d/sw.pid")" "$(cat "$d/wf.pid")")
}
step "benchmark: the front with sub-requests against one server over the same documents"
echo "| delay on q4's link | connections | one server req/s | p50 ms | front req/s | p50 ms | ratio |"
echo "|---|---|---|---|---|---|---|"
bench_front() { # DELAY-LABEL
  local c r1 p1 e1 r2 p2 e2
  for c in 1 8 64; do
    read -r r1 p1 e1 <<<"$(rate front "$(enc "$WORD")" "$c")"
    read -r r2 p2 e2 <<<"$(rate front "$(enc "$(sub "$WORD")")" "$c")"
    printf '| %s | %d | %s | %s | %s | %s | %s |\n' "$1" "$c" "$r1" "$p1" "$r2" "$p2" \
      "$(python3 -c "print(f'{$r2 / max($r1, 1):.2f}')")"
    [[ $e1 == 0 && $e2 == 0 ]] || echo "  (failed answers: $e1, $e2)"
  done
}
bench_front "none"
delay_link q4 50
at client curl -s -o /dev/null -w '  a request to q4 now takes %{time_total} s\n' "http://$(addr q4):8080/?testzorv=1"
bench_front "50 ms each way"

step "benchmark: HAProxy over three servers against one server, each held to one processor ($CPUS)"
for h in s1 s2 s3; do kill "${PID[$h]}" 2>/dev/null || true; done
sleep 1
k=0
for h in s1 s2 s3; do
  SERVER_CPU=${cpu[$k]} server "$h" "$LIVE"
  k=$((k + 1))
done
for h in s1 s2 s3; do ready "$h"; done
read -r r1 p1 e1 <<<"$(rate s1 "$(enc "$WORD")" 64)"
read -r r3 p3 e3 <<<"$(rate lb "$(enc "$WORD")" 64)"
echo "| 64 connections | req/s | p50 ms |"
echo "|---|---|---|"
echo "| one server (1 of the processors) | $r1 | $p1 |"
echo "| HAProxy over three (one each) | $r3 | $p3 |"
echo "| ratio | $(python3 -c "print(f'{$r3 / max($r1, 1):.2f}')") | |"
[[ $e1 == 0 && $e3 == 0 ]] || echo "  (failed answers: $e1, $e3)"
