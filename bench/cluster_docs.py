"""Documents of the clustering quality benchmarks, labelled by their source.

The corpus of scripts/make_corpus.sh (Windows-1251) is read by package
folder into four sources: fortunes, manual pages, the Debian HTML guides
(debian-faq, maint-guide, developers-reference) and the GIMP help. Within
each source the documents are taken in path order and split in two halves by
position: even positions are the tuning half (the shipped settings were
chosen on it), odd positions the test half the benchmarks report on.
Markup is removed as the pipeline removes it before the language libraries
see the text.
"""
import html
import math
import os
import random
import re

TAG = re.compile(r"<[^>]*>", re.S)
SCRIPT = re.compile(r"<(script|style)[^>]*>.*?</\1\s*>", re.S | re.I)
TITLE = re.compile(r"<title[^>]*>(.*?)</title>", re.S | re.I)
SKIP = {"NOTICE", "README", "README.md", "STAMP"}
SOURCES = {
    "fortunes": "fortunes",
    "manpages": "manpages",
    "debian-faq": "debian-html",
    "maint-guide": "debian-html",
    "developers-reference": "debian-html",
    "gimp-help": "gimp-help",
}


def plain(raw):
    """Title and text of a document without markup."""
    if "<html" in raw[:2000].lower() or raw.lstrip().startswith("<"):
        m = TITLE.search(raw)
        title = html.unescape(TAG.sub(" ", m.group(1))) if m else ""
        text = html.unescape(TAG.sub(" ", SCRIPT.sub(" ", raw)))
    else:
        text = raw
        title = raw.strip().split("\n")[0] if raw.strip() else ""
    return " ".join(title.split()), text


FORTUNES_PER_DOC = 5


def fortune_documents(docs):
    """Fortunes joined by five of one fortune file, in their file order, as a
    fortune file holds them: one fortune alone is a line or two that shares
    nothing with any other text."""
    groups = {}
    for path, title, text, raw in docs:
        name = os.path.basename(path)
        m = re.match(r"(.*)-(\d+)\.txt$", name)
        key = m.group(1) if m else name
        number = int(m.group(2)) if m else 0
        groups.setdefault(key, []).append((number, path, text))
    out = []
    for key in sorted(groups):
        items = sorted(groups[key])
        for k in range(0, len(items) - FORTUNES_PER_DOC + 1, FORTUNES_PER_DOC):
            chunk = items[k:k + FORTUNES_PER_DOC]
            text = "\n%\n".join(t.strip() for _, _, t in chunk) + "\n"
            out.append((chunk[0][1], text.strip().split("\n")[0], text, text))
    return out


def load(root, min_bytes=80):
    """{source: [(path, title, text, raw)]} in path order."""
    out = {}
    for package in sorted(os.listdir(root)):
        if package not in SOURCES:
            continue
        docs = []
        for folder, dirs, files in os.walk(os.path.join(root, package)):
            dirs.sort()
            for name in sorted(files):
                if name in SKIP:
                    continue
                path = os.path.join(folder, name)
                raw = open(path, "rb").read().decode("cp1251", errors="replace")
                title, text = plain(raw)
                if package != "fortunes" and len(text.strip()) < min_bytes:
                    continue
                docs.append((path, title, text, raw))
        # The corpus holds one fortune a file; the sample ten already.
        if package == "fortunes" and docs and sorted(len(d[2]) for d in docs)[len(docs) // 2] < 500:
            docs = fortune_documents(docs)
        out.setdefault(SOURCES[package], []).extend(docs)
    return out


def half(corpus, part):
    """The tuning half (part 0) or the test half (part 1) of every source;
    part None: every document."""
    if part is None:
        return corpus
    return {s: docs[part::2] for s, docs in corpus.items()}


def draw(pool, total, seed):
    """total documents of the pool as (source, doc) in a shuffled order:
    every manual page, Debian guide and up to a quarter GIMP help pages the
    size allows, the rest fortunes, as a mixed result list would hold."""
    rng = random.Random(seed)
    take = {}
    left = total
    for source, share in (("debian-html", 0.02), ("manpages", 0.1), ("gimp-help", 0.2)):
        k = min(len(pool.get(source, [])), max(1, int(total * share)))
        take[source] = k
        left -= k
    take["fortunes"] = max(0, min(left, len(pool.get("fortunes", []))))
    chosen = []
    for source, k in take.items():
        docs = list(pool.get(source, []))
        rng.shuffle(docs)
        chosen += [(source, d) for d in docs[:k]]
    rng.shuffle(chosen)
    return chosen


def ari(a, b):
    """Adjusted Rand index of two labelings of the same items."""
    from collections import Counter
    n = len(a)
    if n < 2:
        return 1.0
    pairs = Counter(zip(a, b))
    ca, cb = Counter(a), Counter(b)
    comb = lambda x: x * (x - 1) / 2
    sum_ij = sum(comb(v) for v in pairs.values())
    sum_a = sum(comb(v) for v in ca.values())
    sum_b = sum(comb(v) for v in cb.values())
    expected = sum_a * sum_b / comb(n)
    top = (sum_a + sum_b) / 2
    if top == expected:
        return 1.0
    return (sum_ij - expected) / (top - expected)


def cp1251(text):
    return text.encode("cp1251", errors="replace")
