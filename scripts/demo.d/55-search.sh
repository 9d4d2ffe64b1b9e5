#!/usr/bin/env bash
# Search: the index folder that the builder step (50-builder.sh) made of the
# sample, queried in the internal operator language: the feature ids of
# three words as written and of one lemma, "пакет" AND "debian", then an OR
# of the three words with its ranked list shown as titles.
# DEMO_XML=1 shows the searcher's XML answer as it is.
# demo-targets: nsquery
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
BUILD=${BUILD:-build/release}
INDEX="$BUILD/demo-index"
NSQ=$(find "$BUILD" -type f -name nsquery -perm -u+x -print -quit)
[[ -n $NSQ ]] || { echo "nsquery is not built in $BUILD" >&2; exit 1; }
[[ -f $INDEX/idx_descr.txt ]] || { echo "no index in $INDEX: run 50-builder.sh first" >&2; exit 1; }

step "Search: the builder's index folder of the sample, queried in the operator language"
cat <<'TEXT'
The index builder made one index folder of the 454 documents, ids 1 to 454
in path order. Word forms are features of type 30 (SLF) and lemmas of
type 10 (LEM), both upper-cased. The searcher answers operator-language
queries over it: $<type>_<id> names a feature, AND(...) and OR(...) combine
them, and the ranked list comes best first (its rank joins a tf-idf part
and a part for words standing near).
TEXT
find data/sample -type f ! -name NOTICE | LC_ALL=C sort >"$INDEX.files"

# The title of document id (its line in the file list), at most 80
# characters: an HTML page's <title>, otherwise its path inside data/sample.
# Cut on the CP1251 bytes, one byte per character, then made UTF-8.
title_of() {
  local file title=""
  file=$(sed -n "$1p" "$INDEX.files")
  if [[ $file == *.html ]]; then
    title=$(tr '\n\r' '  ' <"$file" | LC_ALL=C sed -n \
      's/.*<[Tt][Ii][Tt][Ll][Ee][^>]*>\([^<]*\)<\/[Tt][Ii][Tt][Ll][Ee]>.*/\1/p' |
      LC_ALL=C sed 's/&#8212;/\x97/g; s/&#8211;/\x96/g; s/&laquo;/\xab/g; s/&raquo;/\xbb/g;
        s/&nbsp;/ /g; s/&quot;/"/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g; s/  */ /g; s/^ //; s/ $//' |
      LC_ALL=C awk '{ printf "%.80s", $0 }' |
      iconv -f CP1251 -t UTF-8)
  fi
  echo "${title:-${file#data/sample/}}"
}

echo
echo "Features (type 30, word forms) of three words:"
# Names are upper-cased in the index; done here whatever the locale.
upper() { python3 -c 'import sys; print(sys.argv[1].upper())' "$1"; }
declare -A id
for word in пакет debian ошибка; do
  id[$word]=$("$NSQ" "$INDEX" feature 30 "$(upper "$word")")
  echo "  \"$word\": feature ${id[$word]:-(not in the index)}, in $("$NSQ" "$INDEX" ids "\$${id[$word]}" | wc -l) documents"
done
lemma=$("$NSQ" "$INDEX" feature 10 ПАКЕТ)
echo "  the lemma \"пакет\" (type 10, every form: пакеты, пакетов, ...): feature $lemma, in $("$NSQ" "$INDEX" ids "\$$lemma" | wc -l) documents"

query="AND(\$${id[пакет]},\$${id[debian]})"
echo
echo "Documents with both \"пакет\" and \"debian\": $query"
echo "  $("$NSQ" "$INDEX" ids "$query" | wc -l) documents"

query="OR(\$${id[пакет]},\$${id[debian]},\$${id[ошибка]})"
echo
echo "Documents with any of the three words, best first: $query"
xml=$("$NSQ" "$INDEX" execute "$query")
full=$(sed -n 's/.*<doclist [^>]*FullCount="\([0-9]*\)".*/\1/p' <<<"$xml")
listed=$(grep -c '<doc ' <<<"$xml" || true)
shown=$((listed < 8 ? listed : 8))
echo "  $full documents match; the first $shown of the ranked list:"
printf '  %-5s %-9s %s\n' id rank title
n=0
while read -r doc rank; do
  n=$((n + 1))
  ((n <= 8)) || continue
  printf '  %-5s %-9s %s\n' "$doc" "${rank:0:6}" "$(title_of "$doc")"
done < <(sed -n 's/.*<doc id="\([0-9]*\)" rank="\([^"]*\)".*/\1 \2/p' <<<"$xml")
if [[ ${DEMO_XML:-} == 1 ]]; then
  echo
  echo "The searcher's XML answer as it is (the count attribute carries a blank after the number):"
  sed -n '1,12p' <<<"$xml"
else
  echo "  (DEMO_XML=1 scripts/demo.d/55-search.sh shows the searcher's XML answer as it is)"
fi
