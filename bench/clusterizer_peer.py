#!/usr/bin/env python3
"""SciPy peer of the clusterizer benchmark (Debian python3-scipy).

  clusterizer_peer.py product PREFIX DOCS
      reads PREFIX.rows (int32 document ids), PREFIX.cols (int32 n-gram
      column numbers) and PREFIX.vals (float64 weights, already scaled by
      the square root of their brick's weight), builds the sparse document ×
      n-gram matrix X and times X·Xᵀ (best of three). Prints "seconds S",
      "sum S" (sum of all cells) and "cell I J V" for a few cells.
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


def main():
    mode, path, docs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if mode == "product":
        product(path, docs)
    else:
        average_linkage(path, docs)


if __name__ == "__main__":
    main()
