#!/usr/bin/env python3
"""Writes the text of the hand-checked lemma gold standard.

    make_gold_text.py <output folder> [--dev | --debian]

The text is fortune 70 (counted from 0) of every fortunes-ru file, in file
name order, taken until it holds at least MIN_WORDS Cyrillic words; the
fortunes are separated by an empty line and converted to Windows-1251. An
attribution line ("-- author") met before is left out, so that one author's
name does not fill the sample.
data/sample takes fortunes 0 to 29 of each file (which also train the
statistics) and the held-out lemma sample 40 to 54, so this text is seen
by no training and by no other test. Deterministic for a given package.

With --dev it writes dev_text.txt instead: fortune 60 of every file until
DEV_MIN_WORDS words, the hand-checked development text (dev.tsv) on which
choices about the dictionary are made, so that the gold standard stays a
held-out measure.

With --debian it writes debian_text.txt: the first sections of chapter 1 of
the Russian Debian installation guide (installation-guide-amd64), its HTML
reduced to text, paragraph by paragraph, until DEBIAN_MIN_WORDS words. The
guide is in no corpus the statistics or any other test read, so this second
gold standard (debian.tsv) is held out too, from a source other than
fortunes. The package is needed only to write the text again
(scripts/setup.sh installation-guide-amd64); the text is committed.
"""
import html
import os
import re
import sys

FORTUNE_DIR = "/usr/share/games/fortunes/ru"
INDEX = 70
MIN_WORDS = 1050
DEV_INDEX = 60
DEV_MIN_WORDS = 450
GUIDE_DIR = "/usr/share/doc/installation-guide-amd64/ru"
GUIDE_PAGES = ["ch01s01.html", "ch01s02.html", "ch01s03.html", "ch01s04.html"]
DEBIAN_MIN_WORDS = 1050


def page_text(path):
    """The running text of one page of the guide: its body without the
    navigation bars, tags dropped, entities decoded, blank runs folded."""
    with open(path, encoding="utf-8") as f:
        t = f.read()
    t = re.sub(r"(?s)<head>.*?</head>", "", t)
    t = re.sub(r'(?s)<div class="navheader">.*?</div>', "", t)
    t = re.sub(r'(?s)<div class="navfooter">.*?</div>', "", t)
    t = html.unescape(re.sub(r"<[^>]+>", "", t))
    t = "\n".join(line.strip() for line in t.split("\n"))
    return re.sub(r"\n\n+", "\n\n", t).strip()


def debian_text(out):
    parts, words = [], 0
    for name in GUIDE_PAGES:
        for para in page_text(os.path.join(GUIDE_DIR, name)).split("\n\n"):
            if words >= DEBIAN_MIN_WORDS:
                break
            parts.append(para)
            words += len(re.findall(r"[А-яЁё]+", para))
    text = "\n\n".join(parts) + "\n"
    with open(os.path.join(out, "debian_text.txt"), "wb") as f:
        f.write(text.encode("cp1251", errors="replace"))


def main():
    out = sys.argv[1]
    if sys.argv[2:] == ["--debian"]:
        debian_text(out)
        return
    dev = sys.argv[2:] == ["--dev"]
    index, min_words = (DEV_INDEX, DEV_MIN_WORDS) if dev else (INDEX, MIN_WORDS)
    parts, words, seen = [], 0, set()
    for name in sorted(os.listdir(FORTUNE_DIR)):
        if not name.endswith(".u8"):
            continue
        with open(os.path.join(FORTUNE_DIR, name), encoding="utf-8", errors="replace") as f:
            fortunes = [x.strip("\n") for x in re.split(r"^%$", f.read(), flags=re.M)]
        if len(fortunes) <= index or not fortunes[index].strip():
            continue
        lines = []
        for line in fortunes[index].split("\n"):
            if line.strip().startswith("--"):
                if line.strip() in seen:
                    continue
                seen.add(line.strip())
            lines.append(line)
        fortune = "\n".join(lines)
        parts.append(fortune)
        words += len(re.findall(r"[А-яЁё]+", fortune))
        if words >= min_words:
            break
    text = "\n\n".join(parts) + "\n"
    with open(os.path.join(out, "dev_text.txt" if dev else "gold_text.txt"), "wb") as f:
        f.write(text.encode("cp1251", errors="replace"))


if __name__ == "__main__":
    main()
