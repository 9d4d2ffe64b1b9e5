#!/usr/bin/env python3
"""Cross-checks Quentor's matrix files against the bricks, independently of
the C++ code: recomputes every document pair's similarity as the sum over
index types of alpha × the dot product of their brick weights (no date
update: Alpha 1), and compares every row of matrix.body (through
matrix.bhead): each stored cell must match (a tolerance for the single-precision rounding of every term),
rows must be sorted by value, larger first, and every pair whose value is
clearly at or above the threshold must be stored (TableWidth 0).

usage: matrix_check.py WORKDIR THRESHOLD LETTER=ALPHA...
Prints "ok ROWS CELLS" or the first difference; exit code 0 or 1.
"""
import os
import struct
import sys
from collections import defaultdict


def main():
    work, threshold = sys.argv[1], float(sys.argv[2])
    alphas = dict((a.split("=")[0], float(a.split("=")[1])) for a in sys.argv[3:])
    sim = defaultdict(float)
    docs = set()
    for line in open(os.path.join(work, "FilesTable.tbl"), "rb").read().split(b"\r\n"):
        if line:
            docs.add(int(line.split(b"\t")[0]))
    for letter, alpha in alphas.items():
        folder = os.path.join(work, "ReverseBrick", letter)
        head = open(os.path.join(folder, "brick.bhead"), "rb").read()
        body = open(os.path.join(folder, "brick.body"), "rb").read()
        for k in range(len(head) // 12):
            code, offset, count = struct.unpack_from("<III", head, 12 * k)
            row = [struct.unpack_from("<I4xd", body, offset + 16 * j) for j in range(count)]
            row = [(i, w) for i, w in row if i in docs]
            for a, wa in row:
                for b, wb in row:
                    sim[(a, b)] += wa * wb * alpha
    head = open(os.path.join(work, "MatrixDir", "matrix.bhead"), "rb").read()
    body = open(os.path.join(work, "MatrixDir", "matrix.body"), "rb").read()
    rows = cells = 0
    seen = set()
    for k in range(len(head) // 12):
        doc, offset, count = struct.unpack_from("<III", head, 12 * k)
        entries = [struct.unpack_from("<I4xd", body, offset + 16 * j) for j in range(count)]
        values = [v for _, v in entries]
        if values != sorted(values, reverse=True):
            print("row %d not sorted" % doc)
            return 1
        stored = dict(entries)
        for other, value in entries:
            if abs(value - sim[(doc, other)]) > 2e-4:
                print("cell %d,%d: %r, expected %r" % (doc, other, value, sim[(doc, other)]))
                return 1
        for other in docs:
            if sim[(doc, other)] >= threshold + 2e-4 and other not in stored:
                print("cell %d,%d (%r) missing" % (doc, other, sim[(doc, other)]))
                return 1
        rows += 1
        cells += len(entries)
        seen.add(doc)
    if seen != docs:
        print("rows missing: %s" % sorted(docs - seen)[:5])
        return 1
    print("ok %d %d" % (rows, cells))
    return 0


if __name__ == "__main__":
    sys.exit(main())
