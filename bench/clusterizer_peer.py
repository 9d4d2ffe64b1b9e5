#!/usr/bin/env python3
"""SciPy peer of the clusterizer benchmark (Debian python3-scipy).

  clusterizer_peer.py product PREFIX DOCS
      reads PREFIX.rows (int32 document ids), PREFIX.cols (int32 n-gram
      column numbers) and PREFIX.vals (float64 weights, already scaled by
      the square root of their brick's weight), builds the sparse document ×
      n-gram matrix X and times X·Xᵀ (best of three). Prints "seconds S",
      "sum S" (sum of all cells) and "cell I J V" for a few cells.
  clusterizer_peer.py bricks BRICKDIR DOCS
      the same product over the reverse bricks of the cluster tools (types L
      and H, alphas 0.6 and 0.4); also prints the pair visits of the plain
      product.
  clusterizer_peer.py matrix_linkage MATRIXDIR DOCS
      average linkage over the matrix files of the cluster tools.
  clusterizer_peer.py linkage FILE DOCS
      reads the DOCS × DOCS similarity matrix (float32, row by row), turns it
      into distances 1 - s and times linkage(method='average') (best of
      three). Prints "seconds S".
"""
import sys
import time

import numpy as np
from scipy.cluster.hierarchy import linkage
from scipy.sparse import csr_matrix
from scipy.spatial.distance import squareform


def best_of_three(fn):
    best = None
    result = None
    for _ in range(3):
        start = time.process_time()
        result = fn()
        spent = time.process_time() - start
        best = spent if best is None else min(best, spent)
    return best, result


def product(prefix, docs):
    rows = np.fromfile(prefix + ".rows", dtype="<i4")
    cols = np.fromfile(prefix + ".cols", dtype="<i4")
    vals = np.fromfile(prefix + ".vals", dtype="<f8")
    x = csr_matrix((vals, (rows, cols)), shape=(docs, int(cols.max()) + 1 if len(cols) else 1))
    seconds, m = best_of_three(lambda: (x @ x.T).toarray())
    print("seconds %.6f" % seconds)
    print("sum %.9g" % m.sum())
    for i, j in ((0, 0), (0, 1), (docs // 2, docs - 1), (docs - 1, docs - 1)):
        print("cell %d %d %.9g" % (i, j, m[i, j]))


def average_linkage(path, docs):
    s = np.fromfile(path, dtype="<f4").astype(np.float64).reshape(docs, docs)
    d = 1.0 - (s + s.T) / 2.0
    np.fill_diagonal(d, 0.0)
    d = np.clip(d, 0.0, None)
    condensed = squareform(d, checks=False)
    seconds, _ = best_of_three(lambda: linkage(condensed, method="average"))
    print("seconds %.6f" % seconds)


def read_bricks(folder, letters_alphas):
    """Rows of the cluster tools' reverse bricks as COO triples, each weight
    scaled by the square root of its type's alpha."""
    import os
    import struct
    rows, cols, vals = [], [], []
    column = 0
    for letter, alpha in letters_alphas:
        if not os.path.exists(os.path.join(folder, letter, "brick.bhead")):
            continue  # no n-grams of that type
        head = open(os.path.join(folder, letter, "brick.bhead"), "rb").read()
        body = open(os.path.join(folder, letter, "brick.body"), "rb").read()
        scale = alpha ** 0.5
        for k in range(len(head) // 12):
            code, offset, count = struct.unpack_from("<III", head, 12 * k)
            for j in range(count):
                doc, w = struct.unpack_from("<I4xd", body, offset + 16 * j)
                rows.append(doc)
                cols.append(column)
                vals.append(w * scale)
            column += 1
    return np.array(rows), np.array(cols), np.array(vals)


def brick_product(folder, docs):
    rows, cols, vals = read_bricks(folder, [("L", 0.6), ("H", 0.4)])
    x = csr_matrix((vals, (rows, cols)), shape=(docs + 1, int(cols.max()) + 1))
    seconds, _ = best_of_three(lambda: (x @ x.T).toarray())
    print("seconds %.6f" % seconds)
    print("visits %d" % int(np.diff(x.tocsc().indptr).astype(np.int64).__pow__(2).sum()))


def matrix_linkage(folder, docs):
    import os
    import struct
    head = open(os.path.join(folder, "matrix.bhead"), "rb").read()
    body = open(os.path.join(folder, "matrix.body"), "rb").read()
    s = np.zeros((docs, docs))
    for k in range(len(head) // 12):
        row, offset, count = struct.unpack_from("<III", head, 12 * k)
        for j in range(count):
            other, v = struct.unpack_from("<I4xd", body, offset + 16 * j)
            if row <= docs and other <= docs:
                s[row - 1, other - 1] = s[other - 1, row - 1] = v
    d = np.clip(1.0 - s, 0.0, None)
    np.fill_diagonal(d, 0.0)
    seconds, _ = best_of_three(lambda: linkage(squareform(d, checks=False), method="average"))
    print("seconds %.6f" % seconds)


def main():
    mode, path, docs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if mode == "product":
        product(path, docs)
    elif mode == "bricks":
        brick_product(path, docs)
    elif mode == "matrix_linkage":
        matrix_linkage(path, docs)
    else:
        average_linkage(path, docs)


if __name__ == "__main__":
    main()
