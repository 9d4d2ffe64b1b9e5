#!/usr/bin/env python3
"""Cross-checks the bricks of Halvern against its input, independently of
the C++ code: reads the <doc> record files in the order they were run, the
files table and the stop symbols, recomputes every document's n-grams (text
under "L", title under "H"), their weight sums and norms, and compares every
row of every brick body (through its binary head) entry by entry.

Settings assumed: N 3, Offset 0, no decode table, AdvancedData off, MinDF and
MaxDF 0; IgnoreStopSymbols as given.

usage: brick_check.py WORKDIR IGNORE(0|1) INPUT...
Prints "ok ROWS ENTRIES" or the first difference, exit code 0 or 1.
"""
import math
import os
import re
import struct
import sys

ELEMENTS = ["doc_id", "date", "rank", "fulltext", "region", "type", "type_ext",
            "beg_end_date", "source", "title", "text"]
UPPER = bytearray(range(256))
for c in list(range(0x61, 0x7B)) + list(range(0xE0, 0x100)):
    UPPER[c] = c - 0x20
UPPER[0xB8] = 0xA8
UPPER = bytes(UPPER)


def records(data):
    for m in re.finditer(rb"<doc>(.*?)</doc>", data, re.S):
        body, values = m.group(1), {}
        for name in ELEMENTS:
            e = re.search(rb"<" + name.encode() + rb"[>\s/][^>]*?>?(.*?)</" + name.encode() + rb">",
                          body, re.S)
            values[name] = e.group(1) if e else None
        if all(v is not None for v in values.values()):
            yield values


def fragments(text, symbols, ignore):
    parts = [text]
    for s in symbols:
        if ignore:
            out = []
            for p in parts:
                while s in p:
                    p = p.replace(s, b"", 1)
                out.append(p)
            parts = out
        else:
            out = []
            for p in parts:
                out.extend(p.split(s))
            parts = out
    return parts


def vector(text, symbols, ignore):
    sums = {}
    for frag in fragments(text, symbols, ignore):
        up = frag.translate(UPPER)
        for i in range(len(up) - 2):
            code = (up[i] << 24) | (up[i + 1] << 16) | (up[i + 2] << 8)
            sums[code] = sums.get(code, 0.0) + 1.0
    norm = math.sqrt(sum(w * w for w in sums.values()))
    return {c: (w / norm if norm else w) for c, w in sums.items()}


def main():
    work, ignore, inputs = sys.argv[1], sys.argv[2] == "1", sys.argv[3:]
    symbols = set()
    path = os.path.join(work, "StopSymbols.txt")
    if os.path.exists(path):
        data = open(path, "rb").read()
        lines = re.split(rb"\r\n|\r|\n", data)
        if lines and lines[-1] == b"":
            lines.pop()  # the break that ends the last line
        for line in lines:
            if line:
                symbols.add(line)
            else:
                symbols.update([b"\n", b"\r"])
    symbols = sorted(symbols)
    table = {}
    for line in open(os.path.join(work, "FilesTable.tbl"), "rb").read().split(b"\r\n"):
        if line:
            f = line.split(b"\t")
            table.setdefault(int(f[5]), []).append(int(f[0]))
    expected = {"L": {}, "H": {}}
    for name in inputs:
        for rec in records(open(name, "rb").read()):
            doc_id = int(rec["doc_id"])
            internal = table[doc_id].pop(0)
            title = rec["title"].replace(b"\r", b"").replace(b"\n", b"").replace(b"\t", b" ")
            for letter, text in (("L", rec["text"]), ("H", title)):
                for code, w in vector(text, symbols, ignore).items():
                    expected[letter].setdefault(code, []).append((internal, w))
    rows = entries = 0
    for letter in ("L", "H"):
        folder = os.path.join(work, "ReverseBrick", letter)
        head = open(os.path.join(folder, "brick.bhead"), "rb").read()
        body = open(os.path.join(folder, "brick.body"), "rb").read()
        got = {}
        for k in range(len(head) // 12):
            code, offset, count = struct.unpack_from("<III", head, 12 * k)
            got[code] = [struct.unpack_from("<I4xd", body, offset + 16 * j)[:2] for j in range(count)]
        if set(got) != set(expected[letter]):
            missing = set(expected[letter]) - set(got)
            extra = set(got) - set(expected[letter])
            print("codes differ in %s: %d missing, %d extra" % (letter, len(missing), len(extra)))
            return 1
        for code, row in expected[letter].items():
            row = sorted(row)
            if [i for i, _ in got[code]] != [i for i, _ in row]:
                print("row %s %08x: ids %s, expected %s" % (letter, code, got[code][:5], row[:5]))
                return 1
            for (i, w), (_, e) in zip(got[code], row):
                if abs(w - e) > 1e-12:
                    print("row %s %08x doc %d: weight %r, expected %r" % (letter, code, i, w, e))
                    return 1
            rows += 1
            entries += len(row)
    print("ok %d %d" % (rows, entries))
    return 0


if __name__ == "__main__":
    sys.exit(main())
