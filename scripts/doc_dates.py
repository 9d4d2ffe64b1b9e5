#!/usr/bin/env python3
"""The date of each document of a sample folder (Windows-1251 texts), one
line "relative/path TAB seconds since 1970 (UTC)" per file, sorted by path.

The date is the one the document states: the issue month a fortunes file
is named after ("2001.03-001.txt"), the date in a manual page's last line
("5 февраля 2023 г.", "Сентябрь 2022", "2023-01-08", "04/07/2025"), or the
first ISO date (yyyy-mm-dd) or dd.mm.yyyy date of the text. A document that
states none keeps its file's own date. Dates before 1980 (a zip entry cannot
hold them) or after 2099 are no dates.

  scripts/doc_dates.py SAMPLE_DIR
"""
import calendar
import os
import re
import sys

MONTHS = ['январ', 'феврал', 'март', 'апрел', 'ма', 'июн', 'июл', 'август', 'сентябр',
          'октябр', 'ноябр', 'декабр']
MONTH = r'(январ[ья]|феврал[ья]|марта?|апрел[ья]|ма[йя]|июн[ья]|июл[ья]|августа?|' \
        r'сентябр[ья]|октябр[ья]|ноябр[ья]|декабр[ья])'
ISO = re.compile(r'\b((?:19|20)\d\d)-([01]\d)-([0-3]\d)\b')
DOTTED = re.compile(r'\b([0-3]\d)\.([01]\d)\.((?:19|20)\d\d)\b')
SLASHED = re.compile(r'\b([01]\d)/([0-3]\d)/((?:19|20)\d\d)\b')
DAY_MONTH = re.compile(r'\b([0-3]?\d) ' + MONTH + r' ((?:19|20)\d\d)\b', re.I)
MONTH_YEAR = re.compile(r'\b' + MONTH + r' ((?:19|20)\d\d)\b', re.I)
FORTUNE = re.compile(r'^((?:19|20)\d\d)\.([01]\d)-\d+\.')


def month_of(word):
    w = word.lower()
    # "ма" would also begin "март": the longer stems first.
    for i in sorted(range(12), key=lambda k: -len(MONTHS[k])):
        if w.startswith(MONTHS[i]):
            return i + 1
    return 0


def stamp(y, m, d):
    y, m, d = int(y), int(m), int(d)
    if not (1980 <= y <= 2099 and 1 <= m <= 12 and 1 <= d <= calendar.monthrange(y, m)[1]):
        return None
    return calendar.timegm((y, m, d, 0, 0, 0))


def stated(name, text):
    m = FORTUNE.match(os.path.basename(name))
    if m:
        return stamp(m.group(1), m.group(2), 1)
    lines = [l for l in text.splitlines() if l.strip()]
    # A manual page ends in "package  date  NAME(section)".
    if name.startswith('manpages/') and lines:
        last = lines[-1]
        for pat, parts in ((ISO, lambda g: (g[0], g[1], g[2])),
                           (DAY_MONTH, lambda g: (g[2], month_of(g[1]), g[0])),
                           (SLASHED, lambda g: (g[2], g[0], g[1])),
                           (MONTH_YEAR, lambda g: (g[1], month_of(g[0]), 1))):
            f = pat.search(last)
            if f:
                s = stamp(*parts(f.groups()))
                if s is not None:
                    return s
    for pat, parts in ((ISO, lambda g: (g[0], g[1], g[2])),
                       (DOTTED, lambda g: (g[2], g[1], g[0]))):
        for f in pat.finditer(text):
            s = stamp(*parts(f.groups()))
            if s is not None:
                return s
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    names = sorted(os.path.relpath(os.path.join(r, f), root)
                   for r, _, fs in os.walk(root) for f in fs if f != 'NOTICE')
    for n in names:
        path = os.path.join(root, n)
        with open(path, 'rb') as f:
            text = f.read().decode('cp1251', 'replace')
        s = stated(n, text)
        if s is None:
            s = int(os.stat(path).st_mtime)
        print('%s\t%d' % (n, s))


if __name__ == '__main__':
    main()
