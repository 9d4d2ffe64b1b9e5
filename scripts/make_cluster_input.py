#!/usr/bin/env python3
"""Writes an input file of <doc> records for the offline cluster tools from
the sample documents (data/sample/, Windows-1251), deterministically.

Each document becomes one record: doc_id its number (from FIRST, counting up
in path order), the text the page without markup (plain files as they are),
the title from <title> (a plain file's first line), the source and type the
package folder ("fortunes", "manpages" ...), type_ext " * type * ", the
region a Russian subdivision name from Debian iso-codes (iso_3166-2 with its
Russian translation), picked by the document number, a date per document
(2011-01-01 plus the document number in days, at 10:00) and the period
beg_end_date one week either side of it. Markup characters left in the
text are replaced by blanks, so records stay records.

usage: make_cluster_input.py OUTPUT [--first N] [--skip K] [--count C]
                             [--idf-from FOLDER] [FOLDER]
  --skip/--count take a slice of the documents in path order (for runs in
  batches); FOLDER defaults to data/sample.
"""
import argparse
import datetime
import gettext
import html
import json
import os
import re

TAG = re.compile(r"<[^>]*>", re.S)
TITLE = re.compile(r"<title[^>]*>(.*?)</title>", re.S | re.I)
SKIP = {"NOTICE", "README", "README.md", "STAMP"}


def regions():
    with open("/usr/share/iso-codes/json/iso_3166-2.json", encoding="utf-8") as f:
        subdivisions = [s for s in json.load(f)["3166-2"] if s["code"].startswith("RU-")]
    with open("/usr/share/locale/ru/LC_MESSAGES/iso_3166-2.mo", "rb") as f:
        ru = gettext.GNUTranslations(f)
    return [ru.gettext(s["name"]) for s in sorted(subdivisions, key=lambda s: s["code"])]


def documents(folder):
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            if name not in SKIP:
                yield os.path.join(root, name)


WORD = re.compile(r"\w+")


def word_idf(texts):
    """Natural-log inverse document frequency of every upper-cased word of
    the texts, and the weight of a word none of them holds."""
    import math
    df = {}
    for text in texts:
        for w in set(WORD.findall(text.upper())):
            df[w] = df.get(w, 0) + 1
    n = max(1, len(texts))
    return {w: math.log(n / c) for w, c in df.items()}, math.log(n)


def weighted(text, idf):
    """The text as weighted fragments for the brick builder's AdvancedData
    reading: every word "(word) weight" with its idf, so that n-grams of
    words every document holds weigh nothing and the similarity of two
    texts rests on the words that tell them apart. Parentheses of the text
    itself are dropped; they would open fragments."""
    table, unseen = idf
    out = []
    for w in WORD.findall(text):
        weight = table.get(w.upper(), unseen)
        if weight > 0:
            out.append("(%s) %.4g" % (w, weight))
    return " ".join(out)


def record(number, title, text, package, date, period, region, source):
    """One <doc> record; markup characters of the title and text become
    blanks, so records stay records."""
    title = " ".join(title.replace("<", " ").replace(">", " ").split())
    text = text.replace("<", " ").replace(">", " ")
    return ("<doc>\r\n"
            f"<doc_id>{number}</doc_id>\r\n"
            f"<date>{date}</date>\r\n"
            f"<rank>{number % 100}</rank>\r\n"
            "<fulltext>1</fulltext>\r\n"
            f"<region>{region}</region>\r\n"
            f"<type>{package}</type>\r\n"
            f"<type_ext> * {package} * </type_ext>\r\n"
            f"<beg_end_date>{period}</beg_end_date>\r\n"
            f"<source>{source}</source>\r\n"
            f"<title>{title}</title>\r\n"
            f"<text>{text}</text>\r\n"
            "</doc>\r\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("folder", nargs="?", default="data/sample")
    parser.add_argument("--first", type=int, default=1)
    parser.add_argument("--skip", type=int, default=0)
    parser.add_argument("--count", type=int, default=-1)
    parser.add_argument("--idf-from", metavar="FOLDER",
                        help="write every text as idf-weighted words (for AdvancedData=1), "
                             "the idf counted over the documents of FOLDER")
    args = parser.parse_args()
    names = regions()
    paths = list(documents(args.folder))[args.skip:]
    if args.count >= 0:
        paths = paths[:args.count]
    base = datetime.datetime(2011, 1, 1, 10, 0, 0)
    idf = None
    if args.idf_from:
        texts = []
        for path in documents(args.idf_from):
            raw = open(path, "rb").read().decode("cp1251", errors="replace")
            texts.append(html.unescape(TAG.sub(" ", raw)) if path.endswith((".html", ".htm")) else raw)
        idf = word_idf(texts)
    out = []
    for k, path in enumerate(paths):
        number = args.first + args.skip + k
        raw = open(path, "rb").read().decode("cp1251", errors="replace")
        package = os.path.relpath(path, args.folder).split(os.sep)[0]
        if path.endswith((".html", ".htm")):
            m = TITLE.search(raw)
            title = html.unescape(TAG.sub(" ", m.group(1))) if m else ""
            text = html.unescape(TAG.sub(" ", raw))
        else:
            text = raw
            title = raw.strip().split("\n")[0] if raw.strip() else ""
        title = " ".join(title.replace("<", " ").replace(">", " ").split())
        text = text.replace("<", " ").replace(">", " ")
        if idf is not None:
            text = weighted(text, idf)
        date = base + datetime.timedelta(days=number)
        beg = date - datetime.timedelta(days=7)
        end = date + datetime.timedelta(days=7)
        region = names[number % len(names)]
        out.append(record(number, title, text, package, f"{date:%Y-%m-%d %H:%M:%S}",
                          f"{beg:%d.%m.%Y}@{end:%d.%m.%Y}", region, package))
    with open(args.output, "wb") as f:
        f.write("".join(out).encode("cp1251", errors="replace"))


if __name__ == "__main__":
    main()
