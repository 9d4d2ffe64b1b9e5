#!/usr/bin/python3
"""Clustering quality of the offline cluster tools with the shipped settings
(clustertools/data/config.ini): Halvern builds the bricks of a request of
test documents (bench/cluster_docs.py), Quentor the similarity matrix,
Ostrane the agglomerative clusters; the figure is the adjusted Rand index of
Ostrane's clusters against the source of each document, beside SciPy's
average linkage on the same brick vectors, cut at Ostrane's threshold.

usage: clustertools_quality.py BIN_DIR [--corpus DIR] [--sizes 300,745,2399]
           [--half test|tune|all] [--floor ARI|SIZE=ARI,...] [--set section.Key=value ...]
           [--idf] [--skip-missing]
  BIN_DIR holds Halvern, Quentor and Ostrane (build/release/clustertools).
  --corpus defaults to $VOSTREL_CORPUS, else build/corpus. --floor takes one
  floor for every size or one per size; each floor's margin is printed, and
  the exit code is 1 when a figure is below its floor. --skip-missing exits
  77 (skipped) when the corpus folder does not exist.
"""
import argparse
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cluster_docs  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def settings(path, overrides):
    """[section] -> {key: value} of the settings file, with overrides."""
    sections, current = {}, None
    for line in open(path, encoding="latin-1").read().splitlines():
        m = re.match(r"\[(\w+)\]", line)
        if m:
            current = sections.setdefault(m.group(1), {})
        elif "=" in line and current is not None and not line.startswith(";"):
            k, v = line.split("=", 1)
            current[k] = v
    for o in overrides:
        key, value = o.split("=", 1)
        section, k = key.split(".", 1)
        sections.setdefault(section, {})[k] = value
    return sections


def write_settings(path, sections):
    out = []
    for section, values in sections.items():
        out.append("[%s]" % section)
        out += ["%s=%s" % kv for kv in values.items()]
    open(path, "w", encoding="latin-1").write("\r\n".join(out) + "\r\n")


def request(docs, idf=None):
    import make_cluster_input
    out = []
    for k, (source, (path, title, text, raw)) in enumerate(docs):
        if idf is not None:
            text = make_cluster_input.weighted(text, idf)
        out.append(make_cluster_input.record(k + 1, title, text, "doc", "2011-01-01 10:00:00",
                                             "25.12.2010@08.01.2011", "r", "s"))
    return cluster_docs.cp1251("".join(out))


def read_bricks(folder, alphas):
    import numpy as np
    from scipy.sparse import csr_matrix
    rows, cols, vals = [], [], []
    column = 0
    for letter, alpha in alphas:
        head_path = os.path.join(folder, letter, "brick.bhead")
        if alpha <= 0 or not os.path.exists(head_path):
            continue
        head = open(head_path, "rb").read()
        body = open(os.path.join(folder, letter, "brick.body"), "rb").read()
        for k in range(len(head) // 12):
            code, offset, count = struct.unpack_from("<III", head, 12 * k)
            for j in range(count):
                doc, w = struct.unpack_from("<I4xd", body, offset + 16 * j)
                rows.append(doc - 1)
                cols.append(column)
                vals.append(w * math.sqrt(alpha))
            column += 1
    n = max(rows) + 1 if rows else 1
    return csr_matrix((vals, (rows, cols)), shape=(n, max(1, column)))


def ostrane_labels(path, count):
    text = open(path, "rb").read()
    block = text[:text.index(b"</clusters>")]
    labels = [None] * count
    cluster = None
    for line in block.split(b"\n"):
        m = re.search(rb'<cluster id="(\d+)"', line)
        if m:
            cluster = int(m.group(1))
        m = re.search(rb'<doc id="(\d+)"', line)
        if m:
            labels[int(m.group(1)) - 1] = cluster
    return [v if v is not None else -1 - k for k, v in enumerate(labels)]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("bin_dir")
    p.add_argument("--corpus", default=os.environ.get("VOSTREL_CORPUS") or "build/corpus")
    p.add_argument("--sizes", default="300,745,2399")
    p.add_argument("--half", default="test")
    p.add_argument("--set", action="append", default=[])
    p.add_argument("--data", default=os.path.join(ROOT, "clustertools", "data"))
    p.add_argument("--no-peer", action="store_true")
    p.add_argument("--idf", action="store_true",
                   help="texts as idf-weighted words (AdvancedData), idf of the other half")
    p.add_argument("--floor", help="exit 1 when an ARI is below this (ARI or SIZE=ARI,...)")
    p.add_argument("--skip-missing", action="store_true")
    a = p.parse_args()
    if a.skip_missing and not os.path.isdir(a.corpus):
        print("no corpus in %s (scripts/make_corpus.sh builds it); skipped" % a.corpus)
        sys.exit(77)
    floors = {}
    if a.floor:
        for item in a.floor.split(","):
            size, _, value = item.rpartition("=")
            floors[int(size) if size else None] = float(value)
    sys.path.insert(0, os.path.join(ROOT, "scripts"))
    bin_dir = os.path.abspath(a.bin_dir)
    idf = None
    if a.idf:
        import make_cluster_input
        other = cluster_docs.half(cluster_docs.load(a.corpus), {"tune": 1, "test": 0}.get(a.half))
        idf = make_cluster_input.word_idf([d[2] for docs_ in other.values() for d in docs_])
        a.set.append("halvern.AdvancedData=1")
    cfg = settings(os.path.join(a.data, "config.ini"), a.set)
    threshold = float(cfg["ostrane"]["Threshold"])
    pool = cluster_docs.half(cluster_docs.load(a.corpus),
                             {"tune": 0, "test": 1}.get(a.half))
    print("%s half; %s" % (a.half, " ".join(a.set) or "shipped settings"))
    print("docs\tOstrane ARI\tclusters\tlargest\tseconds\tSciPy avg@thr")
    failed = False
    for size in [int(s) for s in a.sizes.split(",")]:
        docs = cluster_docs.draw(pool, size, seed=size)
        truth = [s for s, _ in docs]
        with tempfile.TemporaryDirectory() as tmp:
            for name in os.listdir(a.data):
                if name != "config.ini" and not name.endswith(".md"):
                    shutil.copy(os.path.join(a.data, name), tmp)
            write_settings(os.path.join(tmp, "config.ini"), cfg)
            open(os.path.join(tmp, "InputFile.txt"), "wb").write(request(docs, idf))
            start = time.time()
            for tool in ("Halvern", "Quentor", "Ostrane"):
                r = subprocess.run([os.path.join(bin_dir, tool)], cwd=tmp, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
                if r.returncode != 0:
                    raise SystemExit(tool + " failed:\n" + r.stdout.decode("latin-1")[-2000:])
            seconds = time.time() - start
            out = cfg["ostrane"].get("OutputFile", "./OutputFile.txt").replace("\\", "/")
            labels = ostrane_labels(os.path.join(tmp, out), len(docs))
            counts = Counter(labels)
            score = cluster_docs.ari(truth, labels)
            floor = floors.get(size, floors.get(None))
            line = "%d\t%.3f\t%d\t%d\t%.1f" % (len(docs), score, len(counts),
                                              max(counts.values()), seconds)
            if not a.no_peer:
                import numpy as np
                from scipy.cluster.hierarchy import fcluster, linkage
                from scipy.spatial.distance import squareform
                alphas = [(l, float(cfg["quentor"].get(l + "IndexVectorAlpha", "0.1"))) for l in "LH"]
                x = read_bricks(os.path.join(tmp, "ReverseBrick"), alphas)
                s = (x @ x.T).toarray()
                d = np.clip(1.0 - s, 0.0, None)
                np.fill_diagonal(d, 0.0)
                z = linkage(squareform(d, checks=False), method="average")
                peer = list(fcluster(z, 1.0 - threshold, criterion="distance"))
                peer += [-1 - k for k in range(len(truth) - len(peer))]
                line += "\t%.3f" % cluster_docs.ari(truth, peer)
        print(line, flush=True)
        if floor is not None:
            print("  %d documents: ARI %.3f, floor %.3f, margin %+.3f%s" % (
                len(docs), score, floor, score - floor, "" if score >= floor else "  BELOW"),
                flush=True)
            failed = failed or score < floor
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
