#!/usr/bin/env bash
# A collection made on the road a user runs, with the road's settings of
# scripts/lib.sh: the documents of SAMPLE (one sub-folder a source) packed
# into ARCHIVES archives (scripts/pack_sample.sh), analysed by Tolvask with
# every language library on, indexed by Pembrik_cns, and installed as the
# one index of the server folder SERVER (SERVER/idx/IDX_1 with the
# collection's names); the server's libraries linked into SERVER
# (server_links) and the road's server settings written to
# SERVER/road_server.ini for the caller to put into its settings file.
#   scripts/road_collection.sh BUILD DICTS SAMPLE SERVER [ARCHIVES]
# BUILD is a build tree with the road's programs and libraries, DICTS the
# morphology dictionaries (the az lexicon beside them, or VOSTREL_AZ); the
# data of the libraries is built in BUILD once (road_data). The work
# (archives, logs, builder folders) stays in SERVER/road; ROAD_MODE=morph
# runs the morphology alone.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib.sh
source "$ROOT/scripts/lib.sh"
[[ $# -ge 4 ]] || { echo "usage: $0 BUILD DICTS SAMPLE SERVER [ARCHIVES]" >&2; exit 2; }
build=$(realpath "$1") dicts=$(realpath "$2") sample=$(realpath "$3") server=$(realpath -m "$4")
archives=${5:-4}
work=$server/road
mkdir -p "$work"
rm -rf "$work/in"
road_pre_list "$build" "$dicts" "$work" "$sample" "$archives" >/dev/null
road_index "$build" "$work" "$work/index"
# A pipeline without its morphology writes documents without words.
grep -q '^FEAT_COUNT=[1-9]' "$work/index/idx_descr.txt" ||
  { echo "the index holds no features:" >&2; tail -20 "$work/tolvask.log" >&2; exit 1; }
install_index "$work/index" "$server"
server_links "$build" "$dicts" "$server"
printf '%s\n%s\n' "$SERVER_LIBRARY_SETTINGS" "$SERVER_HEADER_SETTINGS" >"$server/road_server.ini"
