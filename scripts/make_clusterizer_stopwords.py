#!/usr/bin/env python3
"""Writes the clusterizer's stop-word file from the Russian list of the npm
package stopwords-iso (data only: `npm pack stopwords-iso`, unpacked; none of
its code is run).

The clusterizer looks for stop words as byte strings anywhere in the
upper-cased Windows-1251 text, so each word is written upper-cased with the
system's own table and with one blank on each side: it then splits the text
only where it stands as a whole word between blanks.

usage: make_clusterizer_stopwords.py stopwords-iso.json StopWords.txt
"""
import json
import sys


def upper_cp1251(data: bytes) -> bytes:
    out = bytearray(data)
    for i, c in enumerate(out):
        if 0x61 <= c <= 0x7A or c >= 0xE0:
            out[i] = c - 0x20
        elif c == 0xB8:
            out[i] = 0xA8
    return bytes(out)


def main() -> None:
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        words = json.load(f)["ru"]
    lines = []
    for word in words:
        try:
            data = word.strip().encode("cp1251")
        except UnicodeEncodeError:
            continue
        if data:
            lines.append(b" " + upper_cp1251(data) + b" ")
    # Byte order without duplicates, as the clusterizer's set holds them.
    with open(target, "wb") as f:
        f.write(b"".join(line + b"\n" for line in sorted(set(lines))))


if __name__ == "__main__":
    main()
