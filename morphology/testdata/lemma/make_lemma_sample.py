#!/usr/bin/env python3
"""Writes the held-out text and its lexicon lemmas for the morphology tests'
consistency check (the lemmas come from the lexicon the dictionaries are
built from, so they measure agreement with it, not quality).

    make_lemma_sample.py <lexicon pairs> <output folder>

<lexicon pairs> is lexicon_pairs.txt of a dictionary folder built by
scripts/build_dictionaries.sh ("FORM<TAB>LEMMA", CP1251, upper case). The
text is fortunes 40 to 54 of every fortunes-ru file (data/sample takes
the first 30, which also train the statistics), converted to CP1251. The
gold file lists, for every Cyrillic word form of the text that the lexicon
holds, its lexicon lemmas (heldout_lexicon_lemmas.txt):
"FORM<TAB>LEMMA|LEMMA...". Deterministic for a
given package and lexicon.
"""
import os
import re
import sys

FORTUNE_DIR = "/usr/share/games/fortunes/ru"
FIRST, LAST = 40, 55


def main():
    pairs_path, out = sys.argv[1], sys.argv[2]
    parts = []
    for name in sorted(os.listdir(FORTUNE_DIR)):
        if not name.endswith(".u8"):
            continue
        with open(os.path.join(FORTUNE_DIR, name), encoding="utf-8", errors="replace") as f:
            fortunes = [x.strip("\n") for x in re.split(r"^%$", f.read(), flags=re.M)]
        parts.extend(x for x in fortunes[FIRST:LAST] if x.strip())
    text = "\n\n".join(parts) + "\n"
    data = text.encode("cp1251", errors="replace")
    with open(os.path.join(out, "heldout.txt"), "wb") as f:
        f.write(data)

    forms = set()
    for word in re.findall(rb"[\xa8\xb8\xc0-\xff]+", data):
        word = word.decode("cp1251").upper().replace("Ё", "Е")
        forms.add(word.encode("cp1251"))
    lemmas = {}
    with open(pairs_path, "rb") as f:
        for line in f:
            form, _, lemma = line.rstrip(b"\r\n").partition(b"\t")
            if form in forms and lemma:
                lemmas.setdefault(form, set()).add(lemma)
    with open(os.path.join(out, "heldout_lexicon_lemmas.txt"), "wb") as f:
        for form in sorted(lemmas):
            f.write(form + b"\t" + b"|".join(sorted(lemmas[form])) + b"\n")


if __name__ == "__main__":
    main()
