#!/usr/bin/python3
"""Clustering quality of Sarvel (clusterizator.so's first clusters) with the
shipped settings, against SciPy's average linkage on the same n-gram vectors.

For each size, documents of the corpus's test half (bench/cluster_docs.py)
are drawn from four sources, written as one request (one type and one date
for every record, so the filters pass every pair), and run through the
Sarvel program in a folder holding the shipped settings. The figure is the
adjusted Rand index of the clusters against the source of each document.
The peer weighs the same 3-grams as the library does (stop symbols and stop
words split the text; tf / (tf + 0.5 + 1.5 dl / 360) times the idf factor;
text and title vectors normalised and weighted 0.6 and 0.4), takes the
cosine and runs scipy.cluster.hierarchy average linkage, cut once at
the shipped threshold (distance 1 - ClusterThreshold) and once at the number
of sources.

usage: clusterizer_quality.py SARVEL DATA_DIR [--corpus DIR] [--sizes 300,745,2399]
           [--half test|tune] [--threshold T] [--no-peer]
  DATA_DIR is the clusterizer data folder (the build target clusterizer_data).
"""
import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cluster_docs  # noqa: E402

UPPER = bytearray(range(256))
for c in range(0x61, 0x7B):
    UPPER[c] = c - 0x20
for c in range(0xE0, 0x100):
    UPPER[c] = c - 0x20
UPPER[0xB8] = 0xA8
UPPER = bytes(UPPER)


def request(docs):
    out = []
    for k, (source, (path, title, text, raw)) in enumerate(docs):
        text = text.replace("<", " ").replace(">", " ")
        title = title.replace("<", " ").replace(">", " ")
        out.append("<doc><doc_id>%d</doc_id><date>2011-01-01</date><rank>0</rank>"
                   "<fulltext>1</fulltext><region>r</region><type>doc</type>"
                   "<type_ext> * doc * </type_ext><beg_end_date>2011-01-01@2011-01-02"
                   "</beg_end_date><source>s</source><title>%s</title><text>%s</text></doc>\n"
                   % (k, title, text))
    return cluster_docs.cp1251("".join(out))


def read_ini(path):
    values = {}
    for line in open(path, encoding="latin-1"):
        if "=" in line:
            k, v = line.rstrip("\r\n").split("=", 1)
            values[k] = v
    return values


def run_sarvel(sarvel, data_dir, docs, threshold=None):
    with tempfile.TemporaryDirectory() as tmp:
        for name in ("config.ini", "StopWords.txt", "StopSymbols.txt", "idf.txt"):
            if os.path.exists(os.path.join(data_dir, name)):
                shutil.copy(os.path.join(data_dir, name), tmp)
        if threshold is not None:
            cfg = open(os.path.join(tmp, "config.ini"), encoding="latin-1").read()
            cfg = re.sub(r"ClusterThreshold=[^\n]*", "ClusterThreshold=%g" % threshold, cfg, count=1)
            open(os.path.join(tmp, "config.ini"), "w", encoding="latin-1").write(cfg)
        open(os.path.join(tmp, "in.txt"), "wb").write(request(docs))
        start = time.time()
        run = subprocess.run([sarvel, "in.txt", "out.txt"], cwd=tmp, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        seconds = time.time() - start
        if run.returncode != 0:
            raise SystemExit("Sarvel failed: " + run.stderr.decode("latin-1"))
        out = open(os.path.join(tmp, "out.txt"), "rb").read()
    block = out[:out.index(b"</clusters>")]
    labels = [None] * len(docs)
    cluster = None
    for line in block.split(b"\n"):
        m = re.search(rb'<cluster id="(\d+)"', line)
        if m:
            cluster = int(m.group(1))
        m = re.search(rb'<doc id="(\d+)"', line)
        if m:
            labels[int(m.group(1))] = cluster
    # A document the response leaves out is a cluster of its own.
    for k, v in enumerate(labels):
        if v is None:
            labels[k] = -1 - k
    return labels, seconds


def stop_lists(data_dir):
    symbols, words = [], []
    for line in open(os.path.join(data_dir, "StopSymbols.txt"), "rb").read().split(b"\n"):
        line = line[:-1] if line.endswith(b"\r") else line
        symbols += [b"\n", b"\r"] if not line else [line]
    for line in open(os.path.join(data_dir, "StopWords.txt"), "rb").read().split(b"\n"):
        line = line[:-1] if line.endswith(b"\r") else line
        if line:
            words.append(line)
    return sorted(set(symbols)), sorted(set(words))


def load_idf(path):
    idf = {}
    if os.path.exists(path):
        for line in open(path, "rb"):
            parts = line.split()
            if len(parts) == 2:
                idf[parts[0][:3]] = int(parts[1])
    return idf


def vectors(docs, data_dir, n):
    """The library's weighted text and title vectors of every document, as
    one sparse matrix whose rows are scaled so that the dot product is the
    library's similarity."""
    import numpy as np
    from scipy.sparse import csr_matrix
    symbols, words = stop_lists(data_dir)
    idf = load_idf(os.path.join(data_dir, "idf.txt"))
    split_re = re.compile(b"|".join(re.escape(s) for s in symbols + words))
    columns = {}
    rows, cols, vals = [], [], []

    def weights(text):
        tf = Counter()
        for fragment in split_re.split(cluster_docs.cp1251(text).translate(UPPER)):
            for s in range(len(fragment) - n + 1):
                tf[fragment[s:s + n][:3]] += 1
        dl = len(tf)
        w = {}
        for g, f in tf.items():
            t = f / (dl * 1.5 / 360.0 + (f + 0.5))
            lg = math.log10(idf[g]) if g in idf and idf[g] > 0 else 1.0
            w[g] = t * (1.0 - max(1.0, lg) * 0.16)
        norm = math.sqrt(sum(v * v for v in w.values()))
        return {g: v / norm for g, v in w.items()} if norm > 0 else w

    for k, (source, (path, title, text, raw)) in enumerate(docs):
        for brick, body, alpha in (("L", text, 0.6), ("H", title, 0.4)):
            for g, v in weights(body).items():
                rows.append(k)
                cols.append(columns.setdefault((brick, g), len(columns)))
                vals.append(v * math.sqrt(alpha))
    return csr_matrix((vals, (rows, cols)), shape=(len(docs), max(1, len(columns))))


def scipy_average(x, threshold, k):
    import numpy as np
    from scipy.cluster.hierarchy import fcluster, linkage
    from scipy.spatial.distance import squareform
    s = (x @ x.T).toarray()
    d = np.clip(1.0 - s, 0.0, None)
    np.fill_diagonal(d, 0.0)
    z = linkage(squareform(d, checks=False), method="average")
    return (list(fcluster(z, 1.0 - threshold, criterion="distance")),
            list(fcluster(z, k, criterion="maxclust")))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("sarvel")
    p.add_argument("data_dir")
    p.add_argument("--corpus", default="build/corpus")
    p.add_argument("--sizes", default="300,745,2399")
    p.add_argument("--half", default="test")
    p.add_argument("--threshold", type=float)
    p.add_argument("--no-peer", action="store_true")
    a = p.parse_args()
    a.sarvel = os.path.abspath(a.sarvel)
    cfg = read_ini(os.path.join(a.data_dir, "config.ini"))
    threshold = a.threshold if a.threshold is not None else float(cfg["ClusterThreshold"])
    n = int(cfg.get("N", "3"))
    pool = cluster_docs.half(cluster_docs.load(a.corpus), 0 if a.half == "tune" else 1)
    print("%s half; ClusterThreshold %g, N %d" % (a.half, threshold, n))
    print("docs\tsources\tSarvel ARI\tclusters\tlargest\tseconds\tSciPy avg@thr\tSciPy avg@k")
    for size in [int(s) for s in a.sizes.split(",")]:
        docs = cluster_docs.draw(pool, size, seed=size)
        truth = [s for s, _ in docs]
        labels, seconds = run_sarvel(a.sarvel, a.data_dir, docs, a.threshold)
        counts = Counter(labels)
        line = "%d\t%d\t%.3f\t%d\t%d\t%.2f" % (len(docs), len(set(truth)), cluster_docs.ari(truth, labels),
                                           len(counts), max(counts.values()), seconds)
        if not a.no_peer:
            by_thr, by_k = scipy_average(vectors(docs, a.data_dir, n), threshold, len(set(truth)))
            line += "\t%.3f\t%.3f" % (cluster_docs.ari(truth, by_thr), cluster_docs.ari(truth, by_k))
        print(line, flush=True)


if __name__ == "__main__":
    main()
