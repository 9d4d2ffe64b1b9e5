#!/usr/bin/env bash
# Morphology: the command-line tool Pelgor (over the real dictionaries in
# build/dicts, built on first use) turns one sample HTML page into its PLM
# text and sentence table; some of their lines are shown in UTF-8, with the
# grammar codes spelled out from the code table (AGRAMTAB.TAB).
# demo-targets: Pelgor_tool
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
BUILD=${BUILD:-build/release}
DICTS=build/dicts
[[ -f $DICTS/ru/big.bin ]] || TOOLS_DIR=$BUILD scripts/build_dictionaries.sh build
# The tool writes its results beside its input: work on a copy.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp data/sample/debian-faq/kernel.ru.html "$WORK/kernel.html"
"$BUILD/morphology/Pelgor" -v "$DICTS" "$WORK/kernel.html" >/dev/null 2>"$WORK/errors.txt" ||
  { cat "$WORK/errors.txt" >&2; exit 1; }

step "Morphology: the PLM text of debian-faq/kernel.ru.html ($(wc -l <"$WORK/kernel.plm") lines), some words"
cat <<'TEXT'
The tool Pelgor (the morphology library's own program) writes one PLM line
per token and per reading. Shown here for word tokens, as columns:
  word     the token as written          kind  ЛЕ Russian word, ИЛЕ Latin word
  case     бб lower, Бб capitalised, ББ upper case
  marks    СТСn sentence n begins, КПР it ends, АБЗn paragraph n,
           ИМ? capitalised inside a sentence (perhaps a name)
  m        where the reading comes from: - Russian dictionary or guessed,
           = small dictionary of function words, + English dictionary,
           * user dictionary; a letter before it (g, o, n) marks a reading
           as a proper name; a line "- WORD ??" means not found
  lemma    the normal form               codes the grammar codes of the reading,
  grammar  each two-letter Russian code spelled out: part of speech (С noun,
           П adjective, Г verb, ...) and grammemes (мр/жр/ср gender, ед/мн
           number, им/рд/дт/вн/тв/пр case); English codes are a part of speech
           (N noun, V verb, A adjective, R adverb) and a letter for the form
A second line of one word is another reading; the sentence statistics keep
the likely ones. Lines 30 to 55 of the page's words:
TEXT
# Worked on the CP1251 bytes, one byte per character, so the columns are cut
# by whole characters; converted to UTF-8 at the end.
LC_ALL=C awk -v kinds="$(printf '\xcb\xc5 \xc8\xcb\xc5')" '
  NR == FNR {
    if ($0 !~ /^\/\// && NF >= 3) { code = $1; $1 = ""; $2 = ""; sub(/^ +/, ""); table[code] = $0 }
    next
  }
  {
    split(kinds, k, " ")
    if ($5 != k[1] && $5 != k[2]) next
    if (++words < 30 || words > 55) next
    word = $1; kind = $5; casecode = ""; marks = ""; mark = ""; lemma = ""; codes = ""
    for (i = 6; i <= NF; i++) {
      if ($i ~ /^[-=+*]$/) {
        mark = $i; lemma = $(i + 1); codes = $(i + 2)
        if ($(i - 1) ~ /^[a-z]$/) { mark = $(i - 1) mark; sub(/ ?[a-z]$/, "", marks) }
        break
      }
      if (casecode == "" && i == 6 && length($i) == 2) { casecode = $i; continue }
      marks = marks (marks == "" ? "" : " ") $i
    }
    grammar = ""
    if (kind == k[1] && codes != "??") {
      for (j = 1; j < length(codes); j += 2) {
        c = substr(codes, j, 2)
        grammar = grammar (grammar == "" ? "" : " | ") (c in table ? table[c] : c)
      }
    }
    if (words == 30) printf "%-16s %-4s %-4s %-14s %-3s %-16s %-10s %s\n", "word", "kind", "case", "marks", "m", "lemma", "codes", "grammar"
    printf "%-16.16s %-4s %-4s %-14.14s %-3s %-16.16s %-10.10s %.60s\n", word, kind, casecode, marks, mark, lemma, codes, grammar
  }' morphology/data/AGRAMTAB.TAB "$WORK/kernel.plm" | iconv -f CP1251 -t UTF-8

echo
step "Morphology: the sentence table of the same page, its first sentences"
cat <<'TEXT'
One line per sentence: its first and last byte offsets in the page, its
length in bytes, the paragraphs counted so far, its number, a field that is
always 0, and its text (lines cut to 110 characters here).
TEXT
printf '%-8s%-8s%-7s%-7s%-7s%-3s%s\n' from to bytes para no. "" text
sed -n '2,6p' "$WORK/kernel.sts" | LC_ALL=C awk '{ printf "%.110s\n", $0 }' | iconv -f CP1251 -t UTF-8
