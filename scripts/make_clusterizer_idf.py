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

usage: make_clusterizer_idf.py OUTPUT FOLDER...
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
    output, folders = sys.argv[1], sys.argv[2:]
    counts = {}
    for path in documents(folders):
        with open(path, "rb") as f:
            data = f.read()
        if path.endswith((".html", ".htm")):
            data = TAG.sub(b" ", data)
        data = upper_cp1251(data)
        seen = set()
        for i in range(len(data) - 2):
            gram = data[i:i + 3]
            if gram[0] in SPACE or gram[1] in SPACE or gram[2] in SPACE:
                continue
            seen.add(gram)
        for gram in seen:
            counts[gram] = counts.get(gram, 0) + 1
    tmp = output + ".tmp"
    with open(tmp, "wb") as f:
        for gram in sorted(counts):
            f.write(gram + b"\t" + str(counts[gram]).encode() + b"\n")
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
