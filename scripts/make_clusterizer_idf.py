#!/usr/bin/env python3
"""Writes the clusterizer's idf file: for every 3-byte n-gram of the
upper-cased Windows-1251 text, the number of documents that hold it.

Each file under the given folders (recursively, sorted; NOTICE, README and
STAMP files left out) is one document. HTML pages lose their markup first.
The text is upper-cased with the system's own table, as the clusterizer does
before it takes n-grams. An n-gram holding white space or a zero byte is left
out: the idf file's tokens cannot hold white space. Each distinct n-gram
counts once per document. Lines are "NGRAM<TAB>count", in byte order of the
n-grams, written under a temporary name and renamed into place.

With --scale, every count is multiplied by 1,778,279 / the number of
documents (rounded, at least 1): the clusterizer weighs an n-gram by
1 - 0.16 * max(1, log10(count)), which for counts scaled so is
0.16 * log10(documents / document frequency), the plain idf. Unscaled
counts of a corpus of D documents give 1 - 0.16 * log10(df), so an n-gram
found in every document still keeps 1 - 0.16 * log10(D) of its weight (0.31
at 21,861 documents) against 0.84 for a rare one: common n-grams then decide
the similarity of any two texts.

usage: make_clusterizer_idf.py [--scale] OUTPUT FOLDER...
"""
import os
import re
import sys

SKIP_NAMES = {"NOTICE", "README", "README.md", "STAMP"}
TAG = re.compile(rb"<[^>]*>")
SPACE = set(b" \t\n\v\f\r\0")


def upper_cp1251(data: bytes) -> bytes:
    table = bytearray(range(256))
    for c in range(0x61, 0x7B):
        table[c] = c - 0x20
    for c in range(0xE0, 0x100):
        table[c] = c - 0x20
    table[0xB8] = 0xA8
    return data.translate(bytes(table))


def documents(folders):
    for folder in folders:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                if name in SKIP_NAMES:
                    continue
                yield os.path.join(root, name)


def main() -> None:
    args = sys.argv[1:]
    scale = bool(args) and args[0] == "--scale"
    if scale:
        args = args[1:]
    output, folders = args[0], args[1:]
    counts = {}
    total = 0
    for path in documents(folders):
        with open(path, "rb") as f:
            data = f.read()
        if path.endswith((".html", ".htm")):
            data = TAG.sub(b" ", data)
        data = upper_cp1251(data)
        total += 1
        seen = set()
        for i in range(len(data) - 2):
            gram = data[i:i + 3]
            if gram[0] in SPACE or gram[1] in SPACE or gram[2] in SPACE:
                continue
            seen.add(gram)
        for gram in seen:
            counts[gram] = counts.get(gram, 0) + 1
    if scale and total:
        # 10^6.25: the count at which the weight reaches 0.
        factor = 1778279.0 / total
        counts = {g: max(1, round(c * factor)) for g, c in counts.items()}
    tmp = output + ".tmp"
    with open(tmp, "wb") as f:
        for gram in sorted(counts):
            f.write(gram + b"\t" + str(counts[gram]).encode() + b"\n")
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
