#!/usr/bin/env bash
# Fills the data folder "BROMMEL" of a search server with what a fresh
# server needs beside its index: the page files and the login page
# (scripts/html_assets.sh), the display names of the feature types
# (data/server/feats_syn.lst) and the clusterizer - "clusterizator.so" with its
# settings, word lists and idf table in "Clusterizator", where the server
# loads it from (reports with report_clust=1, cluster reports). Builds the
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
echo "data folder $dest: HTML and Clusterizator filled"
