#!/usr/bin/python3
"""Near-duplicate quality of the shingles tool and library on planted pairs.

Documents come from the corpus's test half (bench/cluster_docs.py): manual
pages, Debian guides and GIMP help pages (HTML, given as the pipeline now
hands them: without markup), and fortunes joined by five. Originals (at
least MIN_WORDS words) are the protected learning files; other documents
the unprotected ones. The data files are a copy of every original with 5%
and one with 15% of its words replaced by words of other documents, and
unrelated documents seen in no learning file. A data file flagged protected
is right when it is a copy; recall is the share of copies flagged, precision
the share of flagged files that are copies.

Modes: the counting mode (-o 0, five-word shingles, verdict ">="), the
formulas 1, 2 and 3 over learning sets built from the files, and the
library's decision (learning sets saved with -v -o 1 and read back with -f,
which is what shingle.so loads and decides with). A plain peer in the same
run: Jaccard similarity of five-word shingle sets, flagged above 0.2.
With --raw-html the HTML pages keep their markup (the pipeline's road
before it stripped them).

usage: shingle_quality.py SHINGLE_TOOL [--corpus DIR] [--originals 50]
           [--unrelated 100] [--unprotected 1000] [--raw-html] [--floor]
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cluster_docs  # noqa: E402

MIN_WORDS = 150
WORD = re.compile(r"\w+")


def mutate(text, share, vocabulary, rng):
    """The text with share of its words replaced by other words, keeping the
    rest of its bytes."""
    spans = [m.span() for m in WORD.finditer(text)]
    chosen = set(rng.sample(range(len(spans)), max(1, round(len(spans) * share))))
    out, last = [], 0
    for k, (b, e) in enumerate(spans):
        out.append(text[last:b])
        out.append(rng.choice(vocabulary) if k in chosen else text[b:e])
        last = e
    out.append(text[last:])
    return "".join(out)


def body(doc, raw_html):
    path, title, text, raw = doc
    return raw if raw_html and raw.lstrip().startswith("<") else text


def shingles5(text):
    words = [w.upper() for w in re.findall(r"[A-Za-z\u0410-\u044f]+", text)]
    return {" ".join(words[i:i + 5]) for i in range(len(words) - 4)}


def run(tool, cwd, args):
    r = subprocess.run([tool] + args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return r.stdout.decode("cp1251", errors="replace")


def flagged_counting(out):
    hits = set()
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) >= 5 and ">=" in parts[-1]:
            hits.add(os.path.basename(parts[0]))
    return hits


def flagged_formula(out):
    """Files whose decision is true; a decision's own report lines may stand
    between the file's name and its word."""
    hits = set()
    parts = re.split(r"(?m)^(d/\S+|p/\S+)\t", out)
    for name, text in zip(parts[1::2], parts[2::2]):
        words = re.findall(r"(?m)(true|false)$", text)
        if words and words[-1] == "true":
            hits.add(os.path.basename(name))
    return hits


def score(hits, copies, total_copies):
    found = len(hits & copies)
    recall = found / total_copies if total_copies else 0.0
    precision = found / len(hits) if hits else 1.0
    return recall, precision, len(hits) - found


def main():
    p = argparse.ArgumentParser()
    p.add_argument("tool")
    p.add_argument("--corpus", default="build/corpus")
    p.add_argument("--originals", type=int, default=50)
    p.add_argument("--unrelated", type=int, default=100)
    p.add_argument("--unprotected", type=int, default=1000)
    p.add_argument("--floor", action="store_true",
                   help="exit 1 unless counting, formula 1 and library reach recall 1, precision 0.95")
    p.add_argument("--raw-html", action="store_true")
    p.add_argument("--all", action="store_true", help="every document, not the test half (the sample)")
    p.add_argument("--seed", type=int, default=1)
    a = p.parse_args()
    tool = os.path.abspath(a.tool)
    rng = random.Random(a.seed)
    pool = cluster_docs.half(cluster_docs.load(a.corpus), None if a.all else 1)
    docs = [d for source in sorted(pool) for d in pool[source]]
    rng.shuffle(docs)
    long_docs = [d for d in docs if len(WORD.findall(d[2])) >= MIN_WORDS]
    originals = long_docs[:a.originals]
    taken = {d[0] for d in originals}
    rest = [d for d in docs if d[0] not in taken]
    unrelated = rest[:a.unrelated]
    unprotected = rest[a.unrelated:a.unrelated + a.unprotected]
    vocabulary = sorted({w for d in unrelated[:20] for w in WORD.findall(d[2]) if len(w) > 2})

    with tempfile.TemporaryDirectory() as tmp:
        for name in ("p", "u", "d"):
            os.mkdir(os.path.join(tmp, name))

        def write(folder, name, text):
            open(os.path.join(tmp, folder, name), "wb").write(cluster_docs.cp1251(text))

        for k, d in enumerate(originals):
            write("p", "o%03d.txt" % k, body(d, a.raw_html))
        for k, d in enumerate(unprotected):
            write("u", "u%03d.txt" % k, body(d, a.raw_html))
        copies = set()
        plain_data = {}
        for share in (0.05, 0.15):
            for k, d in enumerate(originals):
                name = "c%02d_%03d.txt" % (round(share * 100), k)
                text = mutate(body(d, a.raw_html), share, vocabulary, rng)
                write("d", name, text)
                copies.add(name)
                plain_data[name] = text
        for k, d in enumerate(unrelated):
            name = "x%03d.txt" % k
            write("d", name, body(d, a.raw_html))
            plain_data[name] = body(d, a.raw_html)

        print("%d originals (%d+ words), %d unprotected learning files, %d copies (5%% and 15%% "
              "of words changed), %d unrelated; HTML %s"
              % (len(originals), MIN_WORDS, len(unprotected), len(copies), len(unrelated),
                 "with markup" if a.raw_html else "without markup"))
        print("mode\trecall\tprecision\twrong")
        results = {}
        out = run(tool, tmp, ["-p", "p/*", "-u", "u/*", "-d", "d/*"])
        results["counting (-o 0)"] = flagged_counting(out)
        for formula in (1,) if a.floor else (1, 2, 3):
            # The single-word formula needs a longer window than the default
            # ten words: common words are probable on both sides, and ten of
            # them in a row flagged 12% of unrelated documents.
            extra = ["--lm-length", "15"] if formula == 3 else []
            out = run(tool, tmp, ["-p", "p/*", "-u", "u/*", "-d", "d/*", "-o", str(formula)] + extra)
            results["formula %d%s" % (formula, " --lm-length 15" if extra else "")] = flagged_formula(out)
        run(tool, tmp, ["-p", "p/*", "-u", "u/*", "-o", "1", "-v"])
        out = run(tool, tmp, ["-f", "-p", "p.bin", "-u", "u.bin", "-d", "d/*", "-o", "1"])
        results["library (saved sets)"] = flagged_formula(out)
        protected_sets = [] if a.floor else [shingles5(body(d, a.raw_html)) for d in originals]
        jaccard = set()
        for name, text in plain_data.items():
            s = shingles5(text)
            if any(len(s & q) / max(1, len(s | q)) > 0.2 for q in protected_sets):
                jaccard.add(name)
        if not a.floor:
            results["peer: Jaccard of 5-word shingles > 0.2"] = jaccard
        if os.environ.get("SHINGLE_QUALITY_KEEP"):
            subprocess.run(["cp", "-r", tmp, os.environ["SHINGLE_QUALITY_KEEP"]])
        failed = False
        for mode, hits in results.items():
            recall, precision, wrong = score(hits, copies, len(copies))
            if mode in ("counting (-o 0)", "formula 1", "library (saved sets)") and (
                    recall < 1.0 or precision < 0.95):
                failed = True
            print("%s\t%.3f\t%.3f\t%d\t%s" % (mode, recall, precision, wrong,
                                              " ".join(sorted(hits - copies))), flush=True)
        if a.floor and failed:
            sys.exit(1)


if __name__ == "__main__":
    main()
