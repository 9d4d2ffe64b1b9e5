#!/usr/bin/env bash
# Search server: VostrelCns2 started on a free port of 127.0.0.1 over the
# index folder the builder step (50-builder.sh) made of the sample, a few
# Russian searches in the user query language sent over HTTP as a browser or
# another program sends them, their counts and best documents printed with
# the titles, dates, sources and snippets the server answers, and the server
# stopped again.
# demo-targets: VostrelCns2 Pelgor libquorvy Sarvel clusterizer_data
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
BUILD=${BUILD:-build/release}
INDEX="$BUILD/demo-index"
DICTS=build/dicts
VOSTREL=$(find "$BUILD" -type f -name VostrelCns2 -perm -u+x -print -quit)
MORPH=$(find "$BUILD" -type f -name morph.so -print -quit)
[[ -n $VOSTREL ]] || { echo "VostrelCns2 is not built in $BUILD" >&2; exit 1; }
[[ -n $MORPH ]] || { echo "morph.so is not built in $BUILD" >&2; exit 1; }
[[ -f $INDEX/idx_descr.txt ]] || { echo "no index in $INDEX: run 50-builder.sh first" >&2; exit 1; }

WORK=$(mktemp -d)
pid=""
stop_server() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
    curl -s -o /dev/null "http://127.0.0.1:$port/?index_action=exit" || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  pid=""
}
trap 'stop_server; rm -rf "$WORK"' EXIT

step "Search server: VostrelCns2 over the builder's index folder, Russian searches over HTTP"
cat <<'TEXT'
The server opens every index folder below its index folder as one
collection, looks the words of a query up with the morphology library
(each word stands for its form and its lemma), runs the query and answers
a result list in XML (show=xml) or JSON (show=json). Columns below, all
taken from the server's answer: the document's id, its rank (1 at best),
its date, its title and, in brackets, its source (the header fields stored
with the document), then a snippet of its text around the words found.
"found" is the number of documents the query finds ("fullcount").
TEXT

# A program folder of its own: the program, its settings, the data folder,
# the index folder (one index, with its names file as the collection's
# dictionary of names), the morphology library and its dictionaries.
mkdir -p "$WORK/BROMMEL" "$WORK/idx" "$WORK/sq"
# The data folder as a fresh one is filled: page files, login page and the
# clusterizer.
scripts/server_data.sh "$WORK/BROMMEL" "$BUILD" >/dev/null
cp "$VOSTREL" "$WORK/VostrelCns2"
install_index "$INDEX" "$WORK"
# The morphology and the thematic analysis with the road's vocabulary.
server_links "$BUILD" "$DICTS" "$WORK"
port=$(free_port)
# One collection object per processor: as many searches run at once.
{
  server_settings "$port" "$WORK"
  cat <<INI
ThreadCount=$(nproc)
INI
} >"$WORK/Vostrel.ini"
"$WORK/VostrelCns2" >"$WORK/server.log" 2>&1 &
pid=$!
for _ in $(seq 200); do
  [[ $(curl -s "http://127.0.0.1:$port/?testzorv=1" || true) == OK ]] && break
  kill -0 "$pid" 2>/dev/null || { tail -20 "$WORK/server.log" >&2; exit 1; }
  sleep 0.1
done
echo "  started on port $port (process $pid)"

# Each result row as the server answers it (doc_info=1: its title, date and
# source from the document's stored header fields; snip_size: a snippet
# around the words found, its highlight marks taken out here).
search() {
  local text=$1 url
  url="http://127.0.0.1:$port/?reqtext=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$text")&show=xml&doccnt=5&doc_info=1&snip_size=160"
  curl -s "$url" >"$WORK/answer.xml"
  python3 - "$text" "$WORK/answer.xml" <<'PY'
import html, re, sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[2]).getroot()
dl = root if root.tag == "doclist" else root.find(".//doclist")
print()
print('"%s": found %s' % (sys.argv[1], dl.get("fullcount") if dl is not None else "0"))
for d in root.iter("doc"):
    date = (d.get("dt") or "")[:10]
    print("  %-5s %-6s %-10s %s  [%s]" % (d.get("id"), d.get("rank", "")[:6], date,
                                         (d.get("title") or "")[:60], d.get("src") or ""))
    snip = " ".join(re.sub(r"<[^>]*>", "", html.unescape(d.get("snip") or "")).split())
    if snip:
        print("        " + snip[:110] + ("..." if len(snip) > 110 else ""))
PY
}

search "пакеты"
search "ошибка установки"
search "свободное программное обеспечение"
search "пакет debian"

echo
echo "The same search as JSON (the first 300 characters):"
curl -s "http://127.0.0.1:$port/?reqtext=$(python3 -c 'import urllib.parse; print(urllib.parse.quote("пакеты"))')&show=json&doccnt=2" |
  tr -d '\n' | cut -c1-300
echo
stop_server
echo
echo "  server stopped; scripts/serve.sh serves this index to a browser"
