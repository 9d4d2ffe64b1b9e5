#!/usr/bin/env python3
"""Scores the fact lists of the gold set, beside az's name and place tags.

The floor test (facts/tests/gold_test.cc) runs every gold sentence through
libqav.so and, with VOSTREL_GOLD_DUMP=<file>, writes each extraction as a
line "part<TAB>sentence number<TAB>kind<TAB>value". This script reads that
file and facts/testdata/gold/{tune,heldout}.txt and prints, per part:

  persons    precision of the full names found (any labelled person counts
             as right) and recall of the labelled full names in the
             nominative ("per:" lines), as the floor test counts them;
  person words   recall of the labelled persons' name words (initials
             aside) in any found name, and the same for az: a word counts
             when the lexicon has a reading of it tagged Name, Surn or Patr;
             az's precision: of the sentence words it tags so, the share
             that belong to a labelled person;
  places     recall of the labelled places ("reg:") among the regions
             found, and az's: a one-word place whose word form the lexicon
             tags Geox; az's precision likewise;
  dates, regions, organisations, telephone numbers as the floor test.

  score_gold.py --dump FILE [--az build/az/package/dicts]
"""

import argparse
import html
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'morphology', 'lexicon'))
import convert_lexicon as cl  # noqa: E402

GOLD = os.path.join(HERE, '..', 'testdata', 'gold')
PERSON_TAGS = {'Name', 'Surn', 'Patr'}


def read_gold(part):
    out = []
    for block in open(os.path.join(GOLD, part + '.txt'), encoding='utf-8').read().split('\n\n'):
        lines = [l for l in block.split('\n') if l and not l.startswith('#')]
        if not lines:
            continue
        labels = []
        for l in lines[1:]:
            kind, _, value = l.partition(': ')
            labels.append((kind, value.split('|')))
        out.append((lines[0], labels))
    return out


def norm(s):
    s = html.unescape(s).replace('ё', 'е').replace('Ё', 'Е')
    s = re.sub(r'["«»]', '', s)
    s = re.sub(r'\.\s+', '.', s)
    return ' '.join(s.split()).upper()


def org_match(a, b):
    if a == b:
        return True
    longer, shorter = (a, b) if len(a) > len(b) else (b, a)
    m = re.search(r'(^| )' + re.escape(shorter) + r'( |$)', longer)
    return bool(m) and longer.count(' ') - shorter.count(' ') <= 2


class Lexicon:
    """Tags of word forms of the az lexicon, read key by key from its
    automaton (data only)."""

    def __init__(self, az):
        self.tags = json.load(open(os.path.join(az, 'gramtab-opencorpora-int.json'), encoding='utf-8'))
        self.paradigms = cl.load_paradigms(os.path.join(az, 'paradigms.array'))
        self.units, self.guide = cl.load_dawg(os.path.join(az, 'words.dawg'))

    def _follow(self, idx, label):
        u = self.units[idx]
        nxt = idx ^ ((u >> 10) << ((u & 0x200) >> 6)) ^ label
        if nxt >= len(self.units) or (self.units[nxt] & 0x800000FF) != label:
            return None
        return nxt

    def _completions(self, idx):
        # Depth-first over the guide from one node: the values after the
        # separator.
        out = []
        stack = [(idx, b'')]
        while stack:
            i, key = stack.pop()
            if (self.units[i] >> 8) & 1 and key:
                out.append(key)
            child = self.guide[i * 2]
            while child:
                n = self._follow(i, child)
                if n is None:
                    break
                stack.append((n, key + bytes([child])))
                child = self.guide[n * 2 + 1]
        return out

    def grammemes(self, word):
        try:
            key = word.lower().encode('cp1251') + b'\x01'
        except UnicodeEncodeError:
            return set()
        idx = 0
        for b in key:
            idx = self._follow(idx, b)
            if idx is None:
                return set()
        g = set()
        for value in self._completions(idx):
            if len(value) < 4:
                continue
            pid, index = cl.decode_value(value[:4])
            p = self.paradigms[pid]
            if len(p) // 3 + index < len(p):
                g |= set(self.tags[p[len(p) // 3 + index]].replace(' ', ',').split(','))
        return g


def words(text):
    return re.findall(r'[А-ЯЁа-яёA-Za-z][А-ЯЁа-яёA-Za-z-]*', text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--dump', required=True)
    ap.add_argument('--az', default=os.path.join(HERE, '..', '..', 'build', 'az', 'package', 'dicts'))
    args = ap.parse_args()
    got = {}
    for line in open(args.dump, encoding='utf-8'):
        part, n, kind, value = line.rstrip('\n').split('\t')
        got.setdefault((part, int(n)), {}).setdefault(kind, set()).add(value)
    lex = Lexicon(args.az)
    cache = {}

    def tagged(word, tags):
        if word not in cache:
            cache[word] = lex.grammemes(word)
        return bool(cache[word] & tags)

    for part in ('tune', 'heldout'):
        c = {k: [0, 0] for k in ('pp', 'pr', 'dp', 'dr', 'rp', 'op', 'or', 'pw', 'azpw', 'azpp',
                                 'pl', 'azpl', 'azgp')}
        phones = 0
        for n, (text, labels) in enumerate(read_gold(part), 1):
            g = got.get((part, n), {})
            found = {k: {norm(v) for v in vs} for k, vs in g.items()}
            lab = lambda *kinds: [[norm(a) for a in al] for k, al in labels if k in kinds]
            anyp = {a for al in lab('per', 'per~', 'per1') for a in al}
            for p in found.get('per', ()):
                c['pp'][1] += 1
                c['pp'][0] += p in anyp
            for al in lab('per'):
                c['pr'][1] += 1
                c['pr'][0] += any(a in found.get('per', ()) for a in al)
            gd = {a for al in lab('date') for a in al}
            for al in lab('date'):
                c['dr'][1] += 1
                c['dr'][0] += any(a in found.get('date', ()) for a in al)
            for d in found.get('date', ()):
                c['dp'][1] += 1
                c['dp'][0] += d in gd
            places = {a for al in lab('reg') for a in al}
            for r in found.get('reg', ()):
                c['rp'][1] += 1
                c['rp'][0] += r in places
            for al in lab('org'):
                c['or'][1] += 1
                c['or'][0] += any(org_match(a, o) for a in al for o in found.get('org', ()))
            for o in found.get('org', ()):
                c['op'][1] += 1
                c['op'][0] += any(org_match(a, o) for al in lab('org') for a in al)
            phones += len(found.get('tel', ()))
            # Name words: our persons (any part) beside az's tags.
            person_words = set()
            for k, al in labels:
                if k in ('per', 'per~', 'per1'):
                    for w in words(al[0]):
                        if len(w) > 2:
                            person_words.add(w.upper())
            ours = ' '.join(found.get('per', ())).upper()
            text_words = words(text)
            for w in person_words:
                c['pw'][1] += 1
                c['pw'][0] += w[:4] in ours
                # The form as written in the sentence, when it stands there.
                forms = [t for t in text_words if t.upper()[:4] == w[:4]] or [w]
                c['azpw'][1] += 1
                c['azpw'][0] += any(tagged(f, PERSON_TAGS) for f in forms)
            for t in text_words:
                if tagged(t, PERSON_TAGS) and t[0].isupper():
                    c['azpp'][1] += 1
                    c['azpp'][0] += any(t.upper()[:4] == w[:4] for w in person_words)
            place_words = {al[0].upper() for k, al in labels if k == 'reg' and ' ' not in al[0]}
            for al in lab('reg'):
                c['pl'][1] += 1
                c['pl'][0] += any(a in found.get('reg', ()) for a in al)
            for w in place_words:
                forms = [t for t in text_words if t.upper()[:4] == w[:4]] or [w]
                c['azpl'][1] += 1
                c['azpl'][0] += any(tagged(f, {'Geox'}) for f in forms)
            for t in text_words:
                if tagged(t, {'Geox'}) and t[0].isupper():
                    c['azgp'][1] += 1
                    c['azgp'][0] += any(t.upper()[:4] == w[:4] for w in place_words)

        def pc(k):
            h, o = c[k]
            return '%5.1f%% (%d/%d)' % (100.0 * h / o if o else 100.0, h, o)
        print('== %s' % part)
        print('| kind | precision | recall | az tags: precision | az tags: recall |')
        print('|---|---|---|---|---|')
        print('| person, full name in normal form | %s | %s | | |' % (pc('pp'), pc('pr')))
        print('| person, name words | | %s | %s | %s |' % (pc('pw'), pc('azpp'), pc('azpw')))
        print('| place (region list) | %s | %s | %s | %s |' % (pc('rp'), pc('pl'), pc('azgp'), pc('azpl')))
        print('| date range | %s | %s | | |' % (pc('dp'), pc('dr')))
        print('| organisation | %s | %s | | |' % (pc('op'), pc('or')))
        print('| telephone numbers (none in the text) | %d | | | |' % phones)


if __name__ == '__main__':
    main()
