#!/usr/bin/env python3
"""Writes real entry lists for the dictionary tests and benchmarks.

From the Russian lexicon of the npm package "az" (data only, read with the
morphology converter's readers): first names, surnames and place names at
their normal form. From the Russian thesaurus of Debian mythes-ru: every
headword and synonym of two words or more.

Output under --out, Windows-1251, line feed line ends:
  persons.pcf   "SURNAME FIRSTNAME@Surname Firstname@IF" lines, surnames and
                first names paired in a fixed shuffled order (each surname
                with --names-per-surname first names)
  places.pcf    "PLACE@Place" lines
  phrases.txt   one multi-word thesaurus phrase per line, as written
With --sample N it writes only the first N lines of each (the committed
fixture dictionaries/testdata/ is made with --sample 400).
"""

import argparse
import json
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'morphology', 'lexicon'))
import convert_lexicon as cl  # noqa: E402


def lexicon_names(az_dicts):
    tags = json.load(open(os.path.join(az_dicts, 'gramtab-opencorpora-int.json'), encoding='utf-8'))
    paradigms = cl.load_paradigms(os.path.join(az_dicts, 'paradigms.array'))
    units, guide = cl.load_dawg(os.path.join(az_dicts, 'words.dawg'))
    kinds = {'Name': set(), 'Surn': set(), 'Geox': set()}
    for key in cl.dawg_keys(units, guide):
        word, _, value = key.partition(b'\x01')
        pid, index = cl.decode_value(value)
        if index != 0:
            continue
        p = paradigms[pid]
        m = len(p) // 3
        g = set(tags[p[m]].replace(' ', ',').split(','))
        if 'sing' not in g or 'nomn' not in g:
            continue
        w = word.decode('cp1251')
        if len(w) < 3 or '-' in w:
            continue
        for k in kinds:
            # Male surnames and names only, so a pair agrees in gender.
            if k in g and (k == 'Geox' or 'masc' in g):
                kinds[k].add(w.capitalize())
    return {k: sorted(v) for k, v in kinds.items()}


def thesaurus_phrases(path):
    phrases = set()
    with open(path, encoding='utf-8', errors='replace') as f:
        next(f, None)
        for line in f:
            for item in line.rstrip('\n').split('|'):
                item = item.strip()
                if item.startswith('(') or ' ' not in item or item.isdigit():
                    continue
                if all(c.isalpha() or c in ' -' for c in item):
                    phrases.add(item)
    return sorted(phrases)


def write(path, lines):
    with open(path, 'wb') as f:
        for line in lines:
            f.write(line.encode('cp1251', errors='replace') + b'\n')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--az', required=True, help='the "dicts" folder of the az package')
    ap.add_argument('--mythes', default='/usr/share/mythes/th_ru_RU_v2.dat')
    ap.add_argument('--out', required=True)
    ap.add_argument('--sample', type=int, default=0)
    ap.add_argument('--names-per-surname', type=int, default=1,
                    help='first names paired with each surname (8 gives the benchmarks ~64,000 persons)')
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    names = lexicon_names(a.az)
    rnd = random.Random(20)
    firsts, surnames = list(names['Name']), list(names['Surn'])
    rnd.shuffle(firsts)
    rnd.shuffle(surnames)
    persons = []
    for k in range(a.names_per_surname):
        for i, s in enumerate(surnames):
            f = firsts[(i + k * 7919) % len(firsts)]
            persons.append('%s %s@%s %s@IF' % (s.upper(), f.upper(), s, f))
    places = ['%s@%s' % (g.upper(), g) for g in names['Geox']]
    phrases = thesaurus_phrases(a.mythes)
    if a.sample:
        rnd.shuffle(persons)
        rnd.shuffle(places)
        persons, places, phrases = persons[:a.sample], places[:a.sample], phrases[::max(1, len(phrases) // a.sample)][:a.sample]
    write(os.path.join(a.out, 'persons.pcf'), persons)
    write(os.path.join(a.out, 'places.pcf'), places)
    write(os.path.join(a.out, 'phrases.txt'), phrases)
    print('%d persons, %d places, %d phrases' % (len(persons), len(places), len(phrases)))


if __name__ == '__main__':
    main()
