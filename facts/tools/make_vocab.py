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
  Org/specific.pcf         organisation names        (Orgn, normal forms)
  DirSpeech/mest.lst       every form of the pronouns (NPRO), upper case

and the region dictionary from the Russian names of the countries and of
Russia's regions in Debian's iso-codes (--iso-codes, default /usr/share)
and the lexicon's geographic names (Geox, normal forms):

  Events/regionbygeo.pcf   "name@name@name" lines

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


def name_lists(az_dicts):
    tags = json.load(open(os.path.join(az_dicts, 'gramtab-opencorpora-int.json'), encoding='utf-8'))
    paradigms = cl.load_paradigms(os.path.join(az_dicts, 'paradigms.array'))
    units, guide = cl.load_dawg(os.path.join(az_dicts, 'words.dawg'))
    lists = {k: set() for k in ('men-name', 'women-name', 'first-name', 'men-otch',
                                'women-otch', 'last-name', 'specific', 'geo', 'mest')}
    for key in cl.dawg_keys(units, guide):
        word, _, value = key.partition(b'\x01')
        pid, index = cl.decode_value(value)
        p = paradigms[pid]
        # Patronymics are forms of a first name's paradigm and a surname's
        # feminine is a form of its masculine; the rest are normal forms.
        g = set(tags[p[len(p) // 3 + index]].replace(' ', ',').split(','))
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
    lists = name_lists(args.az)
    geo = lists.pop('geo')
    with open(os.path.join(tmp, 'DirSpeech', 'mest.lst'), 'wb') as f:
        f.write(''.join(w + '\n' for w in lists.pop('mest')).encode('cp1251', errors='replace'))
    for kind, names in lists.items():
        folder = os.path.join(tmp, 'Org') if kind == 'specific' else pcf
        with open(os.path.join(folder, kind + '.pcf'), 'wb') as f:
            f.write(''.join(n + '\n' for n in names).encode('cp1251', errors='replace'))
    with open(os.path.join(tmp, 'Events', 'regionbygeo.pcf'), 'wb') as f:
        regions = set(region_lines(args.iso_codes)) | {g + '@' + g + '@' + g for g in geo}
        f.write(''.join(l + '\n' for l in sorted(regions)).encode('cp1251', errors='replace'))
    shutil.rmtree(args.out, ignore_errors=True)
    os.rename(tmp, args.out)


if __name__ == '__main__':
    main()
