#!/usr/bin/env python3
"""Writes the table of impossible Russian letter triples of the code-page
detector (pipeline/charset_triples.inc).

A triple i x y is a candidate when neither i x nor x y is an impossible pair
of the detector's pair table. The candidates that no word form of the Russian
lexicon holds are the impossible ones; each row keeps the fixed number of them
that the detector's row sizes ask for, choosing first the triples whose
absence says the most: those that the letter pairs of the lexicon would
predict most often (count(i x) * count(x y) / count(x)). The lexicon holds
abbreviations, loan words and names, so a row may have fewer unseen triples
than it needs; it is then filled with the triples found in the fewest
lemmas, which ordinary text practically never holds. Lexicon counts say
little about running text (мужчина is one lemma), so a triple that the
corpus of real documents holds weighs as much as ten lemmas: candidates go
by 10 x corpus words + lemmas holding them, then by the pair prediction. The documents of data/sample/ are left out of the corpus, so
that the tests and the comparison benchmark measure the table on text it
was not made from.

Input: lexicon_pairs.txt as morphology/lexicon/convert_lexicon.py writes it
(Windows-1251, one "FORM<TAB>LEMMA" per line), by default from the
dictionaries folder of $VOSTREL_DICTS.

Corpus: the Windows-1251 documents of build/corpus (scripts/make_corpus.sh).

Usage: make_charset_triples.py [--pairs FILE] [--corpus DIR] [--holdout DIR]
                               [--out FILE]
"""

import argparse
import collections
import os
import re
import sys

LETTERS = 'абвгдежзийклмнопрстуфхцчшщъыьэюя'

# The impossible letter pairs: each letter with the letters that never
# follow it.
PAIRS = {
    'а': 'ъыь', 'б': 'йпфэ', 'в': 'йфэ', 'г': 'жйпфхцщъыьэю', 'д': 'йфщ',
    'е': 'ъыь', 'ж': 'зйтфхшщъыэя', 'з': 'йпфхщ', 'и': 'ъыь',
    'й': 'абжийущъыьэюя', 'к': 'бгйпфхщъыьэюя', 'л': 'йрцъэ', 'м': 'джзйъ',
    'н': 'ймпъ', 'о': 'ъыь', 'п': 'бвгджзйхщъэю', 'р': 'йъэ', 'с': 'й',
    'т': 'жй', 'у': 'ъыь', 'ф': 'бвгджзйкпхцшщъьэюя',
    'х': 'бжзйфхцчщъыьюя', 'ц': 'бгджзйлнпрстфхцчшщъьэюя',
    'ч': 'бгджзйпсфхцчщъыэюя', 'ш': 'бгджзйфхшщъыэя',
    'щ': 'бвгджзйклмпстфхцчшщъыэюя',
    'ъ': 'абвгджзийклмнопрстуфхцчшщъыьэ', 'ы': 'аофъыьэю',
    'ь': 'айлрухъыьэ', 'э': 'абежиоуцчшщъыьэю', 'ю': 'иоуфъыьэя',
    'я': 'аоуфъыьэ',
}

# The number of impossible triples of each row.
ROW_SIZES = dict(zip(LETTERS, [
    239, 414, 394, 355, 383, 237, 370, 403, 293, 355, 296, 319, 383, 346, 193,
    280, 308, 376, 358, 336, 256, 323, 173, 249, 308, 156, 57, 357, 368, 302,
    396, 349]))


def held_out(rel, holdout):
    """Whether corpus document rel is (part of) a document of the sample."""
    folder, name = os.path.split(rel)
    if folder == 'fortunes':
        # The sample holds the first 30 fortunes of every fortune file.
        m = re.match(r'(.*)-(\d+)\.txt$', name)
        return bool(m) and int(m.group(2)) <= 30
    return os.path.exists(os.path.join(holdout, rel))


def corpus_triples(corpus, holdout):
    counts = collections.Counter()
    if not os.path.isdir(corpus):
        sys.exit('no corpus in %s (scripts/make_corpus.sh builds it)' % corpus)
    word = re.compile('[%s]{3,}' % LETTERS)
    for top, _, files in os.walk(corpus):
        for f in files:
            path = os.path.join(top, f)
            rel = os.path.relpath(path, corpus)
            if f == 'STAMP' or held_out(rel, holdout):
                continue
            text = open(path, 'rb').read().decode('cp1251', 'replace').lower()
            for w in word.findall(text.replace('ё', 'е')):
                for k in range(len(w) - 2):
                    counts[w[k:k + 3]] += 1
    return counts


def main():
    ap = argparse.ArgumentParser()
    dicts = os.environ.get('VOSTREL_DICTS', '')
    ap.add_argument('--pairs', default=os.path.join(dicts, 'lexicon_pairs.txt'))
    ap.add_argument('--out', default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'charset_triples.inc'))
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
    ap.add_argument('--corpus', default=os.path.join(root, 'build', 'corpus'))
    ap.add_argument('--holdout', default=os.path.join(root, 'data', 'sample'))
    args = ap.parse_args()
    corpus = corpus_triples(args.corpus, args.holdout)

    assert sum(len(v) for v in PAIRS.values()) == 302
    bigrams = collections.Counter()
    unigrams = collections.Counter()
    lemmas_of = collections.defaultdict(set)
    with open(args.pairs, 'rb') as f:
        for line in f:
            form, _, lemma = line.rstrip(b'\r\n').partition(b'\t')
            form = form.decode('cp1251').lower().replace('ё', 'е')
            lemma_id = hash(lemma)
            run = ''
            for ch in form + ' ':
                if ch in LETTERS:
                    run += ch
                    continue
                for k in range(len(run)):
                    unigrams[run[k]] += 1
                    if k + 1 < len(run):
                        bigrams[run[k:k + 2]] += 1
                    if k + 2 < len(run):
                        lemmas_of[run[k:k + 3]].add(lemma_id)
                run = ''

    rows = []
    for i in LETTERS:
        unseen = []
        for x in LETTERS:
            if x in PAIRS[i]:
                continue
            for y in LETTERS:
                if y in PAIRS[x]:
                    continue
                found = len(lemmas_of.get(i + x + y, ()))
                expect = bigrams[i + x] * bigrams[x + y] / max(unigrams[x], 1)
                unseen.append((10 * corpus[i + x + y] + found, corpus[i + x + y], -expect, x + y))
        want = ROW_SIZES[i]
        if len(unseen) < want:
            sys.exit('row %s: only %d candidate triples, %d wanted' % (i, len(unseen), want))
        unseen.sort()
        rows.append(sorted(u[-1] for u in unseen[:want]))
        print('%s: the last one taken is in %d corpus words and %d lemmas' %
              (i, unseen[want - 1][1], unseen[want - 1][0] - 10 * unseen[want - 1][1]))

    with open(args.out, 'w', encoding='utf-8') as out:
        out.write('// Generated by pipeline/tools/make_charset_triples.py from the Russian\n'
                  '// lexicon; do not edit. Row i: the two-letter groups x y for which the\n'
                  '// triple (letter i) x y never occurs, Windows-1251 bytes, sorted.\n')
        for i, groups in zip(LETTERS, rows):
            data = ''.join(groups).encode('cp1251')
            out.write('    // %s: %d\n' % (i, len(groups)))
            for k in range(0, len(data), 32):
                out.write('    "%s"\n' % ''.join('\\x%02X' % b for b in data[k:k + 32]))
            out.write('    ,\n')
    print('%d triples written to %s' % (sum(len(r) for r in rows), args.out))


if __name__ == '__main__':
    main()
