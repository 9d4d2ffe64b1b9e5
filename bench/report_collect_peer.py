#!/usr/bin/python3
"""The peer of report_collect_bench: Xapian's collapse on a value slot.

  report_collect_peer.py N PER_CLUSTER KEEP TOP

N documents in an in-memory database, each with one term, a weight of its
own (a WDF that varies like the benchmark's ranks) and its cluster number
in value slot 0 (N / PER_CLUSTER clusters); the query of the term with
set_collapse_key(0, KEEP) asks for the TOP best clusters. Prints
"seconds S" (median of five get_mset calls) and "clusters C".
"""
import sys
import time

import xapian


def main():
    n, per, keep, top = map(int, sys.argv[1:5])
    db = xapian.WritableDatabase('', xapian.DB_BACKEND_INMEMORY)
    for i in range(1, n + 1):
        doc = xapian.Document()
        doc.add_term('all', 1 + (i * 7919) % 97)
        doc.add_value(0, xapian.sortable_serialise((i - 1) // per))
        db.add_document(doc)
    enq = xapian.Enquire(db)
    enq.set_query(xapian.Query('all'))
    enq.set_collapse_key(0, keep)
    times = []
    clusters = 0
    for _ in range(5):
        t0 = time.perf_counter()
        mset = enq.get_mset(0, top * keep)
        keys = {m.collapse_key for m in mset}
        times.append(time.perf_counter() - t0)
        clusters = len(keys)
    times.sort()
    print('seconds %.6f' % times[len(times) // 2])
    print('clusters %d' % clusters)


if __name__ == '__main__':
    main()
