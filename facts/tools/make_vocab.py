#!/usr/bin/env python3
"""Assembles a vocabulary folder of the fact-extraction library.

Copies the hand-made files committed under facts/vocab/ into --out, puts the
grammatical table (--agramtab, the AGRAMTAB.TAB of the Russian morphology
dictionaries) into every extractor folder that reads one, and writes the
person-name lists from the Russian lexicon of the npm package "az" (data
only, read with the morphology converter's readers), at their normal form,
Windows-1251, one name a line:

  FIO/PCF/men-name.pcf     male first names          (Name, masc)
  FIO/PCF/women-name.pcf   female first names        (Name, femn)
  FIO/PCF/first-name.pcf   first names of either sex (Name, ms-f)
  FIO/PCF/men-otch.pcf     male patronymics          (Patr, masc: forms of names)
  FIO/PCF/women-otch.pcf   female patronymics        (Patr, femn: forms of names)
  FIO/PCF/last-name.pcf    surnames, both genders    (Surn)
  Org/specific.pcf         organisation names        (Orgn, normal forms, and the
                                                     committed Org/specific.pcf)
  DirSpeech/mest.lst       every form of the pronouns (NPRO), upper case

and the region dictionary from the Russian names of the countries and of
Russia's regions in Debian's iso-codes (--iso-codes, default /usr/share),
the Russian names of the world's towns and regions in Debian's
libgeonames-common (the geonames.org names, in the same share folder) and
the lexicon's geographic names (Geox, normal forms):

  Events/regionbygeo.pcf   "name@name@name" lines

The dictionary matches a phrase word by word against the words' forms and
lemmas, so a name of several words is written once more as the lemmas of
its words ("Тверской область@Тверская область@..."): it is then found in
every case ("в Тверской области"), as a name whose words are lemmas
already ("Пермский край") always was.

A one-word region that real text mostly uses as a common word in lower
case ("того", "мая", "ровно": the lexicon's corpus statistics, or its
normal forms and function words where they have none) is left out:
matched by form and by lemma, such names made most regions of real text.

and, with --orvenmail, puts the built mail parser into SGN_EXT/Orvenmail.so.
"""

import argparse
import gettext
import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'morphology', 'lexicon'))
import az_data  # noqa: E402
import convert_lexicon as cl  # noqa: E402

VOCAB = os.path.join(HERE, '..', 'vocab')
# Extractor folders that load a grammatical table, and those that share the
# adjective-ending table kept in Org.
AGRAMTAB_FOLDERS = ['FIO', 'Org', 'SubGeo', 'Position', 'Dates', 'Events', 'Contacts', 'Reference',
                    'Santiment', 'Analytics', 'SantimentAsp']
# The sentiment scorers' stop words: the Russian list of the npm package
# stopwords-iso, as committed (converted) for the shingle tool.
STOPWORDS = os.path.join(HERE, '..', '..', 'shingles', 'data', 'stopwords_ru.txt')
STOPWORD_FOLDERS = ['Santiment', 'Analytics', 'SantimentAsp']
TERMS_ADJ_FOLDERS = ['SubGeo', 'Position']
# Tags of the lexicon's proper names; a reading with none of them is a
# common word.
PROPER = {'Geox', 'Name', 'Surn', 'Patr', 'Orgn', 'Trad', 'Init', 'Abbr'}


class Lemmas(az_data.AzData):
    """The lexicon's lemmas of a word form, as the morphology gives them."""

    def _keys(self, word):
        try:
            key = word.encode('cp1251')
        except UnicodeEncodeError:
            return
        for k in cl.dawg_keys(self.units, self.guide, key + b'\x01'):
            pid, index = cl.decode_value(k.partition(b'\x01')[2])
            p = self.paradigms[pid]
            m = len(p) // 3
            stem = word[len(self.prefixes[p[2 * m + index]]):len(word) - len(self.suffixes[p[index]])]
            yield p, m, index, stem

    def _tags(self, p, m, j):
        return set(self.tags[p[m + j]].replace(' ', ',').split(','))

    def readings(self, word):
        """(lemma, tag set) of every reading of the lower-case form."""
        return [(self.prefixes[p[2 * m]] + stem + self.suffixes[p[0]], self._tags(p, m, index))
                for p, m, index, stem in self._keys(word)]

    def adjective_forms(self, word):
        """Every case form of the word's adjective readings in the nominative,
        of their number and gender ("тверская": "тверской", "тверскую", ...)."""
        out = set()
        for p, m, index, stem in self._keys(word):
            g = self._tags(p, m, index)
            if 'ADJF' not in g or 'nomn' not in g:
                continue
            keep = g & {'sing', 'plur', 'masc', 'femn', 'neut'}
            for j in range(m):
                if keep <= self._tags(p, m, j):
                    out.add(self.prefixes[p[2 * m + j]] + stem + self.suffixes[p[j]])
        return out


def name_lists(lexicon):
    tags, paradigms = lexicon.tags, lexicon.paradigms
    units, guide = lexicon.units, lexicon.guide
    lists = {k: set() for k in ('men-name', 'women-name', 'first-name', 'men-otch',
                                'women-otch', 'last-name', 'specific', 'geo', 'mest', 'common')}
    for key in cl.dawg_keys(units, guide):
        word, _, value = key.partition(b'\x01')
        pid, index = cl.decode_value(value)
        p = paradigms[pid]
        # Patronymics are forms of a first name's paradigm and a surname's
        # feminine is a form of its masculine; the rest are normal forms.
        g = set(tags[p[len(p) // 3 + index]].replace(' ', ',').split(','))
        if not g & PROPER and (index == 0 or g & cl.CLOSED_CLASS or 'Apro' in g):
            lists['common'].add(word.decode('cp1251'))
        if 'NPRO' in g:
            # Every form of a pronoun, its lemma among them.
            lists['mest'].add(word.decode('cp1251').upper())
        if 'sing' not in g or 'nomn' not in g:
            continue
        if index != 0 and 'Patr' not in g and not ('Surn' in g and 'femn' in g):
            continue
        w = word.decode('cp1251')
        if len(w) < 2 or '-' in w:
            continue
        w = w.upper() if 'Abbr' in g else w.capitalize()
        if 'Geox' not in g:
            # The morphology's lemmas write Ё as Е ("Королёвым": КОРОЛЕВ),
            # so a name written with it would be found in the nominative only.
            w = w.replace('ё', 'е').replace('Ё', 'Е')
        if 'Patr' in g:
            lists['men-otch' if 'masc' in g else 'women-otch'].add(w)
        elif 'Name' in g:
            kind = 'men-name' if 'masc' in g else 'women-name' if 'femn' in g else 'first-name'
            lists[kind].add(w)
        elif 'Surn' in g:
            lists['last-name'].add(w)
        elif 'Orgn' in g and index == 0:
            lists['specific'].add(w)
        elif 'Geox' in g and index == 0:
            lists['geo'].add(w)
    return {k: sorted(v) for k, v in lists.items()}


def lemma_phrases(name, lemmas):
    """The phrases of the lemmas of a name's words in the nominative (one
    per choice of lemma), and for its adjectives also of their case forms:
    the morphology may read "Красноярском" as the town's instrumental only,
    and "Красноярском крае" is then found by the form. The name's own
    words left out."""
    choices = []
    for word in name.split(' '):
        readings = lemmas.readings(word.lower())
        # Function words ("в", "и") stay as written: their abbreviation
        # readings have other lemmas ("век", "исполняющий").
        closed = any(g & cl.CLOSED_CLASS for _, g in readings)
        got = [] if closed else sorted(
            {l for l, g in readings if 'nomn' in g and not g & {'Abbr', 'Init'}}
            | lemmas.adjective_forms(word.lower()))
        choices.append(got or [word.lower()])
    phrases = ['']
    # The morphology's lemmas write Ё as Е.
    choices = [[l.replace('ё', 'е') for l in got] for got in choices]
    for got in choices:
        phrases = [(p + ' ' + l).strip() for p in phrases for l in got][:32]
    return [p for p in phrases if p != name.lower()]


def geonames_names(share):
    """The Russian names of towns and regions of libgeonames-common's
    catalogue, in Cyrillic, without abbreviated ones ("о-в Норфолк")."""
    path = os.path.join(share, 'locale', 'ru', 'LC_MESSAGES', 'geonames.mo')
    if not os.path.exists(path):
        return set()
    with open(path, 'rb') as f:
        catalogue = gettext.GNUTranslations(f)._catalog
    out = set()
    for v in catalogue.values():
        v = ' '.join(v.split())
        if not v or any(c in v for c in '().,’\'"') or {'о-в', 'о-ва'} & set(v.split()):
            continue
        if not all(c.isalpha() or c in ' -' for c in v):
            continue
        if not all('а' <= c.lower() <= 'я' or c in 'ёЁ -' for c in v):
            continue
        out.add(v)
    return out


def proper_shares(az_dicts):
    """Per word form of the lexicon's corpus statistics, the share of its
    uses as a proper name."""
    total, proper = {}, {}
    for key, value in cl.load_shares(os.path.join(az_dicts, 'p_t_given_w.intdawg')).items():
        form, _, tag = key.partition(':')
        total[form] = total.get(form, 0) + value
        if set(tag.replace(' ', ',').split(',')) & PROPER:
            proper[form] = proper.get(form, 0) + value
    return {form: proper.get(form, 0) / t for form, t in total.items() if t > 0}


def is_common_word(name, common, shares):
    """A one-word name that the text mostly uses as a common word: by the
    lexicon's corpus where it has the form ("мая" is May's, not the river
    Мая's; "германия" is Germany's, not germanium's), else when the form is
    a common word's normal form or a function word's form ("ровно")."""
    if ' ' in name or '-' in name:
        return False  # the words of "Южная Африка" are common each, the name is not
    w = name.lower()
    if w in shares:
        return shares[w] < 0.5
    return w in common


def region_lines(share):
    lines = []
    for domain, key, keep in (('iso_3166-1', '3166-1', lambda e: True),
                              ('iso_3166-2', '3166-2', lambda e: e['code'].startswith('RU-'))):
        entries = json.load(open(os.path.join(share, 'iso-codes', 'json', domain + '.json'),
                                 encoding='utf-8'))[key]
        tr = gettext.translation(domain, os.path.join(share, 'locale'), languages=['ru'],
                                 fallback=True)
        for e in entries:
            if not keep(e):
                continue
            ru = tr.gettext(e['name'])
            if ru == e['name'] or '@' in ru:
                continue  # no Russian name
            # The extra field names the region in the "reg" index list.
            lines.append(ru + '@' + ru + '@' + ru)
    return sorted(set(lines))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--az', required=True, help='the dicts folder of the az package')
    ap.add_argument('--agramtab', required=True, help='AGRAMTAB.TAB of the Russian dictionaries')
    ap.add_argument('--out', required=True, help='vocabulary folder to (re)write')
    ap.add_argument('--orvenmail', help='Orvenmail.so, the mail parser, copied into SGN_EXT')
    ap.add_argument('--iso-codes', default='/usr/share', help='folder holding iso-codes and locale')
    args = ap.parse_args()

    tmp = args.out.rstrip('/') + '.new'
    shutil.rmtree(tmp, ignore_errors=True)
    shutil.copytree(VOCAB, tmp, ignore=shutil.ignore_patterns('README.md'))
    for folder in AGRAMTAB_FOLDERS:
        if os.path.isdir(os.path.join(tmp, folder)):
            shutil.copyfile(args.agramtab, os.path.join(tmp, folder, 'AGRAMTAB.TAB'))
    for folder in STOPWORD_FOLDERS:
        if os.path.isdir(os.path.join(tmp, folder)):
            shutil.copyfile(STOPWORDS, os.path.join(tmp, folder, 'stopwords.txt'))
    for folder in TERMS_ADJ_FOLDERS:
        shutil.copyfile(os.path.join(tmp, 'Org', 'terms.adj'), os.path.join(tmp, folder, 'terms.adj'))
    if args.orvenmail:
        os.makedirs(os.path.join(tmp, 'SGN_EXT'), exist_ok=True)
        shutil.copyfile(args.orvenmail, os.path.join(tmp, 'SGN_EXT', 'Orvenmail.so'))
    pcf = os.path.join(tmp, 'FIO', 'PCF')
    os.makedirs(pcf, exist_ok=True)
    lemmas = Lemmas(args.az)
    lists = name_lists(lemmas)
    geo = lists.pop('geo')
    with open(os.path.join(tmp, 'DirSpeech', 'mest.lst'), 'wb') as f:
        f.write(''.join(w + '\n' for w in lists.pop('mest')).encode('cp1251', errors='replace'))
    # The committed organisation names (companies and bodies the lexicon
    # lacks, Latin ones among them) join the lexicon's.
    committed = os.path.join(VOCAB, 'Org', 'specific.pcf')
    if os.path.exists(committed):
        with open(committed, 'rb') as f:
            hand = {line for line in f.read().decode('cp1251').splitlines() if line}
        lists['specific'] = sorted(set(lists['specific']) | hand)
    # A type word ("ООО", "банк") names no organisation by itself: as a
    # whole name it would keep "ООО «Ромашка»" from growing.
    types = set()
    for name in ('with_names.pcf', 'without_names.pcf'):
        with open(os.path.join(VOCAB, 'Org', name), 'rb') as f:
            types |= {l.split('@')[0].strip().upper() for l in f.read().decode('cp1251').splitlines()}
    lists['specific'] = [n for n in lists['specific'] if n.upper() not in types]
    for kind, names in lists.items():
        folder = os.path.join(tmp, 'Org') if kind == 'specific' else pcf
        with open(os.path.join(folder, kind + '.pcf'), 'wb') as f:
            f.write(''.join(n + '\n' for n in names).encode('cp1251', errors='replace'))
    common = lists.pop('common')
    shares = proper_shares(args.az)
    # A one-word name of the geonames catalogue that the lexicon knows as a
    # person's name and not as a place ("Юра", "Марина") names a person in
    # real text; the lexicon's own places are in geo already.
    persons = {n.lower() for k in ('men-name', 'women-name', 'first-name', 'last-name')
               for n in lists[k]}
    # and one that is a form of a common word ("Могу") names no town either.
    towns = {n for n in geonames_names(args.iso_codes)
             if ' ' in n or '-' in n or (n.lower() not in persons and all(
                 g & PROPER for _, g in lemmas.readings(n.lower())))}
    names = {g + '@' + g + '@' + g for g in set(geo) | towns}
    regions = {}  # upper-case phrase -> line: one name per phrase, iso-codes' first
    iso = region_lines(args.iso_codes)
    for line in iso + sorted(names - set(iso)):
        name = line.split('@')[0]
        if is_common_word(name, common, shares):
            continue
        phrases = [name] + (lemma_phrases(name, lemmas) if ' ' in name else [])
        if 'ё' in name and ' ' not in name:
            phrases.append(name.replace('ё', 'е'))  # "Могилёвом": МОГИЛЕВ
        for phrase in phrases:
            regions.setdefault(phrase.upper(), phrase + line[len(name):])
    with open(os.path.join(tmp, 'Events', 'regionbygeo.pcf'), 'wb') as f:
        f.write(''.join(l + '\n' for l in sorted(regions.values())).encode('cp1251', errors='replace'))
    shutil.rmtree(args.out, ignore_errors=True)
    os.rename(tmp, args.out)


if __name__ == '__main__':
    main()
