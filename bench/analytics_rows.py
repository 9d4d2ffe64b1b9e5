#!/usr/bin/python3
"""The analytics rows of the peer table, side by side in one run.

  analytics_rows.py BENCH_DIR WORK_DIR FILES_DIR [ROUNDS [DOCS [CORPUS_JSONL]]]

BENCH_DIR holds the Release benchmarks (build/release/bench); WORK_DIR and
FILES_DIR are those of analytics_peer_bench (the first DOCS, default 100,000,
documents of the shared peer corpus, peer_corpus.py --files). Runs, ROUNDS
times (default 1), analytics_peer_bench (the list by prefix and the value
informer, against Xapian), graph_bench (DOCS documents, against SciPy) and
report_collect_bench (against Xapian's collapse), and prints one markdown
table: the best figure of each side over the rounds, the ratio ours / peer
(at most 1.0 is the goal), and "COUNTS DIFFER" where the two sides did not
count the same (the names and frequencies of the list, the values counted,
the graph's pairs; the collector's 100 clusters). With CORPUS_JSONL (the
corpus.jsonl the files were written with) it also runs the group-by part
against Xapian and, through group_by_sphinx.py (its Sphinx index kept in
WORK_DIR/sphinx), against Sphinx: the peer of those rows is Sphinx, and their
counts must agree on all three engines. With PEER_ROWS=FILE in the
environment every row is also appended to FILE as tab-separated fields
(work, ours, peer, ratio, counts) for bench/peer_table.sh.
"""
import os
import re
import subprocess
import sys


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def number(pattern, text):
    m = re.search(pattern, text)
    return float(m.group(1)) if m else float('nan')


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    bench, work, files = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    docs = sys.argv[5] if len(sys.argv) > 5 else '100000'
    corpus = sys.argv[6] if len(sys.argv) > 6 else None
    k_docs = '%dk documents' % (int(docs) // 1000)
    rows = {}

    def keep(name, peer_name, ours, peer, same):
        old = rows.get(name)
        if old is None:
            rows[name] = [peer_name, ours, peer, same]
        else:
            old[1], old[2], old[3] = min(old[1], ours), min(old[2], peer), old[3] and same

    for _ in range(rounds):
        out = run([bench + '/analytics_peer_bench', work, files, docs,
                   'mask,values,group' if corpus else 'mask,values'])
        keep('500 names by prefix, ' + k_docs, 'Xapian `allterms_begin`',
             number(r'feature list by mask.*?ours\s+([\d.]+) ms', out),
             number(r'feature list by mask.*?xapian\s+([\d.]+) ms', out),
             'name and frequency, in order): 500 of 500' in out)
        m = re.search(r'value informer \(source\), one word.*\n\s+counted: ours (\d+), xapian (\d+)',
                      out)
        w = re.search(r'word "([^"]+)" in (\d+) documents', out)
        keep('value informer, one word (%s documents)' % format(int(w.group(2)), ','),
             'Xapian `ValueCountMatchSpy`',
             number(r'value informer \(source\), one word\s+ours\s+([\d.]+) ms', out),
             number(r'value informer \(source\), one word.*?xapian\s+([\d.]+) ms', out),
             bool(m) and m.group(1) == m.group(2))
        if corpus:
            sphinx = run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                       'group_by_sphinx.py'), corpus, work, w.group(1), docs])
            for label in ('date', 'source'):
                for name in ('all documents', 'one word'):
                    what = 'group by %s, %s' % (label, name)
                    g = re.search(re.escape(what) + r'\s+ours\s+([\d.]+) ms.*\n\s+groups: ours (\d+) '
                                  r'\((\d+) documents\), xapian (\d+) \((\d+)\)', out)
                    p = re.search(re.escape(what) + r'\s+([\d.]+) ms\s+groups (\d+) \((\d+) documents',
                                  sphinx)
                    keep('group-by %s, %s, %s' % (label, name, k_docs), 'Sphinx `GROUP BY`',
                         float(g.group(1)) if g else float('nan'),
                         float(p.group(1)) if p else float('nan'),
                         bool(g and p) and g.group(2) == g.group(4) == p.group(2) and
                         g.group(3) == g.group(5) == p.group(3))
        out = run([bench + '/graph_bench', docs, '3', 'graph'])
        m = re.search(r'graph pairs (\d+), SciPy pairs (\d+)', out)
        keep('101-node feature graph, ' + k_docs, 'SciPy `X.T @ X`',
             number(r'feature graph, 101 nodes \(two passes\)\s+([\d.]+) ms\s+SciPy', out),
             number(r'SciPy\s+([\d.]+) ms', out), bool(m) and m.group(1) == m.group(2))
        out = run([bench + '/report_collect_bench', '5'])
        m = re.search(r'1000000 hits: collector\s+([\d.]+) ms \((\d+) clusters\).*?'
                      r'Xapian collapse\s+([\d.]+) ms \((\d+) clusters', out)
        # Xapian returns the best 300 documents, at most 3 a key, and ours
        # the best 100 clusters: only ours' count is checked.
        keep('cluster collector, 10^6 hits', 'Xapian `set_collapse_key`',
             float(m.group(1)) if m else float('nan'), float(m.group(3)) if m else float('nan'),
             bool(m) and m.group(2) == '100')

    print('| work | ours | peer | ratio |')
    print('|---|---|---|---|')
    for name, (peer_name, ours, peer, same) in rows.items():
        print('| %s%s | %.3g ms | %s %.3g ms | %.2f |' %
              (name, '' if same else ' (COUNTS DIFFER)', ours, peer_name, peer, ours / peer))
    if os.environ.get('PEER_ROWS'):
        with open(os.environ['PEER_ROWS'], 'a') as f:
            for name, (peer_name, ours, peer, same) in rows.items():
                # Times here: the ratio is peer / ours, so that above 1.0 is
                # ours ahead, as for the rates of the other parts.
                f.write('%s\t%.3g ms\t%s %.3g ms\t%.2f\t%s\n' %
                        (name, ours, peer_name, peer, peer / ours,
                         'identical' if same else 'DIFFER'))


if __name__ == '__main__':
    main()
