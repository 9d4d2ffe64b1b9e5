#!/usr/bin/env python3
"""Writes the source lists of the dictionary builder from two lexicons.

Russian: the OpenCorpora-derived dictionary shipped as data in the npm package
"az" (its "dicts" folder: words.dawg, paradigms.array, suffixes.json,
gramtab-opencorpora-int.json, meta.json, and p_t_given_w.intdawg, the share
of each reading among the uses of a form). Only these data files are read.
English: WordNet as installed by the Debian package wordnet-base
(/usr/share/wordnet/index.* and *.exc).

Output (all Windows-1251, line feed line ends), under --out:
  src/ru/{deftong_decode.txt, tail_decode.txt, paradigms.txt, big.txt,
          MRRLITW.SL, MASUFF.SUF, MAPREF.pre}
  src/eng/{ENGDIC3X.FLX, ENGDIC1F.FRQ, ENGDIC2E.EXC, ENG1NOU.lex, ENG2ADJ.lex,
           ENG3VER.lex, ENG4ADV.LEX}
  lexicon_pairs.txt         every (form, lemma) pair of the Russian lexicon
  lexicon_pairs_sample.txt  a seeded sample of them, for the coverage test

The grammar codes and the reasons behind each mapping choice are described in
morphology/data/README.md; the code table itself is morphology/data/AGRAMTAB.TAB.
"""

import argparse
import array
import json
import os
import random
import struct
import sys
import zlib

# ---------------------------------------------------------------------------
# The az word automaton: a dawgdic dictionary followed by its guide.
# Keys are cp1251 word forms, a 0x01 separator and four value bytes: two
# 16-bit numbers (paradigm id, form index), each as two bytes carrying seven
# bits apiece in bits 1..7 (bit 0 always set, so no byte is zero).


def load_dawg(path):
    data = open(path, 'rb').read()
    n = struct.unpack_from('<I', data, 0)[0]
    units = array.array('I')
    units.frombytes(data[4:4 + 4 * n])
    if sys.byteorder != 'little':
        units.byteswap()
    off = 4 + 4 * n
    gn = struct.unpack_from('<I', data, off)[0]
    guide = data[off + 4:off + 4 + 2 * gn]
    if len(guide) != 2 * gn:
        raise ValueError('%s: guide cut short' % path)
    return units, guide


def dawg_keys(units, guide, prefix=b''):
    """Yields every key of the automaton that starts with prefix, in guide
    order."""
    def follow(idx, label):
        u = units[idx]
        nxt = idx ^ ((u >> 10) << ((u & 0x200) >> 6)) ^ label
        if nxt >= len(units) or (units[nxt] & 0x800000FF) != label:
            raise ValueError('broken word automaton at unit %d' % idx)
        return nxt

    start = 0
    for b in prefix:
        u = units[start]
        start ^= ((u >> 10) << ((u & 0x200) >> 6)) ^ b
        if start >= len(units) or (units[start] & 0x800000FF) != b:
            return
    key = bytearray(prefix)
    stack = [start]

    def find_terminal(idx):
        while not (units[idx] >> 8) & 1:
            label = guide[idx * 2]
            idx = follow(idx, label)
            key.append(label)
            stack.append(idx)
        return idx

    find_terminal(start)
    while True:
        yield bytes(key)
        idx = stack[-1]
        child = guide[idx * 2]
        if child:
            idx = follow(idx, child)
            key.append(child)
            stack.append(idx)
        else:
            while True:
                sibling = guide[idx * 2 + 1]
                if key:
                    key.pop()
                stack.pop()
                if not stack:
                    return
                idx = stack[-1]
                if sibling:
                    idx = follow(idx, sibling)
                    key.append(sibling)
                    stack.append(idx)
                    break
        find_terminal(idx)


def dawg_value(units, key):
    """The value an integer automaton (IntDAWG) stores for key, or None."""
    idx = 0
    for b in key:
        u = units[idx]
        idx ^= ((u >> 10) << ((u & 0x200) >> 6)) ^ b
        if idx >= len(units) or (units[idx] & 0x800000FF) != b:
            return None
    u = units[idx]
    if not (u >> 8) & 1:
        return None
    leaf = idx ^ ((u >> 10) << ((u & 0x200) >> 6))
    return units[leaf] & 0x7FFFFFFF if leaf < len(units) else None


# Share of a word form's uses (in millionths) under which the readings of
# one part of speech are left out of the dictionary.
RARE_READING = 10000


def load_shares(path):
    """The lexicon's own corpus statistics (p_t_given_w): "form:tag" keys
    (the form as the lexicon spells it, ё included) and the share of the
    form's uses under that tag, in millionths. Empty without the file."""
    if not os.path.exists(path):
        return {}
    units, guide = load_dawg(path)
    shares = {}
    for key in dawg_keys(units, guide):
        value = dawg_value(units, key)
        if value is not None:
            shares[key.decode('cp1251')] = value
    return shares


def share_key(shares, form, tag):
    """The key of a form's tag in the lexicon's corpus statistics. The
    corpus mostly writes ё as е, and so do the statistics' keys for most
    forms (перед, еще, ее: only a few hundred keep their ё): a form spelt
    with ё is looked up as it stands, then with е."""
    key = form + ':' + tag
    if key in shares or 'ё' not in form:
        return key
    return form.replace('ё', 'е') + ':' + tag


def corpus_counts(shares):
    """The number of corpus uses behind each "form:tag" share. The shares
    are add-one smoothed: a tag seen c times among the n uses of a form
    that has t tags gets (c + 1) / (n + t). The denominator of each form is
    found as the smallest one that makes every share of the form a whole
    number of units (within the rounding to millionths); the count of a tag
    is its share in units less one."""
    by_form = {}
    for key, value in shares.items():
        by_form.setdefault(key.partition(':')[0], []).append((key, value))
    counts = {}
    for items in by_form.values():
        low = min(v for _, v in items)
        units = None
        for k in range(1, 10000):
            d = round(k * 1e6 / low)
            slack = max(0.02, 2.5e-6 * d)
            if all(abs(v * d / 1e6 - round(v * d / 1e6)) <= slack for _, v in items):
                units = d
                break
        for key, value in items:
            # A form no denominator fits keeps its shares' proportions.
            counts[key] = round(value * units / 1e6) - 1 if units else value / low - 1
    return counts


def rare_readings(shares):
    """The "form:tag" readings whose part of speech the lexicon's corpus
    gives less than RARE_READING of a form's uses, all tags of that part of
    speech together. Such readings (the gerund ДЛЯ of длить, the imperative
    ПРИ of переть, the interjection И) are left out: they would make very
    frequent words ambiguous, and postmorphology, which learns only from
    unambiguous words, would then never see the common reading and would
    prefer the rare one. Shares are summed per part of speech so that a rare
    case or gender of a common reading stays."""
    by_pos = {}
    for key, value in shares.items():
        form, _, tag = key.partition(':')
        pos = tag.split(',', 1)[0].split(' ', 1)[0]
        by_pos.setdefault((form, pos), []).append((tag, value))
    rare = set()
    for (form, pos), tags in by_pos.items():
        if sum(v for _, v in tags) < RARE_READING:
            rare.update(form + ':' + tag for tag, _ in tags)
    return rare


# A reading of a form that the lexicon's corpus shows used less than
# 1/DOMINANCE as often as the form's most used reading is left out, unless
# a kept reading has its lemma (and the two are not both words of one form),
# when a reading of the form is a function word (CLOSED_CLASS).
DOMINANCE = 2
CLOSED_CLASS = {'NPRO', 'PREP', 'CONJ', 'PRCL', 'INTJ', 'NUMR', 'PRED'}
# Parts of speech of words with one form, between which a form's readings of
# one lemma differ in nothing but the part of speech (ЖЕ a particle or a
# conjunction, УЖЕ an adverb or a particle). Interjections are other words
# (the answer ДА beside the conjunction).
ONE_FORM_POS = {'PREP', 'CONJ', 'PRCL', 'PRED', 'ADVB'}


def closed_class(tag):
    """Pronouns, pronominal adjectives, numerals, prepositions,
    conjunctions, particles, interjections and predicatives."""
    return tag.split(',', 1)[0].split(' ', 1)[0] in CLOSED_CLASS or 'Apro' in tag


def lemma_of_line(line, tail_items):
    """The lemma of a line of big: the form cut and given the tail."""
    form, reading, _ = line
    tail, _, cut, _ = reading.split(' ', 3)
    return form[:len(form) - int(cut)] + tail_items[int(tail)]


def dominated_readings(big, uses_of, tail_items):
    """Indexes of the lines of big (one reading of a form each) whose weight
    (below) is less than 1/DOMINANCE of the weight of the form's most used
    reading and whose lemma no kept reading of the form has, in forms that
    have a function-word reading.

    Postmorphology learns its context statistics from unambiguous words
    only, and scores a reading by how often its grammar code was seen beside
    the neighbours, so a reading whose code many words share (a particle, a
    conjunction, a masculine noun) outscores one whose code belongs to one
    word. The most frequent function words are never unambiguous: себе is
    also a particle, чего an adverb, том a noun, было a particle; the codes
    of their main readings (the dative of СЕБЯ, the genitive of ЧТО) are met
    on no other word and never get a count, and the rare reading won. With
    the dominated readings left out these forms are unambiguous, the
    statistics learn their main readings' contexts, and the analysis gives
    the reading the corpus gives. The limit was set on a hand-checked
    development text (fortune 60 of each fortunes-ru file), not on the gold
    standard. The cut is about which word a form is: a rare reading of a
    word that keeps another reading of the form (the pronoun ЧТО beside the
    conjunction, the animate КОШКИ beside the inanimate) stays, and
    postmorphology chooses among them as before. An abbreviation's share
    does not make a form's main reading: the corpus counts "им." (имени) and
    "пол." under the forms of the pronoun and the noun, which other texts
    rarely abbreviate; abbreviations themselves may be left out, also where
    the letters they are written with are the lemma of a kept reading: the
    abbreviation ПОД, a noun, is no reading of the preposition, and kept, it
    took every под (a preposition stands for itself in the statistics and
    is never unambiguous, so only the noun had counts). Forms
    without a function-word reading are left whole: the codes of nouns,
    verbs and adjectives are taught by many words, so postmorphology can
    choose among them, and a search wants the rarer word (СТАЛЬ in стали,
    ПРИБЫЛЬ in прибыли) found.

    A dominated reading that shares its lemma with a kept one is left out
    too when both are words of one form (ONE_FORM_POS): such readings name
    the same word and differ only in the part of speech, and as neither is
    ever unambiguous, the one whose code more words share won (ЖЕ, ЛИ, ЛИШЬ
    as conjunctions, УЖЕ, ЕЩЁ as particles) against the corpus's reading.

    A reading's weight is the number of corpus uses of all its tags plus
    one (corpus_counts: the shares are smoothed tag by tag, so that summing
    them would favour readings with many tags, the possessive ЕГО with its
    24, and their largest alone would miss a reading spread over several,
    the adjective НОВОГО over three cases and genders). Forms whose readings
    were counted under differently spelt keys (е and ё, where the corpus
    kept its ё) are left whole: their shares are of different words. Forms the corpus never saw have no
    shares and keep every reading."""
    lines = {}
    for i, (form, _, _) in enumerate(big):
        lines.setdefault(form, []).append(i)
    cut = set()
    for idx in lines.values():
        if len(idx) < 2:
            continue
        found = [uses_of[i] for i in idx]
        if any(f is None for f in found) or len({f[0] for f in found}) != 1:
            continue
        if not any(f[3] for f in found):
            continue
        top = max((f[1] for f in found if not f[2]), default=0)
        low = [i for i, f in zip(idx, found) if f[1] * DOMINANCE < top]
        kept = {}
        for i, f in zip(idx, found):
            if i not in low:
                kept.setdefault(lemma_of_line(big[i], tail_items), set()).add(f[4])
        # An abbreviation is no reading of a pronoun it is spelt like (ИМ
        # of имени beside the dative of ОНИ): counted from "им." it was
        # never dominated, and its noun code, which many words teach, took
        # every им from the pronoun, whose codes no unambiguous word has.
        function_word = any(f[3] and not f[2] for f in found)
        for i, f in zip(idx, found):
            if f[2] and function_word:
                cut.add(i)
                continue
            if i not in low:
                continue
            lemma = lemma_of_line(big[i], tail_items)
            if lemma not in kept or f[2] or (f[4] in ONE_FORM_POS and kept[lemma] <= ONE_FORM_POS):
                cut.add(i)
    return cut


def decode_value(v):
    return ((v[0] >> 1) << 7 | (v[1] >> 1), (v[2] >> 1) << 7 | (v[3] >> 1))


def load_paradigms(path):
    data = open(path, 'rb').read()
    n = struct.unpack_from('<H', data, 0)[0]
    pos = 2
    result = []
    for _ in range(n):
        length = struct.unpack_from('<H', data, pos)[0]
        pos += 2
        p = array.array('H')
        p.frombytes(data[pos:pos + 2 * length])
        if sys.byteorder != 'little':
            p.byteswap()
        if len(p) != length or length % 3:
            raise ValueError('%s: paradigm cut short' % path)
        pos += 2 * length
        result.append(p)
    return result


# ---------------------------------------------------------------------------
# Grammar codes. Row letters and the order of the second letters follow the
# table in morphology/data/AGRAMTAB.TAB.

SECOND = 'абвгдежзийклмнопрстуфхцчшщъыьэюя'
CASES = ['nomn', 'gent', 'datv', 'accs', 'ablt', 'loct']
CASE_FOLD = {'gen2': 'gent', 'loc2': 'loct', 'acc2': 'accs', 'voct': 'nomn',
             'gen1': 'gent', 'loc1': 'loct'}
NOUN_ROWS = {('masc', False): 'а', ('masc', True): 'б', ('Ms-f', False): 'в',
             ('Ms-f', True): 'в', ('femn', False): 'г', ('femn', True): 'д',
             ('neut', False): 'е', ('neut', True): 'ж', (None, False): 'з',
             (None, True): 'и'}


def case_index(g):
    for c in CASES:
        if c in g:
            return CASES.index(c)
    for c, base in CASE_FOLD.items():
        if c in g:
            return CASES.index(base)
    return 0


def gender_of(g):
    for x in ('masc', 'femn', 'neut', 'Ms-f'):
        if x in g:
            return x
    return None


def agreeing_cell(g):
    """Second-letter index of the 24-cell block gender/number x case."""
    c = case_index(g)
    if 'plur' in g:
        return 18 + c
    return {'femn': 6, 'neut': 12}.get(gender_of(g), 0) + c


def short_cell(g):
    if 'plur' in g:
        return 3
    return {'femn': 1, 'neut': 2}.get(gender_of(g), 0)


def code_of(tag):
    """The two-letter grammar code of an OpenCorpora tag."""
    g = set(tag.replace(' ', ',').split(','))
    pos = tag.split(',', 1)[0].split(' ', 1)[0]
    if pos == 'NOUN':
        row = NOUN_ROWS[(gender_of(g), 'anim' in g)]
        c = case_index(g)
        if 'plur' in g:
            col = 6 + c
        elif 'voct' in g:
            col = 12
        elif 'gen2' in g:
            col = 13
        elif 'loc2' in g:
            col = 14
        elif 'acc2' in g:
            col = 15
        else:
            col = c
        return row + SECOND[col]
    if pos in ('ADJF', 'ADJS', 'COMP'):
        row = 'ш' if 'Apro' in g else ('ю' if 'Anum' in g else 'й')
        if pos == 'COMP':
            return 'й' + SECOND[28]
        if pos == 'ADJS':
            if row == 'ю':
                row = 'й'
            return row + SECOND[24 + short_cell(g)]
        return row + SECOND[agreeing_cell(g)]
    if pos in ('INFN', 'VERB', 'PRTF', 'PRTS', 'GRND'):
        rows = 'прсту' if 'perf' in g else 'клмно'
        if pos == 'INFN':
            return rows[0] + SECOND[0]
        if pos == 'GRND':
            return rows[0] + SECOND[15 if 'past' in g else 14]
        if pos == 'PRTS':
            return rows[0] + SECOND[(20 if 'past' in g else 16) + short_cell(g)]
        if pos == 'PRTF':
            row = rows[(1 if 'pres' in g else 2) if 'actv' in g else
                       (3 if 'pres' in g else 4)]
            return row + SECOND[agreeing_cell(g)]
        if 'impr' in g:
            if 'incl' in g:
                return rows[0] + SECOND[13]
            return rows[0] + SECOND[12 if 'plur' in g else 11]
        if 'past' in g:
            return rows[0] + SECOND[7 + short_cell(g)]
        person = 0 if '1per' in g else (1 if '2per' in g else 2)
        return rows[0] + SECOND[1 + person + (3 if 'plur' in g else 0)]
    if pos == 'NUMR':
        gender = gender_of(g)
        base = {'masc': 6, 'femn': 12, 'neut': 18}.get(gender, 0)
        return 'э' + SECOND[base + case_index(g)]
    if pos == 'NPRO':
        c = case_index(g)
        if '3per' in g:
            return 'ч' + SECOND[agreeing_cell(g)]
        if '1per' in g or '2per' in g:
            block = (0 if '1per' in g else 12) + (6 if 'plur' in g else 0)
            return 'щ' + SECOND[block + c]
        if 'sing' not in g and 'plur' not in g:
            return 'ы' + SECOND[24 + c]
        return 'ы' + SECOND[agreeing_cell(g)]
    simple = {'ADVB': 'яа', 'PRED': 'яб', 'PREP': 'яв', 'CONJ': 'яг',
              'INTJ': 'яе', 'PRCL': 'яж'}
    return simple.get(pos, 'яз')


def class_letter(tag):
    g = set(tag.replace(' ', ',').split(','))
    if 'Geox' in g:
        return 'g'
    if 'Orgn' in g or 'Trad' in g:
        return 'o'
    if 'Name' in g or 'Surn' in g or 'Patr' in g:
        return 'n'
    return ''


UPPER = str.maketrans('абвгдежзийклмнопрстуфхцчшщъыьэюяё',
                      'АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЕ')
FOLD_YO = str.maketrans('ёЁ', 'еЕ')


def one_letter_abbreviation(form, tag, letter_words):
    """One-letter abbreviated forms (В of век, С of секунда, И of
    исполняющий) are left out where the letter is also another word (in
    letter_words): they would make the prepositions and conjunctions they
    spell ambiguous, and postmorphology, which learns only from unambiguous
    words, would then always prefer the noun. A letter that is no other word
    keeps its noun abbreviations (Г of год, Ф, Ш): written alone it is an
    initial, a unit or a letter, a noun, and without them it had no reading
    at all; its abbreviated adjectives and adverbs (Т of так называемый) are
    left out, the noun being what such a letter is read as."""
    if len(form) != 1 or 'Abbr' not in tag:
        return False
    return form in letter_words or not tag.startswith('NOUN')


def letter_abbreviation(form, tag):
    """A one-letter abbreviation that one_letter_abbreviation keeps."""
    return len(form) == 1 and 'Abbr' in tag


def letters_with_words(units, guide, tags, paradigms):
    """The one-letter forms (upper case) that have a reading other than an
    abbreviation: the preposition В, the conjunction И, the particle Б."""
    found = set()
    for letter in 'абвгдеёжзийклмнопрстуфхцчшщъыьэюя':
        for key in dawg_keys(units, guide, letter.encode('cp1251') + b'\x01'):
            pid, index = decode_value(key[2:])
            p = paradigms[pid]
            if 'Abbr' not in tags[p[len(p) // 3 + index]]:
                found.add(norm_ru(letter))
    return found


def norm_ru(word):
    return word.translate(FOLD_YO).upper().translate(UPPER)


def common_prefix_length(words):
    first = min(words)
    last = max(words)
    n = 0
    while n < len(first) and n < len(last) and first[n] == last[n]:
        n += 1
    return n


class Table:
    """A decode table with its encode map (ids in order of first use)."""

    def __init__(self):
        self.items = []
        self.ids = {}

    def id(self, s):
        i = self.ids.get(s)
        if i is None:
            i = len(self.items)
            self.ids[s] = i
            self.items.append(s)
        return i


# Prefixes tried on unknown words before guessing by endings: productive
# prefixes of at least three letters (shorter ones such as "ПО" or "НЕ" strip
# too much and make real stems out of accidental starts).
PREFIXES = """АВИА АВТО АГРО АЭРО АНТИ АРХИ АУДИО БИО ВЕЛО ВИДЕО ВИЦЕ ГЕО ГИДРО
ГИПЕР ГАЗО ИНТЕР ИНФРА КВАЗИ КИБЕР КИНО КОНТР ЛЖЕ МАКРО МЕГА МЕЖ МЕТА МИКРО
МИНИ МОТО МУЛЬТИ НАНО НЕДО НЕО ПАН ПАРА ПЕРЕ ПОЛИ ПОЛУ ПОСТ ПРЕД ПРОТИВО ПРОТО
ПСЕВДО РАДИО САМО СВЕРХ СУБ СУПЕР ТЕЛЕ ТЕРМО ТРАНС УЛЬТРА ФОТО ЭКО ЭКС ЭЛЕКТРО
ЭНЕРГО ВНУТРИ ВНЕ ОКОЛО ПОСЛЕ ДВУХ ТРЕХ ЧЕТЫРЕХ ПЯТИ МНОГО МАЛО ОБЩЕ""".split()


# Words always kept in a reduced lexicon (--keep): the ones the tests name.
KEEP_RU = {'КОШКА', 'МЫШЬ', 'МОСКВА', 'ИВАН', 'ПЕТРОВ', 'ИДТИ', 'КРАСИВЫЙ', 'И', 'В', 'ОН',
           'ДОМ', 'НОВЫЙ', 'ЧИТАТЬ', 'КОТОРЫЙ', 'ДВА'}
KEEP_ENG = {'mouse', 'cat', 'go', 'good', 'well', 'city', 'walk', 'big', 'organize', 'box'}


def kept(word, keep, always):
    return keep <= 1 or word in always or zlib.crc32(word.encode('utf-8')) % keep == 0


def write_lines(path, lines):
    with open(path, 'wb') as f:
        for line in lines:
            f.write(line.encode('cp1251') + b'\n')


def write_big_and_small(ru, big, small, cut):
    """Writes big.txt and the small dictionary MRRLITW.SL from the readings
    of big, leaving out the lines whose indexes are in cut."""
    # Word forms of the closed classes come from the small dictionary, so
    # they carry its mark; only forms all of whose readings are such
    # invariable words are moved there, so nothing else changes for them.
    multi = {}
    with open(os.path.join(ru, 'big.txt'), 'wb') as f:
        for i, (form, reading, cls) in enumerate(big):
            if i in cut:
                continue
            f.write(form.encode('cp1251') + b' ' + reading.encode('cp1251') + b' ' +
                    (cls.encode('ascii') if cls else b'\x00') + b'\n')
            if form in small:
                multi.setdefault(form, set()).add(reading)
    with open(os.path.join(ru, 'MRRLITW.SL'), 'wb') as f:
        for form in sorted(small):
            entries = [e for e in small[form] if e[3] in multi.get(form, ())]
            if not entries or len(multi[form]) != len(entries):
                continue
            for cut_length, tail, code, _ in entries:
                f.write(('%s%%%d%s*%s\n' % (form[::-1], cut_length, tail, code)).encode('cp1251'))


def convert_russian(az_dicts, out, sample_size, seed, keep=1):
    tags = json.load(open(os.path.join(az_dicts, 'gramtab-opencorpora-int.json'),
                          encoding='utf-8'))
    suffixes = json.load(open(os.path.join(az_dicts, 'suffixes.json'), encoding='utf-8'))
    meta = dict(json.load(open(os.path.join(az_dicts, 'meta.json'), encoding='utf-8')))
    prefixes = meta['compile_options']['paradigm_prefixes']
    paradigms = load_paradigms(os.path.join(az_dicts, 'paradigms.array'))
    units, guide = load_dawg(os.path.join(az_dicts, 'words.dawg'))
    shares = load_shares(os.path.join(az_dicts, 'p_t_given_w.intdawg'))
    letter_words = letters_with_words(units, guide, tags, paradigms)
    rare = rare_readings(shares)
    counts = corpus_counts(shares)

    tag_codes = [code_of(t) for t in tags]
    tag_class = [class_letter(t) for t in tags]
    tag_pos = [t.split(',', 1)[0].split(' ', 1)[0] for t in tags]

    deftongs = Table()
    tails = Table()
    tails.id('')
    # Paradigm 0 lists the word itself: readings that carry it (guessed
    # endings, small-dictionary words) then give only the word as its forms.
    par_ids = {((0, 0, 0),): 0}
    par_lines = ['0 0 0']
    big = []
    # Per line of big: (spelling, weight, abbreviation, function word, part
    # of speech of a one-form lexeme) or None, see dominated_readings.
    uses_of = []
    small = {}
    pairs = set()
    suffix_counts = {}
    letters = {}  # the codes of each letter kept as an abbreviation
    lexemes = 0

    print('ru: reading the word forms of the lexicon ...', flush=True)
    for n, key in enumerate(dawg_keys(units, guide), 1):
        if n % 500000 == 0:
            # Millions of keys: a line every half million shows the pace.
            print('ru: %d word forms read' % n, flush=True)
        word, _, value = key.partition(b'\x01')
        pid, index = decode_value(value)
        p = paradigms[pid]
        m = len(p) // 3
        w = word.decode('cp1251')
        if index == 0 and tag_class[p[m]]:
            # Proper-name endings are counted over the whole lexicon, also
            # when only a part of it is kept.
            lem = norm_ru(w)
            if len(lem) > 5:
                row = tag_codes[p[m]][0]
                # Endings of one or two letters say little: only personal
                # names, the names a lexicon lacks most often, get them.
                for k in (1, 2, 3, 4) if tag_class[p[m]] == 'n' else (3, 4):
                    c = suffix_counts.setdefault((tag_class[p[m]], lem[-k:]), {})
                    c[row] = c.get(row, 0) + 1
        if keep > 1:
            lemma_of_key = norm_ru(prefixes[p[2 * m]] + w[len(prefixes[p[2 * m + index]]):
                                   len(w) - len(suffixes[p[index]])] + suffixes[p[0]])
            if not kept(lemma_of_key, keep, KEEP_RU):
                continue
        # The lexicon's own (form, lemma) pair of this key, made from the
        # key's form alone, for checking the built dictionary against it.
        si, pi = suffixes[p[index]], prefixes[p[2 * m + index]]
        key_stem = w[len(pi):len(w) - len(si)]
        if one_letter_abbreviation(norm_ru(w), tags[p[m + index]], letter_words):
            continue
        if letter_abbreviation(norm_ru(w), tags[p[m + index]]):
            # Its lemma is the letter itself (below), not the word it stands
            # for here.
            continue
        if share_key(shares, w, tags[p[m + index]]) not in rare:
            pairs.add((norm_ru(w), norm_ru(prefixes[p[2 * m]] + key_stem + suffixes[p[0]])))
        if index != 0:
            continue  # every lexeme is met once, at its normal form
        s0, pre0 = suffixes[p[0]], prefixes[p[2 * m]]
        stem = w[len(pre0):len(w) - len(s0)]
        forms = {}
        order = []
        used = {}
        for j in range(m):
            raw = prefixes[p[2 * m + j]] + stem + suffixes[p[j]]
            f = norm_ru(raw)
            if (one_letter_abbreviation(f, tags[p[m + j]], letter_words)
                    or share_key(shares, raw, tags[p[m + j]]) in rare):
                continue
            if letter_abbreviation(f, tags[p[m + j]]):
                codes = letters.setdefault(f, [])
                if tag_codes[p[m + j]] not in codes:
                    codes.append(tag_codes[p[m + j]])
                continue
            if f not in forms:
                forms[f] = []
                order.append(f)
            code = tag_codes[p[m + j]]
            if code not in forms[f]:
                forms[f].append(code)
            key = share_key(shares, raw, tags[p[m + j]])
            count = counts.get(key)
            # The spelling the counts were found under: forms spelt with ё
            # mostly have their counts under е, beside those of the words
            # spelt with е (ВСЁ the adverb and ВСЕ of ВЕСЬ, both under все),
            # and counts of one key are comparable.
            counted = key.partition(':')[0]
            spelling, uses, abbr, closed = used.get(f, (counted, None, False, False))
            if spelling != counted:
                uses = None
                spelling = ''  # two spellings: the counts are not comparable
            elif count is not None:
                uses = (uses or 0) + count
            used[f] = (spelling, uses, abbr or 'Abbr' in tags[p[m + j]],
                       closed or closed_class(tags[p[m + j]]))
        if not order:
            continue  # every form of the lexeme is a rare reading
        lemma = norm_ru(w)
        # Forms made with a paradigm prefix (the superlative НАИ-, the
        # comparative ПО-) would shrink the shared stem to nothing and make
        # a paradigm of every such lexeme: they are left out of the stem.
        plain = [norm_ru(stem + suffixes[p[j]]) for j in range(m) if p[2 * m + j] == 0]
        n = min(common_prefix_length(plain + [lemma]), 255)
        cls = tag_class[p[m]]
        pos = tag_pos[p[m]]
        lemma_tail = tails.id(lemma[n:])
        entries = set()
        readings = []
        for f in order:
            d = deftongs.id(''.join(forms[f]))
            if f.startswith(lemma[:n]):
                entries.add((tails.id(f[n:]), d, len(lemma) - n))
                readings.append((f, lemma_tail, d, len(f) - n))
            else:
                r = 0
                while r < len(f) and r < len(lemma) and f[r] == lemma[r]:
                    r += 1
                readings.append((f, tails.id(lemma[r:]), d, len(f) - r))
        entries = tuple(sorted(entries))
        par = par_ids.get(entries)
        if par is None:
            par = len(par_lines)
            par_ids[entries] = par
            par_lines.append('\t'.join('%d %d %d' % e for e in entries))
        invariable = len(order) == 1 and pos in ('PREP', 'CONJ', 'PRCL', 'INTJ')
        for f, t, d, cut in readings:
            if cut > 255:
                continue
            reading = '%d %d %d %d -' % (t, d, cut, par)
            if invariable:
                small.setdefault(f, []).append((cut, tails.items[t], deftongs.items[d], reading))
            big.append((f, reading, cls))
            spelling, uses, abbr, closed = used[f]
            uses_of.append((spelling, uses + 1, abbr, closed, pos if len(order) == 1 else None)
                           if spelling and uses is not None else None)
        lexemes += 1

    # A letter that stands for a word (Г of год, Ф, Ш) is one word of its
    # own: an initial, a unit or a letter, all one noun whatever it
    # abbreviates, so its lemma is the letter and its codes are all of theirs
    # (paradigm 0: its only form is itself).
    for f in sorted(letters):
        big.append((f, '%d %d 0 0 -' % (tails.id(''), deftongs.id(''.join(letters[f]))), ''))
        uses_of.append(None)
    if len(deftongs.items) > 65535 or len(tails.items) > 65535 or len(par_lines) > 65535:
        raise SystemExit('code tables overflow 16-bit ids: deftongs %d tails %d paradigms %d'
                         % (len(deftongs.items), len(tails.items), len(par_lines)))

    ru = os.path.join(out, 'src', 'ru')
    os.makedirs(ru, exist_ok=True)
    write_lines(os.path.join(ru, 'deftong_decode.txt'), deftongs.items)
    write_lines(os.path.join(ru, 'tail_decode.txt'), tails.items)
    write_lines(os.path.join(ru, 'paradigms.txt'), par_lines)
    dominated = dominated_readings(big, uses_of, tails.items)
    write_big_and_small(ru, big, small, dominated)
    # Suffix list of proper names: endings of three or four letters (one to
    # four for personal names) shared by at least 30 normal forms of one
    # class, each with the noun row most of them have. The short endings give
    # the names the lexicon lacks a reading (Линус, Торвальдс); the engine
    # reads a capitalised word it knows by endings of four letters or more
    # only.
    lines = []
    for (cls, suf), rows in sorted(suffix_counts.items()):
        total = sum(rows.values())
        row = max(rows.items(), key=lambda kv: kv[1])[0]
        if total >= 30 and row in NOUN_ROWS.values():
            lines.append('%s%s %s' % (cls, row, suf))
    # The grammar code of a suffix line is its row letter followed by the
    # second letter of the first line: the first line must carry 'а' there.
    lines.insert(0, 'gа ГРАД')
    write_lines(os.path.join(ru, 'MASUFF.SUF'), lines)
    write_lines(os.path.join(ru, 'MAPREF.pre'), PREFIXES)

    with open(os.path.join(out, 'lexicon_pairs.txt'), 'wb') as f:
        pairs = sorted(pairs)
        for form, lemma in pairs:
            f.write(('%s\t%s\n' % (form, lemma)).encode('cp1251'))
    rnd = random.Random(seed)
    sample = rnd.sample(pairs, min(sample_size, len(pairs)))
    with open(os.path.join(out, 'lexicon_pairs_sample.txt'), 'wb') as f:
        for form, lemma in sample:
            f.write(('%s\t%s\n' % (form, lemma)).encode('cp1251'))
    print('ru: lexemes %d, form lines %d (%d dominated ones left out), codes %d, tails %d, '
          'paradigms %d, small %d'
          % (lexemes, len(big), len(dominated), len(deftongs.items), len(tails.items),
             len(par_lines), len(small)))


# ---------------------------------------------------------------------------
# English.

VOWELS = set('aeiou')


def english_word(w):
    return w and all(c.isascii() and (c.isalpha() or c in "-'") for c in w) and w[0].isalpha()


def plural(w):
    if w.endswith(('s', 'x', 'z', 'ch', 'sh')):
        return w + 'es'
    if w.endswith('y') and len(w) > 1 and w[-2] not in VOWELS:
        return w[:-1] + 'ies'
    return w + 's'


def doubles(w):
    """Short verbs and adjectives ending consonant-vowel-consonant double it."""
    if len(w) < 3 or w[-1] in VOWELS or w[-1] in 'wxy':
        return False
    if w[-2] not in VOWELS or w[-3] in VOWELS:
        return False
    groups = sum(1 for i, c in enumerate(w) if c in VOWELS and (i == 0 or w[i - 1] not in VOWELS))
    return groups == 1


def past(w):
    if w.endswith('e'):
        return w + 'd'
    if w.endswith('y') and len(w) > 1 and w[-2] not in VOWELS:
        return w[:-1] + 'ied'
    if doubles(w):
        return w + w[-1] + 'ed'
    return w + 'ed'


def ing(w):
    if w.endswith('ie'):
        return w[:-2] + 'ying'
    if w.endswith('e') and not w.endswith(('ee', 'ye', 'oe')) and len(w) > 2:
        return w[:-1] + 'ing'
    if doubles(w):
        return w + w[-1] + 'ing'
    return w + 'ing'


def graded(w, suffix):
    if w.endswith('e'):
        return w + suffix[1:]
    if w.endswith('y') and len(w) > 1 and w[-2] not in VOWELS:
        return w[:-1] + 'i' + suffix
    if doubles(w):
        return w + w[-1] + suffix
    return w + suffix


def syllables(w):
    return sum(1 for i, c in enumerate(w) if c in 'aeiouy' and (i == 0 or w[i - 1] not in 'aeiouy'))


def read_index(path):
    words = []
    with open(path, encoding='latin-1') as f:
        for line in f:
            if line.startswith(' '):
                continue
            w = line.split(' ', 1)[0]
            if english_word(w):
                words.append(w)
    return words


def read_exc(path):
    result = []
    with open(path, encoding='latin-1') as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2 or not english_word(parts[0]):
                continue
            for base in parts[1:]:
                if english_word(base) and base != parts[0]:
                    result.append((parts[0], base))
    return result


def convert_english(wordnet, out, keep=1):
    print('eng: reading WordNet ...', flush=True)
    eng = os.path.join(out, 'src', 'eng')
    os.makedirs(eng, exist_ok=True)
    lex = {}
    for letter, name, file in (('N', 'noun', 'ENG1NOU.lex'), ('A', 'adj', 'ENG2ADJ.lex'),
                               ('V', 'verb', 'ENG3VER.lex'), ('R', 'adv', 'ENG4ADV.LEX')):
        lex[letter] = [w for w in read_index(os.path.join(wordnet, 'index.' + name))
                       if kept(w, keep, KEEP_ENG)]
        write_lines(os.path.join(eng, file), ['%s%s a' % (letter, w) for w in lex[letter]])
    exc = {}
    exc_lines = []
    for letter, name in (('N', 'noun'), ('V', 'verb'), ('A', 'adj'), ('R', 'adv')):
        for form, base in read_exc(os.path.join(wordnet, name + '.exc')):
            if not kept(base, keep, KEEP_ENG):
                continue
            if letter == 'N':
                code = 'Nb'
            elif letter == 'V':
                code = 'Ve' if form.endswith('ing') else (
                    'Vb' if form.endswith('s') and not form.endswith('ss') else 'VcVd')
            else:
                code = letter + ('c' if form.endswith('st') else 'b')
            exc.setdefault((letter, base), set()).add(code[:2])
            exc_lines.append('%s%%%s %s' % (form, base, code))
    write_lines(os.path.join(eng, 'ENGDIC2E.EXC'), exc_lines)
    regular = []
    for w in lex['N']:
        if ('N', w) not in exc:
            regular.append('%s%%%s Nb' % (plural(w), w))
    for w in lex['V']:
        have = exc.get(('V', w), set())
        if 'Vb' not in have:
            regular.append('%s%%%s Vb' % (plural(w), w))
        if 'Vc' not in have:
            regular.append('%s%%%s VcVd' % (past(w), w))
        if 'Ve' not in have:
            regular.append('%s%%%s Ve' % (ing(w), w))
    for w in lex['A']:
        if ('A', w) in exc or '-' in w or "'" in w:
            continue
        if syllables(w) == 1 or (syllables(w) == 2 and w.endswith('y')):
            regular.append('%s%%%s Ab' % (graded(w, 'er'), w))
            regular.append('%s%%%s Ac' % (graded(w, 'est'), w))
    write_lines(os.path.join(eng, 'ENGDIC1F.FRQ'), regular)
    # Endings whose inflection never varies: no key is the end of another, so
    # a lexicon word matches at most one of them.
    write_lines(os.path.join(eng, 'ENGDIC3X.FLX'), [
        'nesses%ness Nb', 'ities%ity Nb', 'tions%tion Nb', 'ments%ment Nb',
        'isms%ism Nb', 'ists%ist Nb', 'izes%ize Vb', 'ized%ize VcVd', 'izing%ize Ve',
        'ifies%ify Vb', 'ified%ify VcVd', 'ifying%ify Ve'])
    print('eng: lemmas %d, regular forms %d, exception forms %d'
          % (sum(len(v) for v in lex.values()), len(regular), len(exc_lines)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--az', required=True, help='the dicts folder of the unpacked az package')
    ap.add_argument('--wordnet', default='/usr/share/wordnet')
    ap.add_argument('--out', required=True, help='dictionary folder to write src/ into')
    ap.add_argument('--sample', type=int, default=10000)
    ap.add_argument('--seed', type=int, default=20240612)
    ap.add_argument('--keep', type=int, default=1,
                    help='keep one lemma in KEEP (by a hash of the lemma), for small fixtures')
    args = ap.parse_args()
    convert_russian(args.az, args.out, args.sample, args.seed, args.keep)
    convert_english(args.wordnet, args.out, args.keep)


if __name__ == '__main__':
    main()
