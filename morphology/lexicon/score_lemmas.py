#!/usr/bin/env python3
"""Scores the first lemma (and part of speech) of an analyser against the
hand-checked gold standard of morphology/testdata/gold.

    score_lemmas.py [--gold FILE] [--errors] ANALYSER...

ANALYSER is one of:
  plm:FILE      the PLM text our library or tool wrote for gold_text.txt;
                its Russian words are taken in text order and lined up with
                the gold tokens by their forms
  az:FOLDER     the az lexicon's data folder (package/dicts): every gold form
                looked up alone, its parses ranked by the lexicon's share of
                each tag among the form's uses (p_t_given_w), unknown forms
                by the most frequent paradigm of their longest known ending
                (prediction-suffixes-0.dawg); only the data files are read
  answers:FILE  one "FORM<TAB>LEMMA[<TAB>POS]" line per gold token (any
                other analyser, Windows-1251)

The gold file (gold.tsv, Windows-1251) holds one "FORM<TAB>LEMMAS<TAB>POS"
line per Cyrillic word of the text in text order; LEMMAS is the right lemma,
or several separated by "|" where the lexicon's convention and the textbook
lemma differ and both are accepted. Lines starting with "#" are notes.
Lemmas compare upper-cased with Ё as Е. POS is the part of speech of the
dictionary's grammar-code table (С, П, Г, МС, МС-П, ЧИСЛ, ЧИСЛ-П, Н, ПРЕДК,
ПРЕДЛ, СОЮЗ, МЕЖД, ЧАСТ, ПРОЧ).

Prints one line per analyser: tokens, lemma accuracy, accuracy on
capitalised tokens, part-of-speech accuracy. Exit status 0.
"""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import az_data  # noqa: E402
import convert_lexicon as cl  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_GOLD = os.path.join(HERE, '..', 'testdata', 'gold', 'gold.tsv')

# Part of speech of a two-letter grammar code, by its first letter (and the
# second one in the row of invariable words); see morphology/data/README.md.
INVARIABLE = {'а': 'Н', 'б': 'ПРЕДК', 'в': 'ПРЕДЛ', 'г': 'СОЮЗ', 'е': 'МЕЖД', 'ж': 'ЧАСТ'}


def pos_of_code(code):
    if len(code) < 2 or code == '??':
        return ''
    first = code[0]
    if first in 'абвгдежзи':
        return 'С'
    if first == 'й':
        return 'П'
    if first in 'клмнопрсту':
        return 'Г'
    if first in 'чщы':
        return 'МС'
    if first == 'ш':
        return 'МС-П'
    if first == 'э':
        return 'ЧИСЛ'
    if first == 'ю':
        return 'ЧИСЛ-П'
    if first == 'я':
        return INVARIABLE.get(code[1], 'ПРОЧ')
    return ''


def norm(s):
    return cl.norm_ru(s)


def is_russian(form):
    return any('а' <= c.lower() <= 'я' or c in 'ёЁ' for c in form) and all(
        c == '-' or 'а' <= c.lower() <= 'я' or c in 'ёЁ' for c in form)


def read_gold(path):
    gold = []
    with open(path, 'rb') as f:
        for n, raw in enumerate(f, 1):
            line = raw.decode('cp1251').rstrip('\r\n')
            if not line or line.startswith('#'):
                continue
            fields = line.split('\t')
            if len(fields) != 3:
                raise SystemExit('%s:%d: expected FORM, LEMMAS, POS' % (path, n))
            gold.append((fields[0], [norm(x) for x in fields[1].split('|')], fields[2]))
    return gold


def plm_words(path):
    """(form, first lemma, part of speech) of every Russian word of a PLM
    text, in text order: the first line of each top-level token."""
    words = []
    with open(path, 'rb') as f:
        for raw in f:
            line = raw.decode('cp1251').rstrip('\r\n')
            if not line or line.startswith(' '):
                continue
            fields = line.split()
            if len(fields) < 6 or '\u041b\u0415' not in fields[4:5]:  # "ЛЕ"
                continue
            if not is_russian(fields[0]):
                continue
            words.append((fields[0], fields[-2], pos_of_code(fields[-1])))
    return words


def align(gold, words):
    """Answers for the gold tokens from an analyser's word list, matched by
    form in order; a gold token the analyser did not give stays None."""
    out, j = [], 0
    for form, _, _ in gold:
        k = j
        while k < len(words) and k < j + 8 and norm(words[k][0]) != norm(form):
            k += 1
        if k < len(words) and norm(words[k][0]) == norm(form):
            out.append(words[k])
            j = k + 1
        else:
            out.append(None)
    return out


class AzPeer:
    """The az lexicon's own first parse of a form, from its data files."""

    def __init__(self, folder):
        az = az_data.AzData(folder)
        self.tags, self.suffixes, self.prefixes = az.tags, az.suffixes, az.prefixes
        self.paradigms = az.paradigms
        self.words = {}
        for key in cl.dawg_keys(az.units, az.guide):
            word, _, value = key.partition(b'\x01')
            self.words.setdefault(word, []).append(cl.decode_value(value))
        self.shares = cl.load_dawg(os.path.join(folder, 'p_t_given_w.intdawg'))[0]
        units, guide = cl.load_dawg(os.path.join(folder, 'prediction-suffixes-0.dawg'))
        self.endings = {}
        for key in cl.dawg_keys(units, guide):
            ending, _, v = key.partition(b'\x01')
            count = (v[0] >> 1) << 7 | (v[1] >> 1)
            pid, index = cl.decode_value(v[2:6])
            self.endings.setdefault(ending, []).append((count, pid, index))

    def normal(self, word, pid, index):
        p = self.paradigms[pid]
        m = len(p) // 3
        pre, suf = self.prefixes[p[2 * m + index]], self.suffixes[p[index]]
        if not word.startswith(pre) or not word.endswith(suf):
            return None
        stem = word[len(pre):len(word) - len(suf)]
        return self.prefixes[p[2 * m]] + stem + self.suffixes[p[0]]

    def parse(self, form):
        word = form.lower()
        candidates = []
        # Texts often write Е for Ё: the lexicon's own spelling is tried
        # with each Е as Ё, and with all of them.
        spellings = [word] + [word[:i] + 'ё' + word[i + 1:] for i, c in enumerate(word)
                              if c == 'е'] + [word.replace('е', 'ё')]
        for w in dict.fromkeys(spellings):
            for pid, index in self.words.get(w.encode('cp1251'), ()):
                tag = self.tags[self.paradigms[pid][len(self.paradigms[pid]) // 3 + index]]
                share = cl.dawg_value(self.shares, (w + ':' + tag).encode('cp1251')) or 0
                candidates.append((-share, len(candidates), self.normal(w, pid, index), tag))
        if not candidates:
            for k in range(min(5, len(word) - 1), 0, -1):
                found = self.endings.get(word[-k:].encode('cp1251'))
                if not found:
                    continue
                for count, pid, index in found:
                    nf = self.normal(word, pid, index)
                    if nf:
                        tag = self.tags[self.paradigms[pid][len(self.paradigms[pid]) // 3 + index]]
                        candidates.append((-count, len(candidates), nf, tag))
                if candidates:
                    break
        if not candidates:
            return (form, form, '')
        _, _, lemma, tag = min(candidates)
        return (form, lemma, pos_of_code(cl.code_of(tag)))


def answers_of(analyser, gold):
    kind, _, arg = analyser.partition(':')
    if kind == 'plm':
        return align(gold, plm_words(arg))
    if kind == 'az':
        peer = AzPeer(arg)
        return [peer.parse(form) for form, _, _ in gold]
    if kind == 'answers':
        words = []
        with open(arg, 'rb') as f:
            for raw in f:
                fields = raw.decode('cp1251').rstrip('\r\n').split('\t')
                if len(fields) >= 2:
                    words.append((fields[0], fields[1], fields[2] if len(fields) > 2 else ''))
        return align(gold, words)
    raise SystemExit('unknown analyser %r (plm:, az: or answers:)' % analyser)


def score(gold, answers, errors, name):
    right = pos_right = caps = caps_right = 0
    for (form, lemmas, pos), a in zip(gold, answers):
        ok = a is not None and norm(a[1]) in lemmas
        right += ok
        pos_right += a is not None and a[2] == pos
        if form[:1].isupper():
            caps += 1
            caps_right += ok
        if errors and not ok:
            print('%s\t%s\t%s\t%s' % (name, form, '|'.join(lemmas), a[1] if a else '-'))
    n = len(gold)
    print('%-24s tokens %d  lemma %.2f%%  capitalised %.2f%% (%d)  part of speech %.2f%%'
          % (name, n, 100.0 * right / n, 100.0 * caps_right / max(caps, 1), caps,
             100.0 * pos_right / n))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--gold', default=DEFAULT_GOLD)
    ap.add_argument('--errors', action='store_true', help='list every wrong first lemma')
    ap.add_argument('analysers', nargs='+')
    args = ap.parse_args()
    gold = read_gold(args.gold)
    for analyser in args.analysers:
        score(gold, answers_of(analyser, gold), args.errors, analyser.split(':', 1)[0])


if __name__ == '__main__':
    main()
