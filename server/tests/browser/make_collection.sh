#!/usr/bin/env bash
# The sample collection of the browser tests, made on the road a user runs
# (scripts/road_collection.sh: part of the bundled sample packed into
# archives, analysed by Tolvask with every language library, indexed by
# Pembrik_cns). Leaves OUT/idx/IDX_1 with the collection's name dictionary,
# the server's libraries linked into OUT and the road's server settings in
# OUT/road_server.ini.
#   make_collection.sh OUT BUILD DICTS
# KEEP_WORK=1 keeps the archives, logs and builder folders in OUT/road.
set -euo pipefail
out=$(realpath -m "$1") build=$(realpath "$2") dicts=$(realpath "$3")
root=$(cd "$(dirname "$0")/../../.." && pwd)
rm -rf "$out/road" "$out/idx"
mkdir -p "$out/road/sample"
# Fortunes and FAQ pages: enough documents for a few result pages.
for folder in fortunes debian-faq; do
  mkdir -p "$out/road/sample/$folder"
  find "$root/data/sample/$folder" -type f | LC_ALL=C sort | sed -n '1,20p' |
    while IFS= read -r f; do cp "$f" "$out/road/sample/$folder/"; done
done
"$root/scripts/road_collection.sh" "$build" "$dicts" "$out/road/sample" "$out" 4
[[ -n ${KEEP_WORK:-} ]] || rm -rf "$out/road"
