#!/usr/bin/python3
"""Xapian "more like this" over the words of similar_doc_bench.

similar_doc_peer.py DOCS PICKS DB_DIR OUT
DOCS: one document a line (Windows-1251 words separated by blanks, a word
repeated as often as it occurs), documents numbered from 1; PICKS: one
document number a line. For every pick the document is the relevance set,
its 30 best expand terms are ORed and the best 10 documents taken. OUT gets
the time per pick in milliseconds, then one line per pick with the document
numbers found, best first, separated by commas.
"""
import sys
import time

import xapian


def main():
    docs_fn, picks_fn, db_dir, out_fn = sys.argv[1:5]
    db = xapian.WritableDatabase(db_dir, xapian.DB_CREATE_OR_OVERWRITE)
    with open(docs_fn, 'rb') as f:
        for line in f:
            doc = xapian.Document()
            for w in line.decode('cp1251').split():
                doc.add_term(w)
            db.add_document(doc)
    db.commit()
    picks = [int(x) for x in open(picks_fn).read().split()]
    enquire = xapian.Enquire(db)
    rows = []
    t0 = time.perf_counter()
    for p in picks:
        rset = xapian.RSet()
        rset.add_document(p)
        eset = enquire.get_eset(30, rset)
        enquire.set_query(xapian.Query(xapian.Query.OP_OR, [e.term for e in eset]))
        rows.append([m.docid for m in enquire.get_mset(0, 10)])
    ms = (time.perf_counter() - t0) * 1000 / max(len(picks), 1)
    with open(out_fn, 'w') as f:
        f.write('%.4f\n' % ms)
        for r in rows:
            f.write(','.join(str(d) for d in r) + '\n')


if __name__ == '__main__':
    main()
