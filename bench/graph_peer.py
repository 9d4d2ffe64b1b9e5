#!/usr/bin/env python3
"""SciPy peer of the graph benchmark (Debian python3-scipy).

  graph_peer.py PREFIX DOCS NODES
      reads PREFIX.rows (int32 document numbers) and PREFIX.cols (int32 node
      numbers) of a 0/1 document x node incidence X and times the sparse
      product X.T @ X (best of three, CPU time). Prints "seconds S" and
      "pairs P": the sum of the cells above the diagonal, the number of
      (document, node pair) co-occurrences a graph counts.
"""
import sys
import time

import numpy as np
from scipy.sparse import csr_matrix, triu


def main():
    prefix, docs, nodes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rows = np.fromfile(prefix + ".rows", dtype=np.int32)
    cols = np.fromfile(prefix + ".cols", dtype=np.int32)
    x = csr_matrix((np.ones(len(rows), dtype=np.int32), (rows, cols)), shape=(docs, nodes))
    best, product = None, None
    for _ in range(3):
        start = time.process_time()
        product = x.T @ x
        spent = time.process_time() - start
        best = spent if best is None else min(best, spent)
    print("seconds %.6f" % best)
    print("pairs %d" % int(triu(product, k=1).sum()))


if __name__ == "__main__":
    main()
