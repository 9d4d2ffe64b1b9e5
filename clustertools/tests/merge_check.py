#!/usr/bin/env python3
"""Replays Ostrane's merge independently of the C++ code: reads the files
table and the matrix files of a working folder, fills the dense matrix
(single floats) from the rows of the files table's documents, merges by the
centroid rule with the nearest-partner bookkeeping, and prints the same
"Union:" trace lines Ostrane prints.

usage: merge_check.py WORKDIR THRESHOLD > trace.txt
"""
import os
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def main():
    work, threshold = sys.argv[1], float(sys.argv[2])
    ids = []
    for line in open(os.path.join(work, "FilesTable.tbl"), "rb").read().split(b"\r\n"):
        if line:
            ids.append(int(line.split(b"\t")[0]))
    ids = sorted(set(ids))
    pos = {d: k for k, d in enumerate(ids)}
    n = len(ids)
    cell = [[0.0] * n for _ in range(n)]
    head = open(os.path.join(work, "MatrixDir", "matrix.bhead"), "rb").read()
    body = open(os.path.join(work, "MatrixDir", "matrix.body"), "rb").read()
    rows = {}
    for k in range(len(head) // 12):
        row, offset, count = struct.unpack_from("<III", head, 12 * k)
        rows.setdefault(row, (offset, count))
    for row in sorted(rows):
        if row not in pos:
            continue
        offset, count = rows[row]
        for j in range(count):
            other, value = struct.unpack_from("<I4xd", body, offset + 16 * j)
            if other in pos:
                cell[pos[row]][pos[other]] = cell[pos[other]][pos[row]] = f32(value)
    alive = [True] * n
    members = [{d} for d in ids]
    norm = [1.0] * n
    best = [0.0] * n
    partner = [None] * n

    def search(h):
        partner[h] = None
        for k in range(n):
            if k != h and alive[k] and (partner[h] is None or cell[h][k] > best[h]):
                partner[h], best[h] = k, cell[h][k]
        if best[h] < threshold:
            partner[h] = None

    for h in range(n):
        search(h)
    while True:
        v = None
        for k in range(n):
            if alive[k] and partner[k] is not None and (v is None or best[k] > best[v]):
                v = k
        if v is None:
            break
        w = partner[v]
        alive[w] = False
        f = (norm[v] ** 2 + norm[w] ** 2 + 2 * cell[v][w]) ** 0.5 / 2
        for p in range(n):
            if p != v and alive[p]:
                s = f32((norm[v] * cell[p][v] + norm[w] * cell[p][w]) / 2 / f)
                cell[v][p] = cell[p][v] = s
        norm[v] = f
        print("Union: #%d and #%d" % (v, w))
        print("C1:" + "".join(" %d" % d for d in sorted(members[v])))
        print("C2:" + "".join(" %d" % d for d in sorted(members[w])))
        members[v] |= members[w]
        print("C1 + C2:" + "".join(" %d" % d for d in sorted(members[v])))
        for h in range(n):
            if not alive[h] or partner[h] is None:
                continue
            if h == v:
                search(h)
            elif cell[h][v] > best[h]:
                partner[h], best[h] = v, cell[h][v]
            elif partner[h] in (v, w):
                search(h)


if __name__ == "__main__":
    main()
