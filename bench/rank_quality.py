#!/usr/bin/python3
"""Ranking quality beside Xapian BM25 (driven by bench/rank_quality.sh).

  rank_quality.py list DOCS IN          the builder's list: "id TAB zip/member",
                                        ids the documents' places in path order
  rank_quality.py measure LIST URL WORK 50 queries against the server at URL and
                                        against Xapian over the same lemmas

Xapian indexes, per document, the lemmas of the pre-index LEM lines with
their counts (so both engines see the same words), and ranks with BM25 at
its default parameters; a query word stands for the lemmas the pipeline gave
that word form in the corpus, the words of a query are ANDed (as the user
language does). Figures: the mean overlap of the two top tens, and the share
of queries whose first result holds every query word (in any form).
"""
import collections
import os
import random
import re
import sys
import urllib.parse
import urllib.request
import zipfile

import xapian


def cmd_list(docs, arch):
    files = []
    for root, _, names in os.walk(docs):
        for n in names:
            files.append(os.path.relpath(os.path.join(root, n), docs))
    files.sort()
    ids = {os.path.splitext(f.replace("/", "_"))[0] + ".pre": i + 1 for i, f in enumerate(files)}
    lines = []
    for root, _, names in os.walk(arch):
        for n in names:
            if n.endswith("pre.zip"):
                z = os.path.join(root, n)
                for m in zipfile.ZipFile(z).namelist():
                    if m in ids:
                        lines.append((ids[m], z + "/" + m))
    for i, p in sorted(lines):
        print("%d\t%s" % (i, p))


def read_pre(text):
    """Lemma counts, form → lemmas at its positions, and the word count."""
    lemmas = collections.Counter()
    at = collections.defaultdict(set)  # position → lemmas
    forms = {}  # position → form
    words = 0
    section = None
    for line in text.split("\n"):
        if line in ("<shifts>", "<index>"):
            section = line
            continue
        if line.startswith("</"):
            section = None
            continue
        if section == "<shifts>" and line:
            words += 1
        elif section == "<index>":
            f = line.split("\t")
            if len(f) < 6 or f[1] not in ("LEM", "SLF"):
                continue
            pos = f[5].split("|")[0]
            name = f[2].lower()
            if f[1] == "LEM":
                lemmas[name] += 1
                at[pos].add(name)
            elif pos not in forms:
                forms[pos] = name
    form_lemmas = collections.defaultdict(set)
    for pos, form in forms.items():
        form_lemmas[form] |= at[pos]
    return lemmas, form_lemmas, words


def load(list_file):
    docs = {}
    form_lemmas = collections.defaultdict(set)
    zips = {}
    for line in open(list_file):
        doc, path = line.rstrip("\n").split("\t")
        z, member = path.split(".zip/")
        z += ".zip"
        if z not in zips:
            zips.clear()
            zips[z] = zipfile.ZipFile(z)
        text = zips[z].read(member).decode("cp1251")
        lemmas, fl, words = read_pre(text)
        docs[int(doc)] = (lemmas, set(fl), words)
        for k, v in fl.items():
            form_lemmas[k] |= v
    return docs, form_lemmas


CYR = re.compile("^[а-яё]{5,}$")


def make_queries(docs, form_lemmas, n_single=25, n_pair=25):
    df = collections.Counter()
    for lemmas, forms, _ in docs.values():
        for f in forms:
            if CYR.match(f):
                df[f] += 1
    pool = sorted(f for f, c in df.items() if 30 <= c <= 1500 and form_lemmas[f])
    rnd = random.Random(84)
    singles = rnd.sample(pool, n_single)
    by_doc = sorted(docs)
    pairs = []
    pool_set = set(pool)
    while len(pairs) < n_pair:
        a = rnd.choice(pool)
        holding = [d for d in by_doc if a in docs[d][1]]
        d = rnd.choice(holding)
        others = sorted(f for f in docs[d][1] if f in pool_set and f != a)
        if not others:
            continue
        b = rnd.choice(others)
        both = sum(1 for x in holding if b in docs[x][1])
        if both >= 5 and (a, b) not in pairs:
            pairs.append((a, b))
    return [(w,) for w in singles] + pairs


def ours(url, words, n=10):
    q = urllib.parse.quote(" ".join(words))
    body = urllib.request.urlopen(url + "?reqtext=" + q + "&show=xml&doccnt=%d" % n).read()
    return [int(x) for x in re.findall(r'<doc id="(\d+)"', body.decode("utf-8"))]


def main_measure(list_file, url, work):
    docs, form_lemmas = load(list_file)
    db = xapian.WritableDatabase("", xapian.DB_BACKEND_INMEMORY)
    for d in sorted(docs):
        doc = xapian.Document()
        for lemma, count in docs[d][0].items():
            doc.add_term(lemma, count)
        db.replace_document(d, doc)
    enquire = xapian.Enquire(db)
    enquire.set_weighting_scheme(xapian.BM25Weight())

    def peer(words, n=10):
        parts = [xapian.Query(xapian.Query.OP_OR, sorted(form_lemmas[w])) for w in words]
        enquire.set_query(xapian.Query(xapian.Query.OP_AND, parts))
        return [m.docid for m in enquire.get_mset(0, n)]

    def holds_all(d, words):
        return all(form_lemmas[w] & set(docs[d][0]) for w in words)

    queries = make_queries(docs, form_lemmas)
    rows = []
    for words in queries:
        a, b = ours(url, words), peer(words)
        k = min(10, len(a), len(b))
        overlap = len(set(a) & set(b)) / k if k else 0.0
        rows.append((words, a, b, overlap, bool(a) and holds_all(a[0], words),
                     bool(b) and holds_all(b[0], words)))
    with open(os.path.join(work, "rank_quality.txt"), "w") as out:
        for words, a, b, overlap, fa, fb in rows:
            out.write("%s\toverlap %.1f\tours %s\txapian %s\n" % (" ".join(words), overlap, a, b))

    def show(sel, name):
        n = len(sel)
        print("  %-22s %3d  overlap@10 %.2f   first holds every word: ours %.2f, Xapian %.2f"
              % (name, n, sum(r[3] for r in sel) / n, sum(r[4] for r in sel) / n,
                 sum(r[5] for r in sel) / n))

    print("== %d documents, %d queries (per query: %s)" % (len(docs), len(rows),
                                                          os.path.join(work, "rank_quality.txt")))
    show([r for r in rows if len(r[0]) == 1], "one word")
    show([r for r in rows if len(r[0]) == 2], "two words")
    show(rows, "all")


if __name__ == "__main__":
    if sys.argv[1] == "list":
        cmd_list(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "measure":
        main_measure(sys.argv[2], sys.argv[3], sys.argv[4])
