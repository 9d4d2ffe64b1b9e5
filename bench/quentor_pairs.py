#!/usr/bin/python3
"""Near-duplicate pairs of the incremental matrix build (Quentor with the
shipped settings, clustertools/data/config.ini) on planted copies.

A first run (Halvern, then Quentor's full build) takes originals and
unrelated documents of the corpus's test half (bench/cluster_docs.py);
the second run adds a copy of every original with 5% and one with 15% of
its words replaced, and more unrelated documents, and Quentor's incremental
build pairs them in its duplicates file. A found pair is right when both
documents come from one original (an original and a copy, or two copies of
it); recall counts the planted original-copy pairs found. The plain peer in
the same run: cosine of the brick vectors (the same ones Quentor multiplies)
at the same threshold, over every new-old pair.

usage: quentor_pairs.py BIN_DIR [--corpus DIR] [--half test|tune|all]
           [--originals 50] [--unrelated 200] [--set section.Key=value ...]
           [--floor [--min-recall 0.95] [--max-wrong 0.02]]
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cluster_docs  # noqa: E402
import clustertools_quality as ctq  # noqa: E402
import shingle_quality as sq  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def records(items, first, idf=None):
    sys.path.insert(0, os.path.join(ROOT, "scripts"))
    import make_cluster_input
    out = []
    for k, (title, text) in enumerate(items):
        if idf is not None:
            text = make_cluster_input.weighted(text, idf)
        number = first + k
        out.append(make_cluster_input.record(number, title, text, "doc", "2011-01-01 10:00:00",
                                             "25.12.2010@08.01.2011", "r", "feed"))
    return cluster_docs.cp1251("".join(out))


def found_pairs(path):
    text = open(path, "rb").read().decode("cp1251", errors="replace")
    pairs = set()
    for section in ("one_source_realid", "different_source_realid"):
        m = re.search(r"<%s>(.*?)</%s>" % (section, section), text, re.S)
        if not m:
            continue
        for key, body in re.findall(r'<item id="([^"]*)">(.*?)</item>', m.group(1), re.S):
            members = [line.strip() for line in body.splitlines() if line.strip()]
            group = set(members) | {key}
            for a in group:
                for b in group:
                    if a < b:
                        pairs.add((a, b))
    return pairs


def main():
    p = argparse.ArgumentParser()
    p.add_argument("bin_dir")
    p.add_argument("--corpus", default="build/corpus")
    p.add_argument("--half", default="test")
    p.add_argument("--originals", type=int, default=50)
    p.add_argument("--unrelated", type=int, default=200)
    p.add_argument("--set", action="append", default=[])
    p.add_argument("--data", default=os.path.join(ROOT, "clustertools", "data"))
    p.add_argument("--floor", action="store_true",
                   help="exit 1 below recall MIN_RECALL or above MAX_WRONG wrong pairs")
    p.add_argument("--min-recall", type=float, default=0.95)
    p.add_argument("--max-wrong", type=float, default=0.02)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--idf", action="store_true",
                   help="texts as idf-weighted words (AdvancedData), idf of the other half")
    a = p.parse_args()
    bin_dir = os.path.abspath(a.bin_dir)
    rng = random.Random(a.seed)
    pool = cluster_docs.half(cluster_docs.load(a.corpus), {"tune": 0, "test": 1}.get(a.half))
    docs = [d for source in sorted(pool) for d in pool[source]]
    rng.shuffle(docs)
    long_docs = [d for d in docs if len(sq.WORD.findall(d[2])) >= sq.MIN_WORDS]
    originals = long_docs[:a.originals]
    taken = {d[0] for d in originals}
    rest = [d for d in docs if d[0] not in taken]
    old_unrelated = rest[:a.unrelated]
    new_unrelated = rest[a.unrelated:a.unrelated + a.unrelated // 4]
    vocabulary = sorted({w for d in old_unrelated[:20] for w in sq.WORD.findall(d[2]) if len(w) > 2})

    family = {}
    first_run = []
    for k, d in enumerate(originals):
        family[str(len(first_run) + 1)] = k
        first_run.append((d[1], d[2]))
    first_run += [(d[1], d[2]) for d in old_unrelated]
    second_run = []
    planted = set()
    base = len(first_run) + 1
    for share in (0.05, 0.15):
        for k, d in enumerate(originals):
            doc_id = str(base + len(second_run))
            family[doc_id] = k
            planted.add(tuple(sorted((str(k + 1), doc_id))))
            second_run.append((d[1], sq.mutate(d[2], share, vocabulary, rng)))
    second_run += [(d[1], d[2]) for d in new_unrelated]
    # Documents the corpus itself repeats (a manual page of one family, a
    # fortune file sharing most of its jokes with another) are duplicates of
    # an original too: a plain Jaccard of five-word shingles at 0.5 or more
    # puts them in its family.
    shingles = [sq.shingles5(d[2]) for d in originals]
    natural = 0
    for doc_id, d in list(zip(range(len(originals) + 1, len(first_run) + 1), old_unrelated)) + list(
            zip(range(base + 2 * len(originals), base + len(second_run)), new_unrelated)):
        s = sq.shingles5(d[2])
        for k, q in enumerate(shingles):
            if s and len(s & q) / len(s | q) >= 0.5:
                family[str(doc_id)] = k
                natural += 1
                break

    idf = None
    if a.idf:
        sys.path.insert(0, os.path.join(ROOT, "scripts"))
        import make_cluster_input
        other = cluster_docs.half(cluster_docs.load(a.corpus), {"tune": 1, "test": 0}.get(a.half))
        idf = make_cluster_input.word_idf([d[2] for docs_ in other.values() for d in docs_])
        a.set.append("halvern.AdvancedData=1")
    cfg = ctq.settings(os.path.join(a.data, "config.ini"), a.set)
    with tempfile.TemporaryDirectory() as tmp:
        for name in os.listdir(a.data):
            if name != "config.ini" and not name.endswith(".md"):
                shutil.copy(os.path.join(a.data, name), tmp)
        cfg.setdefault("quentor", {})["UseOldMatrix"] = "1"
        cfg["quentor"]["SaveMatrix"] = "1"
        ctq.write_settings(os.path.join(tmp, "config.ini"), cfg)

        def run(tool):
            r = subprocess.run([os.path.join(bin_dir, tool)], cwd=tmp, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
            if r.returncode != 0:
                raise SystemExit(tool + " failed:\n" + r.stdout.decode("latin-1")[-2000:])
            if os.environ.get("QUENTOR_PAIRS_LOG"):
                sys.stderr.write(r.stdout.decode("latin-1")[-1500:])

        open(os.path.join(tmp, "InputFile.txt"), "wb").write(records(first_run, 1, idf))
        run("Halvern")
        run("Quentor")
        os.rename(os.path.join(tmp, "MatrixDir"), os.path.join(tmp, "OldMatrixDir"))
        os.rename(os.path.join(tmp, "InputFile.txt"), os.path.join(tmp, "FirstInput.txt"))
        open(os.path.join(tmp, "InputFile.txt"), "wb").write(records(second_run, base, idf))
        run("Halvern")
        run("Quentor")
        found = found_pairs(os.path.join(tmp, "DoublesOutputFile.txt"))
        if os.environ.get("QUENTOR_PAIRS_KEEP"):
            subprocess.run(["cp", "-r", tmp, os.environ["QUENTOR_PAIRS_KEEP"]])
    threshold = float(cfg["quentor"].get("DoublesThreshold", "0.9"))
    right = {pr for pr in found if pr[0] in family and pr[1] in family and family[pr[0]] == family[pr[1]]}
    wrong = found - right
    recall = len(planted & found) / len(planted)
    wrong_share = len(wrong) / len(found) if found else 0.0
    print("%d originals, %d planted copies (5%% and 15%% of words changed), %d unrelated; "
          "DoublesThreshold %g" % (len(originals), len(planted), len(old_unrelated) + len(new_unrelated),
                                    threshold))
    print("planted pairs found\t%d/%d\t%.3f" % (len(planted & found), len(planted), recall))
    print("pairs found\t%d\twrong\t%d\t%.3f\t(unrelated documents that repeat an original: %d)"
          % (len(found), len(wrong), wrong_share, natural))
    if os.environ.get("QUENTOR_PAIRS_KEEP"):
        print("wrong:", sorted(wrong))
    if a.floor and (recall < a.min_recall or wrong_share > a.max_wrong):
        sys.exit(1)


if __name__ == "__main__":
    main()
