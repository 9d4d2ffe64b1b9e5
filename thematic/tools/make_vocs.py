#!/usr/bin/env python3
"""Builds a real thematic vocabulary folder from Debian data.

Sources (all Debian packages, nothing downloaded):
  mythes-ru     each "(синоним)" sense of a headword is a concept; the
                headword and the sense's synonyms that are no headwords
                themselves are its text entries (a synonym that is a
                headword is related to the sense with kind 6 instead);
                "(сходный термин)" lines relate the headword's first concept
                to the terms' concepts with kind 6, "(связанный термин)"
                with kind 5
  wordnet-base  tagged noun synsets as English concepts (English names and
                text entries), hypernyms as kind 1, part and member
                holonyms as kind 2
  iso-codes     countries (Russian names from the ru translations) and
                their subdivisions as geography concepts (the region a part
                of its country, kind 2), and the geography rubricator
  libgeonames   the regions and cities of the world with their countries
                (geonames.org data, Russian names; a one-word name only
                when the morphology's lexicon does not read it as a
                person's name and text does not mostly use it as a common
                word, see PlaceNames)
  az            the first names of the lexicon join GEO/MinusBeg.lst: the
                word after a first name is a surname, not a place
  thematic/data/senses.txt
                hand-made senses of everyday words that computing reuses
                (папка, окно, мышь, ключ, ...) under a few domains, with
                words of each domain: kind 1 (broader) to the domain
  stopwords-iso the "ru" list (shingles/data/stopwords_ru.txt) less the
                content words of thematic/data/stop_content.txt: these
                function words name no concept and match no text entry
  data/sample/  the "source" rubricator: one rubric per folder scored from
                the concepts that tell that folder apart: the greatest
                weights of a LIBLINEAR classifier learned on the training
                documents (each concept goes to the one folder of its
                greatest weight), dealt into three concept rubrics of which
                a document needs two; a rubric hosting the documentation
                folders

Russian text entries are lemmatised by the real morphology library through
the quorvy_vocs tool (--lemmas), upper-cased as in the PLM text.

Output: OUT/vocs/*.lst (Windows-1251, CR LF), OUT/vocs/GEO/ (the masking
lists of thematic/data/geo), OUT/quorvy.cfg, a configuration over it
(rubricator 1: sources, rubricator 2: geography, each with its
post-rubrication rules OUT/postrubr_N.txt and class vocabulary
OUT/classes_N.txt), and, with --trivane, the polysemy library's thesaurus
OUT/thes/RelFile.lst and settings OUT/trivane.ini bound by the ResPolys
keys, and, with --thesaurus, the search server's thesaurus over the same
concept and text-entry ids: its source OUT/thesaurus.txt and its Paradox
tables OUT/DB (Concepts.DB, Relats.DB, TextEntr.DB, synonyms.DB).
Relation codes of the vocabulary are two characters: the kind digit and 0.
Domains: 1 the Russian thesaurus, 2 geography, 3 the hand-made
senses, 100 + the WordNet lexicographer file.

The polysemy thesaurus holds, for the same concept ids, the relations the
polysemy library walks: kind 1 (WordNet hypernyms, the hand-made domains)
as 10 "broader" with 30 "narrower" back; kind 2 (WordNet holonyms, a
region of its country) as 20 "whole" with 40 "part" back; kinds 5 and 6
(mythes-ru related and similar terms) as 50 both ways.
"""

import argparse
import collections
import gettext
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unicodedata

MYTHES = '/usr/share/mythes/th_ru_RU_v2.dat'
WORDNET = '/usr/share/wordnet'
ISO = '/usr/share/iso-codes/json'
ISO_MO = '/usr/share/locale/ru/LC_MESSAGES'
HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, '..', 'data')
STOPWORDS = os.path.join(HERE, '..', '..', 'shingles', 'data', 'stopwords_ru.txt')
TRIVANE_INI = os.path.join(HERE, '..', '..', 'polysemy', 'data', 'trivane.ini')

SOURCE_RUBRICATOR = 1
GEO_RUBRICATOR = 2
DOMAIN_THESAURUS = 1
DOMAIN_GEO = 2
DOMAIN_SENSES = 3

FOLDER_NAMES = {
    'debian-faq': ('Вопросы и ответы о Debian', 'Debian FAQ'),
    'developers-reference': ('Справочник разработчика Debian', 'Debian developers reference'),
    'fortunes': ('Афоризмы', 'Fortunes'),
    'maint-guide': ('Руководство сопровождающего', 'New maintainers guide'),
    'manpages': ('Страницы руководства', 'Manual pages'),
}
DOC_FOLDERS = ['debian-faq', 'developers-reference', 'maint-guide']
ALIASES = {'RU': ['Россия', 'РФ'], 'US': ['США', 'Америка'], 'GB': ['Великобритания', 'Англия']}
RUSSIAN_NAMES = {'TR': 'Турция'}


def upper(s):
    return s.upper().replace('Ё', 'Е')


def function_words():
    """stopwords-iso "ru" less its content words: the words no concept or
    text entry may be made of."""
    keep = set()
    with open(os.path.join(DATA, 'stop_content.txt'), encoding='utf-8') as f:
        keep = {upper(l.strip()) for l in f if l.strip() and not l.startswith('#')}
    with open(STOPWORDS, 'rb') as f:
        words = {upper(l.strip()) for l in f.read().decode('cp1251').split('\n') if l.strip()}
    return words - keep


def is_function(phrase, stop):
    """A function word, or a phrase made of them only (КАКОЙ-НИБУДЬ, ПО
    ЭТОМУ), whatever the case."""
    parts = [p for p in upper(phrase).replace('-', ' ').split() if p]
    return bool(parts) and all(p in stop for p in parts)


def plain(s):
    """Latin letters Windows-1251 lacks without their accents (Kríti as
    Kriti, Åland as Aland)."""
    if cp(s):
        return s
    return ''.join(ch for ch in unicodedata.normalize('NFKD', s) if cp(ch) and not unicodedata.combining(ch))


def cp(s):
    try:
        s.encode('cp1251')
        return True
    except UnicodeEncodeError:
        return False


class Vocabulary:
    def __init__(self, stop=frozenset()):
        self.stop = stop
        self.concepts = []  # [id, name, eng, domain, {rel item: None}]
        self.by_name = {}
        self.entries = collections.OrderedDict()  # (lang, phrase) -> [concept ids]
        # Concepts a word has only when its lemma has no other (own_concepts).
        self.own = set()

    def add(self, name, eng, domain):
        if not (cp(name) and cp(eng)) or '\n' in name or '\r' in name:
            return None
        base, n = name, 2
        while name in self.by_name:
            name = '%s %d' % (base, n)
            n += 1
        cid = len(self.concepts) + 1
        self.concepts.append([cid, name, eng, domain, {}])
        self.by_name[name] = cid
        return cid

    def relate(self, cid, other, kind):
        if cid and other and cid != other:
            self.concepts[cid - 1][4]['%d=%d0' % (other, kind)] = None

    def entry(self, lang, phrase, cid):
        phrase = ' '.join(phrase.split())
        # One- and two-letter words (prepositions, particles) would tie
        # almost every sentence to some concept.
        if len(phrase) < 3 or not cp(phrase) or cid is None or is_function(phrase, self.stop):
            return
        ids = self.entries.setdefault((lang, phrase), [])
        if cid not in ids:
            ids.append(cid)


def read_mythes(v, limit, max_senses=0):
    """Each "(синоним)" sense of a headword is a concept named after the
    headword; the headword is its text entry, and so is every synonym that
    is no headword itself. A synonym that has senses of its own keeps them:
    the sense is tied to its first concept (kind 6, similar) instead, so a
    word's senses are those its own headword lists."""
    blocks = []
    with open(MYTHES, encoding='utf-8', errors='replace') as f:
        next(f, None)
        while True:
            head = f.readline()
            if not head:
                break
            word, _, count = head.rstrip('\n').rpartition('|')
            lines = [f.readline().rstrip('\n') for _ in range(int(count or 0))]
            blocks.append((word, lines))
            if limit and len(blocks) >= limit:
                break
    key = lambda w: upper(' '.join(w.split()))
    heads = {key(w) for w, lines in blocks if any(l.startswith('(синоним)') for l in lines)}
    first = {}
    pending = []
    borrowed = collections.OrderedDict()
    for word, lines in blocks:
        if is_function(word, v.stop):
            continue
        senses = [l.split('|')[1:] for l in lines if l.startswith('(синоним)')]
        if max_senses:
            senses = senses[:max_senses]
        for i, syns in enumerate(senses):
            name = word.upper() if i == 0 or not syns else '%s (%s)' % (word.upper(), syns[0].upper())
            cid = v.add(name, '', DOMAIN_THESAURUS)
            if cid is None:
                continue
            if word in first:
                # The first sense of a headword is the sense a word is taken
                # in when nothing around it tells: the polysemy library
                # settles a tie for the sense whose narrower concepts hold
                # the others.
                v.relate(cid, first[word], 1)
            first.setdefault(word, cid)
            v.entry(1, word, cid)
            for s in syns:
                if key(s) in heads:
                    pending.append((cid, s, 6))
                elif ' ' in s.strip():
                    v.entry(1, s, cid)
                else:
                    borrowed.setdefault(key(s), (s.strip(), []))[1].append(cid)
        for l in lines:
            kind = 6 if l.startswith('(сходный термин)') else 5 if l.startswith('(связанный термин)') else 0
            if kind:
                pending.extend((first.get(word), t, kind) for t in l.split('|')[1:])
    for cid, term, kind in pending:
        v.relate(cid, first.get(term), kind)
    return first, borrowed


def own_concepts(v, borrowed):
    """A one-word synonym that is no headword (меню, формат, передача)
    stands for itself: its own concept, similar (kind 6) to the senses that
    list it, instead of a text entry of those senses. Read as their entry it
    could only ever mean one of them (формат as КАЛИБР, передача as
    ТРАНСЛЯЦИЯ), whatever the text says. A word that the hand-made senses
    give senses of its own (ключ, замок) keeps those alone. The concepts come
    after all others, so that the ids of the rest stay as they were."""
    for name, (word, senses) in borrowed.items():
        if (1, ' '.join(word.split())) in v.entries:
            continue
        cid = v.by_name.get(name) or v.add(name, '', DOMAIN_THESAURUS)
        v.own.add(cid)
        v.entry(1, word, cid)
        for sense in senses:
            v.relate(cid, sense, 6)


def read_wordnet(v, limit):
    # Synsets of the tagged senses of nouns, most tagged first.
    tagged = []
    with open(os.path.join(WORDNET, 'index.noun'), encoding='latin-1') as f:
        for line in f:
            if line.startswith(' '):
                continue
            p = line.split()
            n_ptr = int(p[3])
            tagsense = int(p[5 + n_ptr])
            offsets = p[6 + n_ptr:]
            for k, off in enumerate(offsets[:tagsense]):
                tagged.append((tagsense - k, off))
    tagged.sort(key=lambda t: -t[0])
    want = []
    seen = set()
    for _, off in tagged:
        if off not in seen:
            seen.add(off)
            want.append(off)
        if limit and len(want) >= limit:
            break
    data = {}
    with open(os.path.join(WORDNET, 'data.noun'), encoding='latin-1') as f:
        for line in f:
            if line.startswith(' '):
                continue
            p = line.split(' | ')[0].split()
            off, lex = p[0], int(p[1])
            wcnt = int(p[3], 16)
            words = [p[4 + 2 * i].replace('_', ' ') for i in range(wcnt)]
            k = 4 + 2 * wcnt
            ptrs = []
            for i in range(int(p[k])):
                sym, target, pos = p[k + 1 + 4 * i: k + 4 + 4 * i]
                if pos == 'n':
                    ptrs.append((sym, target))
            data[off] = (lex, words, ptrs)
    # Close the set upwards so hypernym chains end at the tops.
    todo = list(want)
    chosen = set(want)
    while todo:
        off = todo.pop()
        for sym, target in data[off][2]:
            if sym in ('@', '@i') and target not in chosen:
                chosen.add(target)
                todo.append(target)
    ids = {}
    for off in sorted(chosen):
        lex, words, _ = data[off]
        cid = v.add(words[0], words[0], 100 + lex)
        ids[off] = cid
        for w in words:
            v.entry(2, w.upper(), cid)
    for off in sorted(chosen):
        for sym, target in data[off][2]:
            if sym in ('@', '@i'):
                v.relate(ids.get(off), ids.get(target), 1)
            elif sym in ('#p', '#m'):
                v.relate(ids.get(off), ids.get(target), 2)


def read_senses(v, path):
    """The hand-made senses: "= NAME | English | entries | words" opens a
    domain, "NAME | ..." is a field under it, "> NAME | English | entries"
    a sense under the field line above. Each of the words of the fourth
    column is a concept of its own under the line's concept, named after
    the word. A name the thesaurus holds already is that concept."""
    domain = parent = None

    def concept(name, eng):
        return v.by_name.get(name) or v.add(name, eng, DOMAIN_SENSES)

    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            kind = line[0] if line[0] in '=>' else ''
            parts = [p.strip() for p in line.lstrip('=>').split('|')]
            if len(parts) not in (3, 4):
                sys.exit('make_vocs: %s:%d: want NAME | English | entries [| words]' % (path, n))
            name, eng, entries = parts[:3]
            cid = concept(name, eng)
            if kind == '=':
                domain = parent = cid
            elif kind == '>':
                v.relate(cid, parent, 1)
            else:
                v.relate(cid, domain, 1)
                parent = cid
            for e in entries.split(';'):
                v.entry(1, e.strip(), cid)
            for w in (parts[3].split(';') if len(parts) == 4 else []):
                w = ' '.join(w.split())
                if not w or is_function(w, v.stop):
                    continue
                child = concept(upper(w) if cp(w) else w, '')
                v.relate(child, cid, 1)
                v.entry(1, w, child)


# The cities of the world of libgeonames (geonames.org data, Debian
# libgeonames0, Russian names from libgeonames-common): name, country code,
# region, population, one JSON list a line. The library answers in the
# language of the messages locale, so it runs in a process of its own.
CITIES_DUMP = r"""
import ctypes, json
lib = ctypes.CDLL('libgeonames.so.0')
ctypes.CDLL('libc.so.6').setlocale(6, b'')
lib.geonames_get_n_cities.restype = ctypes.c_uint
lib.geonames_get_city.restype = ctypes.c_void_p
lib.geonames_get_city.argtypes = [ctypes.c_uint]
for f in ('name', 'country_code', 'state'):
    fn = getattr(lib, 'geonames_city_get_' + f)
    fn.restype, fn.argtypes = ctypes.c_char_p, [ctypes.c_void_p]
lib.geonames_city_get_population.restype = ctypes.c_uint
lib.geonames_city_get_population.argtypes = [ctypes.c_void_p]
for i in range(lib.geonames_get_n_cities()):
    c = lib.geonames_get_city(i)
    print(json.dumps([lib.geonames_city_get_name(c).decode(), lib.geonames_city_get_country_code(c).decode(),
                      lib.geonames_city_get_state(c).decode(), lib.geonames_city_get_population(c)],
                     ensure_ascii=False))
"""
RUSSIAN_NAME = re.compile(r'^[А-ЯЁ][А-ЯЁа-яё]*(?:[ -][А-ЯЁа-яё]+)*$')


def world_cities():
    env = dict(os.environ, LC_ALL='C.UTF-8', LANGUAGE='ru')
    out = subprocess.run([sys.executable, '-c', CITIES_DUMP], env=env, stdout=subprocess.PIPE, check=True).stdout
    return [json.loads(l) for l in out.decode('utf-8').splitlines() if l.strip()]


class PlaceNames:
    """What the morphology's lexicon says of a one-word name. A word it
    reads as a person's name too (Киров, Алматы) says nothing sure of a
    country, nor does one that text mostly uses as a common word (вена is a
    vein, орёл a bird: the az lexicon's corpus shares, as the facts
    vocabulary judges its regions). A region passes otherwise, and so does a
    city the lexicon knows as a place; a city it does not know as a place
    passes only when it is big (Мумбаи, not Ирвинг or Устер, whose names
    are read in text as surnames and word pieces more often than as the
    towns). Names of several words (Нижний Новгород, Рио-де-Жанейро) are
    unambiguous enough as they are. Without the lexicon's source lists
    (DICTS/src/ru/big.txt) and the az lexicon every name passes."""

    BIG_CITY = 1000000

    def __init__(self, dicts, lexicon=None):
        self.path = os.path.join(dicts, 'src', 'ru', 'big.txt')
        self.lexicon = lexicon

    def sure(self, candidates):
        """The (name, population or None for a region) pairs of the list
        that are places alone, by name."""
        single = {upper(n).encode('cp1251', errors='replace') for n, _ in candidates
                  if ' ' not in n and '-' not in n}
        if not os.path.isfile(self.path):
            return {n for n, _ in candidates}
        classes = collections.defaultdict(set)
        with open(self.path, 'rb') as f:
            for line in f:
                form, _, rest = line.rstrip(b'\n').partition(b' ')
                if form in single:
                    classes[form].add(rest[-1:])
        sure = set()
        for n, population in candidates:
            if ' ' in n or '-' in n:
                sure.add(n)
                continue
            got = classes.get(upper(n).encode('cp1251', errors='replace'), set())
            if b'n' in got or (self.lexicon and self.lexicon.common(n)):
                continue
            if population is None or b'g' in got or population >= self.BIG_CITY:
                sure.add(n)
        return sure


class AzNames:
    """The name lists of the az lexicon (the facts vocabulary's reading of
    it) and its corpus shares; empty without the lexicon."""

    def __init__(self, az):
        self.lists, self.shares, self.common_words = {}, {}, set()
        if not az or not os.path.isfile(os.path.join(az, 'words.dawg')):
            return
        sys.path.insert(0, os.path.join(HERE, '..', '..', 'facts', 'tools'))
        import make_vocab  # noqa: E402
        self.judge = make_vocab.is_common_word
        self.lists = make_vocab.name_lists(make_vocab.Lemmas(az))
        self.shares = make_vocab.proper_shares(az)
        self.common_words = set(self.lists['common'])

    def common(self, name):
        return bool(self.lists) and self.judge(name, self.common_words, self.shares)

    def first_names(self):
        """The first names (normal forms, upper case) that text mostly uses
        as names (not Роза, Вера)."""
        return sorted({upper(n) for kind in ('men-name', 'women-name', 'first-name')
                       for n in self.lists.get(kind, ()) if not self.common(n)})


def read_geography(v, thesaurus_first, places):
    """Countries (iso-codes, Russian names), then their regions (every
    subdivision iso-codes names in Russian, the regions of libgeonames), then
    their cities (libgeonames; a name shared by cities of several countries
    goes to the most populous one), each a part (kind 2) of its country and
    a member of its country's rubric. One-word names must be names the
    morphology knows as places alone (PlaceNames)."""
    countries = json.load(open(os.path.join(ISO, 'iso_3166-1.json'), encoding='utf-8'))['3166-1']
    t1 = gettext.GNUTranslations(open(os.path.join(ISO_MO, 'iso_3166-1.mo'), 'rb'))
    t2 = gettext.GNUTranslations(open(os.path.join(ISO_MO, 'iso_3166-2.mo'), 'rb'))
    rubrics = []  # (rubric id, code, ru, en, [concept ids])
    by_alpha = {}

    def country(c, ru):
        en = plain(c['name'])
        cid = v.add(ru.upper(), en, DOMAIN_GEO)
        if cid is None:
            return
        by_alpha[c['alpha_2']] = cid
        v.entry(1, ru, cid)
        for alias in ALIASES.get(c['alpha_2'], []):
            v.entry(1, alias, cid)
        v.entry(2, en.upper(), cid)
        v.relate(cid, thesaurus_first.get(ru), 6)
        rubrics.append([int(c['numeric']), c['alpha_2'], ru, en, [cid]])

    late = []
    for c in countries:
        ru = t1.gettext(c['name'])
        if ru == c['name'] or not cp(c['name']):
            late.append((c, RUSSIAN_NAMES.get(c['alpha_2'], ru)))
        else:
            country(c, ru)

    subs = json.load(open(os.path.join(ISO, 'iso_3166-2.json'), encoding='utf-8'))['3166-2']
    # Russia's regions first, as they always were, so their ids stay.
    subs = sorted(subs, key=lambda s: not s['code'].startswith('RU-'))
    seen = set(v.by_name)

    candidates = []  # (Russian name, English name, country), best first
    for s in subs:
        ru = t2.gettext(s['name'])
        if ru == s['name']:
            continue
        if s['code'].startswith('RU-'):
            # Kept as before: the regions of Russia were never filtered.
            cid = v.add(ru.upper(), s['name'], DOMAIN_GEO)
            if cid is not None:
                seen.add(upper(ru))
                v.entry(1, ru, cid)
                v.relate(cid, by_alpha['RU'], 2)
                next(r for r in rubrics if r[1] == 'RU')[4].append(cid)
        elif RUSSIAN_NAME.match(ru):
            candidates.append((ru, s['name'], s['code'][:2], None))
    # Countries whose name this iso-codes release has no Russian for
    # (Türkiye, renamed), after every concept that was there before them.
    for c, ru in late:
        if ru != c['name']:
            country(c, ru)
    rubric_of = {r[1]: r for r in rubrics}
    cities = world_cities()
    for name, country, region, _ in sorted(cities, key=lambda c: (c[1], c[2])):
        if RUSSIAN_NAME.match(region):
            candidates.append((region, '', country, None))
    biggest = {}
    names = {c[0] for c in cities}
    for name, country, region, population in cities:
        if not RUSSIAN_NAME.match(name):
            continue
        # Франкфурт is said for Франкфурт-на-Майне, not for the smaller
        # towns of that name: a hyphenated city counts for its first word
        # where that is a city's name too.
        for key in {name, name.split('-')[0]} & names:
            if population > biggest.get(key, ('', -1))[1]:
                biggest[key] = (country, population)
    candidates += [(n, '', biggest[n][0], biggest[n][1]) for n in sorted(biggest, key=lambda n: (-biggest[n][1], n))]
    sure = places.sure([(c[0], c[3]) for c in candidates])
    for ru, en, country, _ in candidates:
        name = upper(ru)
        if country not in rubric_of or name in seen or ru not in sure:
            continue
        cid = v.add(ru.upper(), plain(en), DOMAIN_GEO)
        if cid is None:
            continue
        seen.add(name)
        v.entry(1, ru, cid)
        v.relate(cid, by_alpha[country], 2)
        rubric_of[country][4].append(cid)
    return rubrics


GEO_FORMULA = 1000


def geography_rubricator(geo):
    """One concept rubric per country (its id the ISO numeric code, holding
    the country and, for Russia, its regions) scored through a formula
    rubric of one line holding it alone (the code plus 1000), which carries
    the country's name."""
    rubrics, formulas, conjuncts = [], {}, {}
    for rid, code, ru, en, _ in geo:
        rubrics.append((rid, 'c:' + code, ru, en))
    for rid, code, ru, en, _ in geo:
        rubrics.append((GEO_FORMULA + rid, code, ru, en))
        formulas[GEO_FORMULA + rid] = str(rid)
        conjuncts[rid] = [GEO_FORMULA + rid]
    return {'id': GEO_RUBRICATOR, 'rubrics': rubrics, 'formulas': formulas, 'conjuncts': conjuncts,
            'concepts': {c: [r[0]] for r in geo for c in r[4]}}


def lemmatise(phrases, args, mode='--lemmas'):
    cmd = [args.tool, '--morph', args.morph, '--dicts', args.dicts, mode]
    text = ''.join(p.replace('\n', ' ') + '\n' for p in phrases)
    out = subprocess.run(cmd, input=text.encode('utf-8'), stdout=subprocess.PIPE, check=True).stdout
    lines = out.decode('utf-8').split('\n')
    if len(lines) < len(phrases):
        sys.exit('make_vocs: the lemmatiser answered %d lines for %d phrases' % (len(lines), len(phrases)))
    return lines[:len(phrases)]


def write(path, lines):
    with open(path, 'wb') as f:
        f.write(''.join(l + '\r\n' for l in lines).encode('cp1251'))


def write_vocabulary(v, out, rubricators, args):
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, 'Concepts.lst'), [str(c[0]) for c in v.concepts])
    write(os.path.join(out, 'ConcStrs.lst'), [c[1] for c in v.concepts])
    write(os.path.join(out, 'E_ConcStrs.lst'), [c[2] for c in v.concepts])
    write(os.path.join(out, 'ConcDoms.lst'), [str(c[3]) for c in v.concepts])
    write(os.path.join(out, 'RelRel.lst'), [','.join(c[4]) for c in v.concepts])
    # Russian entries in lemmas; one entry per lemma text, all its concepts.
    ru = [(p, ids) for (lang, p), ids in v.entries.items() if lang == 1]
    lemmas = lemmatise([p for p, _ in ru], args)
    merged = collections.OrderedDict()
    domains = {c[0]: c[3] for c in v.concepts}
    for (p, ids), lem in zip(ru, lemmas):
        lem = lem.strip()
        if not lem or is_function(lem, v.stop):
            continue
        # A one-word place name that the morphology reads as another word
        # (Того as ТОТ, Мали as МАЛЫЙ) would put a country in every text.
        ids = [i for i in ids if domains[i] != DOMAIN_GEO or ' ' in p or upper(lem) == upper(p)]
        if not ids:
            continue
        word, all_ids = merged.setdefault(lem, (p, []))
        all_ids.extend(i for i in ids if i not in all_ids)
    for lem, (word, all_ids) in merged.items():
        # годы lemmatised is ГОД: a word's own concept does not join the
        # senses its lemma has already.
        if any(i not in v.own for i in all_ids):
            all_ids[:] = [i for i in all_ids if i not in v.own]
    en = collections.OrderedDict()
    for (lang, p), ids in v.entries.items():
        if lang == 2:
            en.setdefault(p, []).extend(i for i in ids if i not in en.get(p, []))
    eid = 0
    numbered = []  # (entry id, word, concept ids): the thesaurus's text entries
    for prefix, items in (('', [(lem, w, ids) for lem, (w, ids) in merged.items()]),
                          ('E_', [(p, p.lower(), ids) for p, ids in en.items()])):
        dets, texts, words = [], [], []
        for lem, word, ids in items:
            eid += 1
            numbered.append((eid, word, ids))
            dets.append('%d!%s@%s' % (eid, ','.join(map(str, ids)), 'a' if len(ids) > 1 else 'n'))
            texts.append(lem)
            words.append(word)
        write(os.path.join(out, prefix + 'TEDets.lst'), dets)
        write(os.path.join(out, prefix + 'TextEntr.lst'), texts)
        write(os.path.join(out, prefix + 'TEWords.lst'), words)
    write_rubricators(out, rubricators)
    return numbered


def write_rubricators(out, rubricators):
    files = collections.defaultdict(list)
    for rr in rubricators:
        key = lambda i: 'R%d:%d' % (rr['id'], i)
        for rid, code, ru, en in rr['rubrics']:
            files['RNamInds'].append(key(rid))
            files['RNamDets'].append('%s %s' % (code, ru))
            files['E_RNamDets'].append('%s %s' % (code, en))
        for rid, hosted in rr.get('hosts', {}).items():
            files['RubrIds'].append(key(rid))
            files['RubHosts'].append(','.join(map(str, hosted)))
        for rid, formula in rr.get('formulas', {}).items():
            files['RCjInds'].append(key(rid))
            files['RCjDets'].append(formula)
        for cid, rids in sorted(rr['concepts'].items()):
            files['ConjInds'].append(key(cid))
            files['ConjDets'].append(','.join(map(str, rids)))
        for rid, formula_rids in sorted(rr.get('conjuncts', {}).items()):
            files['CRubInds'].append(key(rid))
            files['CRubDets'].append(','.join(map(str, formula_rids)))
        for rid, required in sorted(rr.get('marks', {}).items()):
            files['RMarkInds'].append(key(rid))
            files['RMarkDets'].append(','.join(map(str, required)))
    for name in ('RNamInds', 'RNamDets', 'E_RNamDets', 'RubrIds', 'RubHosts', 'RCjInds', 'RCjDets', 'ConjInds',
                 'ConjDets', 'CRubInds', 'CRubDets', 'RMarkInds', 'RMarkDets'):
        write(os.path.join(out, name + '.lst'), files[name])


# Vocabulary kinds as the polysemy library's relation codes, both ways.
POLYSEMY_CODES = {1: (10, 30), 2: (20, 40), 5: (50, 50), 6: (50, 50)}


def thesaurus_relations(v):
    """The vocabulary's relations as thesaurus relations, both ways:
    (concept 1, concept 2, relation code)."""
    rels = set()
    for cid, _, _, _, rel in v.concepts:
        for item in rel:
            other, code = item.split('=')
            kinds = POLYSEMY_CODES.get(int(code) // 10)
            if kinds:
                rels.add((cid, int(other), kinds[0]))
                rels.add((int(other), cid, kinds[1]))
    return rels


def write_polysemy_thesaurus(v, folder):
    """RelFile.lst: an int32 count, then 11-byte records (concept 1, concept
    2: int32; relation code: int16; aspect: one byte, 0) ordered by the two
    concept ids."""
    rels = thesaurus_relations(v)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'RelFile.lst'), 'wb') as f:
        f.write(struct.pack('<i', len(rels)))
        for c1, c2, code in sorted(rels):
            f.write(struct.pack('<iihB', c1, c2, code, 0))
    return len(rels)


THESAURUS_ROOT = 0
THESAURUS_ROOT_NAME = 'ТЕЗАУРУС'


def write_thesaurus(v, entries, out, tool):
    """The search server's thesaurus over the same concepts and ids:
    OUT/thesaurus.txt (see core/tools/thes_tables.cc for its lines) and,
    through the thes_tables tool, its Paradox tables in OUT/DB. The
    relations are those of the polysemy thesaurus; the text entries are the
    vocabulary's (same ids), each with the word it was made from. A root
    concept of its own (id 0, no text entry, so the analysis never finds
    it) holds the tops of the hierarchy: the concepts with narrower
    concepts or parts and nothing above them."""
    # A concept without a name (an empty synonym of the source) has nothing
    # to show in a tree: it stays out, with its relations.
    named = {c[0] for c in v.concepts if c[1].strip()}
    rels = {r for r in thesaurus_relations(v) if r[0] in named and r[1] in named}
    up = {c1 for c1, _, code in rels if code in (10, 20)}
    tops = sorted({c1 for c1, _, code in rels if code in (30, 40)} - up)
    for top in tops:
        rels.add((THESAURUS_ROOT, top, 30))
        rels.add((top, THESAURUS_ROOT, 10))
    lines = ['# thesaurus source of make_vocs.py: C id domain abstract name, R concept1 concept2 '
             'code aspect, E id text, S concept entry',
             'C\t%d\t0\t0\t%s' % (THESAURUS_ROOT, THESAURUS_ROOT_NAME)]
    lines += ['C\t%d\t%d\t0\t%s' % (c[0], c[3], c[1]) for c in v.concepts if c[0] in named]
    lines += ['R\t%d\t%d\t%d\t' % r for r in sorted(rels)]
    lines += ['E\t%d\t%s' % (eid, upper(word)) for eid, word, _ in entries]
    lines += ['S\t%d\t%d' % (cid, eid) for eid, _, ids in entries for cid in ids if cid in named]
    source = os.path.join(out, 'thesaurus.txt')
    with open(source, 'wb') as f:
        f.write(''.join(l + '\n' for l in lines).encode('cp1251'))
    db = os.path.join(out, 'DB')
    shutil.rmtree(db, ignore_errors=True)
    subprocess.run([tool, source, db], check=True, stdout=subprocess.DEVNULL)
    return len(tops)


def copy_cp1251(src, dst):
    with open(src, encoding='utf-8') as f:
        lines = [l.rstrip('\n') for l in f]
    write(dst, lines)


def write_geo_lists(vocs, names=()):
    """The masking lists (MinusBeg.lst and the phrase lists) of
    thematic/data/geo, in the vocabulary's GEO folder. The first names join
    MinusBeg.lst: the word after a first name is a surname, not a place
    (Сергея Кирова)."""
    src = os.path.join(DATA, 'geo')
    dst = os.path.join(vocs, 'GEO')
    os.makedirs(dst, exist_ok=True)
    for name in sorted(os.listdir(src)):
        if name.endswith('.lst'):
            copy_cp1251(os.path.join(src, name), os.path.join(dst, name))
    if names:
        with open(os.path.join(src, 'MinusBeg.lst'), encoding='utf-8') as f:
            lines = [l.rstrip('\n') for l in f]
        write(os.path.join(dst, 'MinusBeg.lst'), lines + [n for n in names if cp(n)])


def write_post_rubrication(out, rubricators):
    """The class vocabulary of each rubricator (its formula rubrics by code,
    upper-cased as the rule parser reads names) and its rule file from
    thematic/data."""
    for rr in rubricators:
        n = rr['id']
        lines = ['; classes of rubricator %d: formula rubrics by code' % n]
        for rid, code, _, _ in rr['rubrics']:
            if rid in rr.get('formulas', {}) or rid in rr.get('hosts', {}):
                lines.append('!CLASS %d %s' % (rid, upper(code)))
        write(os.path.join(out, 'classes_%d.txt' % n), lines)
        copy_cp1251(os.path.join(DATA, 'postrubr_%d.txt' % n), os.path.join(out, 'postrubr_%d.txt' % n))


def write_key_word_concepts(v, out, args):
    """The concepts a key word may name (the configuration's KeyWordConc):
    those named by a noun or a noun phrase, and those named in Latin
    letters (Debian, GPG). A theme's key word is the first of its members
    so named; a verb or an adjective (сохранить, центральный) says less of
    what a text is about than the thing it is said of."""
    names = [c[1] for c in v.concepts]
    flags = lemmatise(names, args, '--nouns')
    keep = sorted({n for n, f in zip(names, flags) if f.strip() == '1' or not re.search('[А-ЯЁа-яё]', n)})
    write(os.path.join(out, KEY_WORD_CONCEPTS), keep)
    return len(keep)


KEY_WORD_CONCEPTS = 'key_word_concepts.txt'


def write_config(path, polysemy):
    lines = [
        'ConfigName=Real', 'VocsDir=vocs', 'Lang_In=R', 'MainFreqFactor=2', 'LocalFreqFactor=1',
        'StopListParam=3', 'EndOfSent=10', 'Space=32', 'TextRelBound=2', 'Rubricators=1,2',
        'BitMask=TRUE', 'Allowed Domains=0', 'CenterBitMask=TRUE', 'Center Allowed Domains=0',
        'Hierarchy_1=True', 'UpperRubrs_1=True',
        'RName_1=Источники', 'RName_2=География', 'REngName_1=Sources', 'REngName_2=Geography',
        # A folder rubric reached only by terms mentioned in passing (rank
        # below 30) says little; a country named once does say where.
        'LowLimit=0.1', 'LowLimit_1=0.3', 'LowLimit_2=0.2',
        'PostRubrFile_1=postrubr_1.txt', 'PostRubrDic_1=classes_1.txt',
        'PostRubrFile_2=postrubr_2.txt', 'PostRubrDic_2=classes_2.txt',
        'KeyWordConc=' + KEY_WORD_CONCEPTS,
    ]
    if polysemy:
        lines += ['ResPolysIni=%s' % polysemy[0], 'ResPolysDLL=%s' % polysemy[1], 'ResPolysDic=%s' % polysemy[2]]
    with open(path, 'wb') as f:
        f.write('\r\n'.join(lines + ['']).encode('cp1251'))


def sample_documents(sample, per_folder):
    docs = collections.OrderedDict()
    for folder in sorted(os.listdir(sample)):
        path = os.path.join(sample, folder)
        if not os.path.isdir(path):
            continue
        files = sorted(os.path.join(path, f) for f in os.listdir(path) if os.path.isfile(os.path.join(path, f)))
        docs[folder] = files[:per_folder] if per_folder else files
    return docs


def rubric_terms(train, found, folders, args):
    """The weights a linear classifier (LIBLINEAR, L2-regularised logistic
    regression, one folder against the rest) learns for the concepts the
    analysis counts in the training documents: each concept goes to the
    folder of its greatest weight, with that weight."""
    index = {}
    for f in folders:
        for d in train[f]:
            for c in sorted(found.get(d, ())):
                index.setdefault(c, len(index) + 1)
    with tempfile.TemporaryDirectory() as tmp:
        data, model = os.path.join(tmp, 'train'), os.path.join(tmp, 'model')
        with open(data, 'w') as out:
            for label, f in enumerate(folders, 1):
                for d in train[f]:
                    feats = sorted(index[c] for c in found.get(d, ()))
                    norm = 1 / math.sqrt(len(feats) or 1)
                    out.write('%d %s\n' % (label, ' '.join('%d:%.6f' % (k, norm) for k in feats)))
        subprocess.run([args.liblinear, '-q', '-s', '0', '-c', str(args.liblinear_c), data, model], check=True)
        with open(model) as f:
            lines = f.read().split('\n')
    header = {}
    k = 0
    while lines[k] != 'w':
        name, _, value = lines[k].partition(' ')
        header[name] = value
        k += 1
    labels = [int(x) for x in header['label'].split()]
    weights = [list(map(float, l.split())) for l in lines[k + 1:k + 1 + len(index)]]
    best = {}
    for c, i in index.items():
        w = weights[i - 1]
        j = max(range(len(labels)), key=lambda j: w[j])
        best[c] = (w[j], folders[labels[j] - 1])
    return best


GROUP_STEP = 20


def source_rubricator(config, docs, args):
    """The concepts the analysis counts in each document (their chosen
    readings), then the over-represented ones of each folder. Every other
    document is held out for the quality check."""
    files = [f for fs in docs.values() for f in fs]
    cmd = [args.tool, '--morph', args.morph, '--dicts', args.dicts, '--config', config, 'chosen'] + files
    out = subprocess.run(cmd, stdout=subprocess.PIPE, check=True).stdout.decode('utf-8')
    found = {}
    for line in out.splitlines():
        name, _, ids = line.partition('\t')
        found[name] = set(int(i) for i in ids.split(',') if i)
    # Classification puts a rubric in front of those of equal rank that
    # come before it in id order: the folders get ids by their number of
    # documents, so a tie goes to the likelier folder.
    folders = sorted(docs, key=lambda f: (len(docs[f]), f))
    rubrics, concepts, marks = [], collections.defaultdict(list), {}
    top = {}
    train = {f: [d for k, d in enumerate(docs[f]) if k % 2 == 0] for f in folders}
    best = rubric_terms(train, found, folders, args)
    groups = max(1, args.rubric_groups)
    for rid, folder in enumerate(folders, 1):
        ru, en = FOLDER_NAMES.get(folder, (folder, folder))
        rubrics.append((rid, folder, ru, en))
        scored = sorted(((w, c) for c, (w, f) in best.items() if f == folder and w >= args.min_weight),
                        reverse=True)
        top[rid] = [c for _, c in scored[:args.concepts_per_rubric]]
        # The folder's terms, dealt by weight into concept rubrics rid,
        # rid + 20, rid + 40, ...
        for k, c in enumerate(top[rid]):
            concepts[c].append(rid + GROUP_STEP * (k % groups))
    # Each folder is scored through a formula rubric (10 + rid) that carries
    # its name: with one group, its concept rubric alone; with several, one
    # formula line for each pair of them, so that a document needs terms of
    # two groups: one word a folder uses often (город, книга) is said in
    # any text, two of its terms are said in few texts but its own.
    formulas, conjuncts = {}, collections.defaultdict(list)
    concept_rubrics = list(rubrics)
    rubrics = []
    for rid, code, ru, en in concept_rubrics:
        for g in range(groups):
            rubrics.append((rid + GROUP_STEP * g, 'c:' + code + ('' if g == 0 else ':%d' % (g + 1)), ru, en))
    for rid, code, ru, en in concept_rubrics:
        rubrics.append((10 + rid, code, ru, en))
        ids = [rid + GROUP_STEP * g for g in range(groups)]
        lines = [str(ids[0])] if groups == 1 else ['%d&%d' % (a, b) for i, a in enumerate(ids) for b in ids[i + 1:]]
        formulas[10 + rid] = ','.join(lines)
        for g in ids:
            conjuncts[g].append(10 + rid)
    hosts = {}
    doc_ids = [10 + rid for rid, folder, _, _ in concept_rubrics if folder in DOC_FOLDERS]
    if doc_ids:
        hosts[100] = doc_ids
        rubrics.append((100, 'docs', 'Документация Debian', 'Debian documentation'))
    return {'id': SOURCE_RUBRICATOR, 'rubrics': rubrics, 'concepts': concepts, 'hosts': hosts,
            'formulas': formulas, 'conjuncts': conjuncts, 'marks': marks}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--out', required=True)
    ap.add_argument('--tool', required=True, help='the quorvy_vocs program')
    ap.add_argument('--morph', required=True, help='the folder of morph.so')
    ap.add_argument('--dicts', default=os.environ.get('VOSTREL_DICTS', ''))
    ap.add_argument('--az', help='the az lexicon (default VOSTREL_AZ, or az/package/dicts beside DICTS)')
    ap.add_argument('--sample', default=os.path.join(os.path.dirname(__file__), '..', '..', 'data', 'sample'))
    ap.add_argument('--mythes-limit', type=int, default=0, help='headwords read (0: all)')
    ap.add_argument('--mythes-senses', type=int, default=0, help='senses read per headword (0: all)')
    ap.add_argument('--wordnet-limit', type=int, default=4000, help='tagged noun synsets')
    ap.add_argument('--docs-per-folder', type=int, default=0, help='sample documents per folder (0: all)')
    ap.add_argument('--concepts-per-rubric', type=int, default=1000)
    ap.add_argument('--min-weight', type=float, default=0.5, help='LIBLINEAR weight floor of a rubric term')
    ap.add_argument('--liblinear-c', type=float, default=4.0, help='LIBLINEAR cost of training errors')
    ap.add_argument('--liblinear', default='liblinear-train')
    ap.add_argument('--rubric-groups', type=int, default=3,
                    help='concept rubrics per folder, two of which a document needs (1: one term suffices)')
    ap.add_argument('--thesaurus', help='the thes_tables program: write the thesaurus tables OUT/DB')
    ap.add_argument('--trivane', help='libtrivane.so: bind the polysemy library with the generated thesaurus')
    args = ap.parse_args()
    if not args.dicts:
        sys.exit('make_vocs: --dicts or VOSTREL_DICTS needed')
    if args.az is None:
        args.az = os.environ.get('VOSTREL_AZ') or os.path.join(os.path.dirname(os.path.abspath(args.dicts)),
                                                               'az', 'package', 'dicts')
    v = Vocabulary(function_words())
    first, borrowed = read_mythes(v, args.mythes_limit, args.mythes_senses)
    read_senses(v, os.path.join(DATA, 'senses.txt'))
    read_wordnet(v, args.wordnet_limit)
    lexicon = AzNames(args.az)
    geo = read_geography(v, first, PlaceNames(args.dicts, lexicon))
    own_concepts(v, borrowed)
    geo_rr = geography_rubricator(geo)
    vocs = os.path.join(args.out, 'vocs')
    tmp_rr = {'id': SOURCE_RUBRICATOR, 'rubrics': [], 'concepts': {}}
    entries = write_vocabulary(v, vocs, [tmp_rr, geo_rr], args)
    if args.thesaurus:
        write_thesaurus(v, entries, args.out, args.thesaurus)
    write_geo_lists(vocs, lexicon.first_names())
    write_key_word_concepts(v, args.out, args)
    polysemy = None
    if args.trivane:
        out = os.path.abspath(args.out)
        relations = write_polysemy_thesaurus(v, os.path.join(out, 'thes'))
        shutil.copyfile(TRIVANE_INI, os.path.join(out, 'trivane.ini'))
        polysemy = (os.path.join(out, 'trivane.ini'), os.path.abspath(args.trivane), os.path.join(out, 'thes'))
    config = os.path.join(args.out, 'quorvy.cfg')
    # The source rubricator is learned from what the analysis finds with the
    # same vocabulary and polysemy binding that will classify.
    write_config(config, polysemy)
    docs = sample_documents(args.sample, args.docs_per_folder)
    src = source_rubricator(config, docs, args)
    write_rubricators(vocs, [src, geo_rr])
    write_post_rubrication(args.out, [src, geo_rr])
    with open(os.path.join(args.out, 'split.txt'), 'w', encoding='utf-8') as f:
        for folder, files in docs.items():
            for k, d in enumerate(files):
                f.write('%s\t%s\t%s\n' % ('train' if k % 2 == 0 else 'test', folder, d))
    print('make_vocs: %d concepts, %d entries, %d source rubrics, %d geography rubrics in %s%s' % (
        len(v.concepts), len(v.entries), len(src['rubrics']), len(geo_rr['rubrics']), vocs,
        '; polysemy thesaurus of %d relations' % relations if polysemy else ''))


if __name__ == '__main__':
    main()
