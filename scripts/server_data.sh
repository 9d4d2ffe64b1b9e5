#!/usr/bin/env bash
# Fills the data folder "BROMMEL" of a search server with what a fresh
# server needs beside its index: the page files and the login page
# (scripts/html_assets.sh), the display names of the feature types
# (data/server/feats_syn.lst) and the clusterizer - "clusterizator.so" with its
# settings, word lists and idf table in "Clusterizator", where the server
# loads it from (reports with report_clust=1, cluster reports) - and the
# thesaurus: the four Paradox tables the road's data made beside the
# thematic vocabulary (in THESAURUS, by default BUILD_DIR/thematic_vocs/DB,
# scripts/lib.sh road_data) copied into "DB", where the server builds its
# snapshot "_trth.dat" from them (again whenever they are newer than it).
# Without built tables the folder gets no thesaurus and says so. Builds the
# two clusterizer targets in BUILD_DIR when they are missing.
# Usage: scripts/server_data.sh DATA_FOLDER [BUILD_DIR]   (BUILD_DIR: build/release)
set -euo pipefail
dest=${1:?usage: server_data.sh DATA_FOLDER [BUILD_DIR]}
root="$(cd "$(dirname "$0")/.." && pwd)"
build=${2:-$root/build/release}
[[ -f $build/CMakeCache.txt ]] || { echo "no CMake tree in $build" >&2; exit 1; }
"$root/scripts/html_assets.sh" "$dest/HTML"
# The display names of the feature types, Windows-1251 as every setting.
iconv -f UTF-8 -t CP1251 "$root/data/server/feats_syn.lst" >"$dest/feats_syn.lst"
lib=$build/clusterizer/clusterizator.so
data=$build/clusterizer/data
if [[ ! -f $lib || ! -f $data/idf.txt ]]; then
  cmake --build "$build" --target Sarvel clusterizer_data >/dev/null
fi
mkdir -p "$dest/Clusterizator"
cp "$lib" "$dest/Clusterizator/clusterizator.so"
cp "$data/config.ini" "$data/StopWords.txt" "$data/StopSymbols.txt" "$data/idf.txt" \
  "$dest/Clusterizator/"
thes=${THESAURUS:-$build/thematic_vocs/DB}
tables=(Concepts.DB Relats.DB TextEntr.DB synonyms.DB)
if [[ -f $thes/Concepts.DB ]]; then
  mkdir -p "$dest/DB"
  # Each table under a temporary name, then renamed: a running server never
  # reads half a table.
  for t in "${tables[@]}"; do
    cp "$thes/$t" "$dest/DB/.$t.tmp"
    mv "$dest/DB/.$t.tmp" "$dest/DB/$t"
  done
  echo "data folder $dest: HTML, Clusterizator and the thesaurus (DB) filled"
else
  echo "data folder $dest: HTML and Clusterizator filled; no thesaurus in $thes" \
    "(the road's data makes it: scripts/lib.sh road_data)"
fi
