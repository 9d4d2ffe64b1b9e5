#!/usr/bin/env python3
"""Writes the Russian stop words of the npm package stopwords-iso as the
shingle tool reads them: one word a line, Cyrillic letters upper-cased,
Windows-1251. Only the package's JSON is read; none of its code is run.

usage: npm pack stopwords-iso && tar xzf stopwords-iso-*.tgz
       convert_stopwords.py package/stopwords-iso.json stopwords_ru.txt
"""
import json
import sys


def upper_cyrillic(word):
    # Texts are upper-cased only in their Cyrillic letters (ASCII keeps its
    # case), so the stop words must be written the same way to match.
    return "".join(ch.upper() if "\u0400" <= ch <= "\u04ff" else ch for ch in word)


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        words = json.load(f)["ru"]
    seen = set()
    lines = []
    for word in words:
        word = upper_cyrillic(word.strip())
        try:
            encoded = word.encode("cp1251")
        except UnicodeEncodeError:
            continue
        if word and encoded not in seen:
            seen.add(encoded)
            lines.append(encoded)
    with open(target, "wb") as f:
        f.write(b"\n".join(sorted(lines)) + b"\n")


if __name__ == "__main__":
    main()
