#!/usr/bin/env bash
# Trains the text-style classifier's model from the sample documents and a
# manual of another program:
#   fortune  data/sample/fortunes
#   manual   data/sample/manpages, maint-guide, developers-reference, and
#            every fourth page of gimp-help-ru from the corpus
#            (CORPUS_DIR, default build/corpus; left out when missing)
#   faq      data/sample/debian-faq
# The model's labels are 0, 1 and 2: "labels.txt" names label n - 1 on its
# line "name n". Every fourth document of each collection (in name order) is held out for
# testing; the rest are analysed into PLM text by the morphology tool, turned
# into features by Stelvin_features, scaled by the per-feature maxima of the
# training set (max_values.txt) and fed to liblinear-train (liblinear-tools)
# without a bias term. Writes style/data/max_values.txt and
# style/data/text_style.model, and prints the held-out accuracy of
# liblinear-predict.
#
# usage: scripts/train_style.sh [BUILD_DIR] [DICTS_DIR]
#   BUILD_DIR  a build with the targets Pelgor_tool and Stelvin_features
#              (default build/rel)
#   DICTS_DIR  the morphology dictionaries (default $VOSTREL_DICTS or
#              build/dicts)
set -euo pipefail
# Document order (and so the held-out set) must not depend on the locale.
export LC_ALL=C
cd "$(dirname "$0")/.."
BUILD=${1:-build/rel}
DICTS=${2:-${VOSTREL_DICTS:-build/dicts}}
CORPUS=${CORPUS_DIR:-build/corpus}
PELGOR=$BUILD/morphology/Pelgor
FEATURES=$BUILD/style/Stelvin_features
WORK=$BUILD/style/training
for tool in "$PELGOR" "$FEATURES" liblinear-train liblinear-predict; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool" >&2; exit 1; }
done

rm -rf "$WORK"
mkdir -p "$WORK/docs" "$WORK/vocs"
cp style/data/patterns.txt style/data/stelvin.cfg style/data/labels.txt \
  morphology/data/AGRAMTAB.TAB "$WORK/vocs/"
: > "$WORK/train.raw"
: > "$WORK/test.raw"
label_of() {
  case $1 in
    fortunes) echo 0 ;;
    debian-faq) echo 2 ;;
    *) echo 1 ;;
  esac
}
# The sample's folders, and the manual of another program from the corpus
# (every fourth page of gimp-help, scripts/make_corpus.sh), so that
# "manual" is more than Debian's own documentation.
sources=()
for collection in fortunes manpages maint-guide developers-reference debian-faq; do
  sources+=("$collection:data/sample/$collection/*")
done
if [ -d "$CORPUS/gimp-help" ]; then
  sources+=("gimp-help:$(ls "$CORPUS"/gimp-help/*.html | sort | awk 'NR % 4 == 1' | tr '\n' ' ')")
fi
for source in "${sources[@]}"; do
  collection=${source%%:*}
  mkdir -p "$WORK/docs/$collection"
  # shellcheck disable=SC2086
  cp ${source#*:} "$WORK/docs/$collection/"
  # Every page also without its markup, as "<name>.stripped.txt" (character
  # references decoded) and "<name>.tagless.txt" (kept), in the same set
  # as its page: the style must not hang on tags, which plain-text hosts
  # never send.
  python3 - "$WORK/docs/$collection" <<'PY'
import html, os, re, sys
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    if not name.endswith((".html", ".htm")):
        continue
    raw = open(os.path.join(folder, name), "rb").read().decode("cp1251")
    raw = re.sub(r"(?is)<(script|style)\b.*?</\1\s*>", " ", raw)
    text = re.sub(r"(?s)<[^>]*>", " ", raw)
    # Hosts differ in whether they decode character references.
    for suffix, form in ((".stripped.txt", html.unescape(text)), (".tagless.txt", text)):
        with open(os.path.join(folder, name + suffix), "wb") as f:
            f.write(form.encode("cp1251", errors="replace"))
PY
  "$PELGOR" -v "$DICTS" -c "$DICTS/morph.cfg" "$WORK/docs/$collection/*" >/dev/null
  label=$(label_of $collection)
  i=0
  for doc in $(ls "$WORK/docs/$collection" | grep -v -e '\.plm$' -e '\.sts$' -e '\.stripped\.txt$' -e '\.tagless\.txt$' | sort); do
    if [ $((i % 4)) -eq 3 ]; then set=test; else set=train; fi
    for form in "$doc" "$doc.stripped.txt" "$doc.tagless.txt"; do
      [ -f "$WORK/docs/$collection/$form" ] || continue
      echo "$WORK/docs/$collection/$form" >> "$WORK/$set.list"
      "$FEATURES" "$WORK/vocs" "$label" "$WORK/docs/$collection/$form" >> "$WORK/$set.raw"
    done
    i=$((i + 1))
  done
done

# Maxima of the training features (absolute values), and both sets scaled by
# them exactly as the classifier scales: value / maximum, 0 without one.
python3 - "$WORK" <<'PY'
import sys
work = sys.argv[1]
def rows(name):
    for line in open(f"{work}/{name}.raw"):
        parts = line.split()
        yield parts[0], {int(k): float(v) for k, v in (p.split(":") for p in parts[1:])}
# The features counted per sentence: the reader sees a sentence end only
# where a line break or a paragraph carries it (a heading, the last line of
# a paragraph without its full stop), never at a tag, so they tell a page
# from the same text without its markup and nothing of its style. Without a
# maximum the classifier scales them to 0: the model never weighs them.
PER_SENTENCE = {1, 2, 4, 8, 9, 12, 13, 24, 25, 26, 27}
maxima = {}
for _, feats in rows("train"):
    for k, v in feats.items():
        if k not in PER_SENTENCE:
            maxima[k] = max(maxima.get(k, 0.0), abs(v))
with open(f"{work}/max_values.txt", "w") as f:
    for k in sorted(maxima):
        f.write(f"{k}\t{maxima[k]:.9g}\n")
for name in ("train", "test"):
    with open(f"{work}/{name}.scaled", "w") as f:
        for label, feats in rows(name):
            items = [f"{k}:{feats[k] / maxima[k]:.17g}" for k in sorted(feats) if maxima.get(k)]
            f.write(" ".join([label] + items) + "\n")
PY

liblinear-train -q "$WORK/train.scaled" "$WORK/text_style.model"
liblinear-predict "$WORK/test.scaled" "$WORK/text_style.model" "$WORK/test.predicted"
# The held-out accuracy of each form: pages with markup and plain texts
# (fortunes, manual pages) as they are, and the same pages stripped.
paste -d ' ' "$WORK/test.list" "$WORK/test.predicted" <(cut -d ' ' -f1 "$WORK/test.scaled") |
  awk '{ form = ($1 ~ /\.(stripped|tagless)\.txt$/) ? "pages without markup" : ($1 ~ /\.html?$/ ? "pages with markup" : "plain texts");
         all[form]++; if ($2 == $3) right[form]++ }
       END { for (f in all) printf "held-out %s: %d of %d (%.1f%%)\n", f, right[f], all[f], 100 * right[f] / all[f] }'
cp "$WORK/max_values.txt" "$WORK/text_style.model" style/data/
