#!/usr/bin/env bash
# Builds the search server's thesaurus beside the dictionaries:
#   scripts/build_thesaurus.sh <build folder> [<dictionaries>]
# thematic/tools/make_vocs.py makes the thematic library's vocabulary (with
# the polysemy library's thesaurus) in <build>/thesaurus and, from the same
# concepts and ids, the thesaurus source <build>/thesaurus/thesaurus.txt and
# its Paradox tables <build>/thesaurus/DB (Concepts.DB, Relats.DB,
# TextEntr.DB, synonyms.DB), written by the thes_tables tool with pxlib.
# scripts/server_data.sh installs the tables into a server's data folder.
# The tools are built in Release in <build>/dict-tools, or the tree
# TOOLS_DIR names; the dictionaries are <build>/dicts unless named.
# Deterministic and cached: it runs again only when one of its inputs (the
# scripts, the hand-made data, the dictionaries, the tools, the Debian
# sources) is newer than its last result. The finished folder takes the old
# one's place in one rename.
set -euo pipefail
[[ $# -ge 1 && $# -le 2 ]] || { echo "usage: $0 <build folder> [<dictionaries>]" >&2; exit 2; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib.sh
source "$ROOT/scripts/lib.sh"
mkdir -p "$1"
BUILD=$(cd "$1" && pwd)
DICTS=$(cd "${2:-$BUILD/dicts}" && pwd)
OUT="$BUILD/thesaurus"
TOOLS=${TOOLS_DIR:-$BUILD/dict-tools}
[[ -f $DICTS/.complete ]] || { echo "no finished dictionaries in $DICTS" >&2; exit 1; }

step "building the thesaurus tools (Release) in $TOOLS"
build_targets "$TOOLS" quorvy_vocs Pelgor Trivane thes_tables
tools=("$TOOLS/thematic/quorvy_vocs" "$TOOLS/polysemy/libtrivane.so" "$TOOLS/core/thes_tables")
morph=$(dirname "$(find "$TOOLS/morphology" -maxdepth 1 -name morph.so -print -quit)")

STAMP="$OUT/.complete"
newer() {
  local f
  for f in "$@"; do [[ -e $f && $f -nt $STAMP ]] && return 0; done
  return 1
}
if [[ -f $STAMP ]] && ! newer "$0" "$ROOT"/thematic/tools/make_vocs.py "$ROOT"/thematic/data/* \
  "$ROOT"/thematic/data/geo/* "$ROOT"/polysemy/data/trivane.ini "$ROOT"/data/sample \
  "$DICTS/.complete" "$DICTS/etc/mistat.txt" "${tools[@]}" "$morph/morph.so" \
  /usr/share/mythes/th_ru_RU_v2.dat /usr/share/wordnet/data.noun /usr/share/iso-codes/json; then
  echo "the thesaurus is up to date: $OUT/DB"
  exit 0
fi

NEW="$OUT.tmp"
rm -rf "$NEW"
step "making the vocabulary and the thesaurus from mythes-ru, WordNet, iso-codes and the hand-made data"
python3 "$ROOT/thematic/tools/make_vocs.py" --out "$NEW" --tool "${tools[0]}" --morph "$morph" \
  --dicts "$DICTS" --trivane "${tools[1]}" --thesaurus "${tools[2]}" | sed -u 's/^/  /'
# The polysemy library binding names the folder the vocabulary was made
# in; it is moved, so the settings name the final one.
sed -i "s|$NEW/|$OUT/|g" "$NEW/quorvy.cfg"
touch "$NEW/.complete"
replace_dir "$NEW" "$OUT"
printf 'thesaurus built in %s: %s (%s)\n' "$(elapsed)" "$OUT/DB" \
  "$(python3 - "$OUT/thesaurus.txt" <<'PY'
import collections, sys
n = collections.Counter(l[:1] for l in open(sys.argv[1], 'rb').read().decode('cp1251').split('\n'))
print('%d concepts, %d relations, %d text entries, %d synonyms' % (n['C'], n['R'], n['E'], n['S']))
PY
)"
