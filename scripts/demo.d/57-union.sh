#!/usr/bin/env bash
# Union: the sample indexed in two halves by Pembrik_cns (the first and the
# second half of the list, one feature-synchronisation folder, merge off),
# the two index folders merged by Ulvenar, and the merged folder compared
# with the one index of the builder step (50-builder.sh): every probe word
# is found in the same documents.
# demo-targets: Tolvask Pelgor Lurmex libquorvy quorvy_vocs Trivane Qav Orvenmail shingle shingle_tool Stelvin Stelvin_vocs Pembrik_cns Ulvenar nsquery Halvern Quentor Ostrane
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
BUILD=${BUILD:-build/release}
DICTS=build/dicts
INDEX="$BUILD/demo-index"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
program() { find "$BUILD" -type f -name "$1" -perm -u+x -print -quit; }
PEMBRIK=$(program Pembrik_cns)
ULVENAR=$(program Ulvenar)
NSQ=$(program nsquery)
for p in "$PEMBRIK" "$ULVENAR" "$NSQ"; do [[ -n $p ]] || { echo "a program is not built in $BUILD" >&2; exit 1; }; done
[[ -f $INDEX/idx_descr.txt ]] || { echo "no index in $INDEX: run 50-builder.sh first" >&2; exit 1; }

step "Union: the sample indexed in two halves, merged by Ulvenar"
cat <<'TEXT'
The builder indexes the first and the second half of the sample's list in
two runs that share one feature-synchronisation folder, so a word has the
same feature id in both halves. Ulvenar merges the two index folders into
one; the merged folder must answer like the builder's single index of the
whole sample.
TEXT
sample_pre_list "$BUILD" "$DICTS" "$WORK"
total=$(wc -l <"$WORK/list.txt")
head -n $((total / 2)) "$WORK/list.txt" >"$WORK/half1.txt"
tail -n +$((total / 2 + 1)) "$WORK/list.txt" >"$WORK/half2.txt"
builder_settings >"$WORK/build.ini"
mkdir -p "$WORK/out"
for h in 1 2; do
  "$PEMBRIK" -ini "$WORK/build.ini" -i "$WORK/half$h.txt" -o "$WORK/out" -temp "$WORK/work$h" \
    >"$WORK/pembrik$h.log" 2>&1 || { iconv -f CP866 -t UTF-8 "$WORK/pembrik$h.log" | tail -20 >&2; exit 1; }
  printf '  half %d: %d documents, %s\n' "$h" "$(wc -l <"$WORK/half$h.txt")" \
    "$(grep -E '^(DOC|FEAT)_COUNT=' "$WORK/work$h/Iter_1/idx_descr.txt" | tr '\n' ' ')"
done
start=$SECONDS
"$ULVENAR" -i "$WORK/work1/Iter_1" -i "$WORK/work2/Iter_1" -o "$WORK/merged/R" >"$WORK/ulvenar.log" 2>&1 ||
  { iconv -f CP866 -t UTF-8 "$WORK/ulvenar.log" | tail -20 >&2; exit 1; }
echo "  Ulvenar: merged in $((SECONDS - start))s; its protocol:"
iconv -f CP866 -t UTF-8 "$WORK/ulvenar.log" | grep -E 'Union (Params|Docs|feats|end)|docs total|feats total' |
  sed 's/^/    /'
sed -n 's/^\(DOC_COUNT\|FEAT_COUNT\)=/  merged \1 = /p' "$WORK/merged/R/idx_descr.txt"

echo
echo "Probe words (type 30, word forms): documents in the builder's single index"
echo "and in the merged one (the ids must be the same):"
upper() { python3 -c 'import sys; print(sys.argv[1].upper())' "$1"; }
printf '  %-12s %8s %8s  %s\n' word single merged same
for word in пакет debian ошибка система файл linux; do
  W=$(upper "$word")
  one=$("$NSQ" "$INDEX" feature 30 "$W" || true)
  two=$("$NSQ" "$WORK/merged/R" feature 30 "$W" || true)
  a="" b=""
  if [[ -n $one ]]; then a=$("$NSQ" "$INDEX" ids "\$$one"); fi
  if [[ -n $two ]]; then b=$("$NSQ" "$WORK/merged/R" ids "\$$two"); fi
  # Padded by characters, not bytes: the words are UTF-8.
  printf '  %s%*s %8d %8d  %s\n' "$word" $((12 - $(wc -m <<<"$word") + 1)) '' \
    "$(grep -c . <<<"$a" || true)" "$(grep -c . <<<"$b" || true)" \
    "$([[ $a == "$b" ]] && echo yes || echo NO)"
  [[ $a == "$b" ]] || exit 1
done
