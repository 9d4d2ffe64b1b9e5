#!/usr/bin/env python3
"""What the generated thematic vocabulary (make_vocs.py) gives a reader,
measured on documents it was not built from.

make_vocs.py learned its "source" rubricator from every other document of
each folder of data/sample/ and wrote the split to OUT/split.txt. This
script analyses the held-out half, the hand-written country texts of
thematic/testdata/geo_texts.tsv and the hand-checked ambiguous words of
thematic/testdata/senses.tsv, and prints:

  classification  the held-out documents whose own folder's rubric ranks
                  first in rubricator 1, beside a LIBLINEAR classifier on
                  lemma counts trained on the same half (the peer);
  geography       the documents whose top theme is a country that get a
                  geography rubric, and the documents that name no place
                  (no capitalised form of the Russian name of a country or
                  Russian region, no English country name in any case)
                  that get one all the same;
  key words       the documents with a function word (the stop list of
                  make_vocs.py) among their key words or ten concepts of
                  highest rank;
  senses          the ambiguous words resolved to the sense a reader takes;
  CIF size        the result XML's bytes against the text's. The format
                  writes every lemma entry with every candidate concept of
                  it (a LemEntry, TextEntry and closing lines of about 160
                  bytes, about 70 bytes per concept), then every concept of
                  the text and every concept tree: on the sample a lemma
                  entry stands for about 35 bytes of text, so a vocabulary
                  that knows most content words gives about 20 times the
                  text, most of it the lemma entries (57%), the concept
                  trees (18%) and the terms (17%).

  quality.py --vocs OUT --tool quorvy_vocs --morph MORPH_DIR [--dicts DIR]
             [--every N] [--floor]

--every N keeps every N-th held-out document (a quick run); --floor exits 1
when a figure falls below the floors of FLOORS.
"""

import argparse
import collections
import gettext
import json
import math
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_vocs  # noqa: E402

TESTDATA = os.path.join(HERE, '..', 'testdata')
GEO_DOMAIN = 2
# The floors a quick run in CI holds (percent; CIF as a ratio).
# The CIF bound guards against growth: the format itself needs about 20
# times the text (see "CIF size" above).
FLOORS = {'own rubric first': 80.0, 'geography on country themes': 90.0, 'geography without a place': 0.0,
          'function words': 0.0, 'senses': 80.0, 'cif ratio': 25.0}


def run(cmd, stdin=None):
    return subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, check=True).stdout.decode('utf-8')


def read_tsv(path):
    with open(path, encoding='utf-8') as f:
        return [l.rstrip('\n').split('\t') for l in f if l.strip() and not l.startswith('#')]


def place_pattern():
    """Capitalised forms of the Russian names of countries and of Russia's
    regions: the first five letters of each name's longest word."""
    stems = set()
    for domain, key, mo in (('3166-1', 'name', 'iso_3166-1.mo'), ('3166-2', 'name', 'iso_3166-2.mo')):
        data = json.load(open(os.path.join(make_vocs.ISO, 'iso_%s.json' % domain), encoding='utf-8'))[domain]
        t = gettext.GNUTranslations(open(os.path.join(make_vocs.ISO_MO, mo), 'rb'))
        for item in data:
            if domain == '3166-2' and not item['code'].startswith('RU-'):
                continue
            ru = t.gettext(item[key])
            if ru == item[key]:
                continue
            word = max(re.findall(r'[А-ЯЁ][а-яё]+', ru) or [''], key=len)
            if len(word) >= 4:
                stems.add(word[:5])
    for aliases in make_vocs.ALIASES.values():
        stems.update(a[:5] for a in aliases)
    english = {c['name'] for c in json.load(open(os.path.join(make_vocs.ISO, 'iso_3166-1.json'),
                                                  encoding='utf-8'))['3166-1']}
    return re.compile(r'(?<![А-Яа-яЁё])(%s)|\b(?i:%s)\b' % ('|'.join(sorted(map(re.escape, stems))),
                                                            '|'.join(sorted(map(re.escape, english)))))


def analyse(base, config, files):
    rows = {}
    for line in run(base + ['--config', config, 'analyse'] + files).splitlines():
        f = line.split('\t')
        row = {'text': int(f[1]), 'cif': int(f[2]) if len(f) > 2 else 0, 'keywords': [], 'top': [],
               'heads': [], 'rubrics': {}}
        if len(f) > 3:
            row['keywords'] = [k for k in f[3].split('|') if k]
            split = lambda s: [x.rsplit(':', 2) for x in s.split('|') if x]
            row['top'], row['heads'] = split(f[4]), split(f[5])
            for r in f[6:]:
                rid, _, ranked = r.partition(':')
                row['rubrics'][int(rid)] = [x.rpartition(':')[0] for x in ranked.split(',') if x]
        rows[f[0]] = row
    return rows


def liblinear(base, train, test, folders):
    bags = {}
    for line in run(base + ['--bags'] + [d for _, d in train + test]).splitlines():
        doc, _, lemmas = line.partition('\t')
        bags[doc] = collections.Counter(lemmas.split())
    index = {}
    for _, d in train:
        for lemma in bags.get(d, ()):
            index.setdefault(lemma, len(index) + 1)

    def row(label, d):
        feats = {index[l]: 1 + math.log(c) for l, c in bags.get(d, {}).items() if l in index}
        norm = math.sqrt(sum(v * v for v in feats.values())) or 1
        return '%d %s\n' % (label, ' '.join('%d:%.6f' % (k, v / norm) for k, v in sorted(feats.items())))

    with tempfile.TemporaryDirectory() as tmp:
        tr, te, model, pred = (os.path.join(tmp, n) for n in ('train', 'test', 'model', 'pred'))
        with open(tr, 'w') as f:
            f.writelines(row(folders.index(fo) + 1, d) for fo, d in train)
        with open(te, 'w') as f:
            f.writelines(row(folders.index(fo) + 1, d) for fo, d in test)
        subprocess.run(['liblinear-train', '-q', '-s', '1', tr, model], check=True)
        subprocess.run(['liblinear-predict', te, model, pred], stdout=subprocess.DEVNULL, check=True)
        predicted = [int(l) for l in open(pred)]
    return sum(1 for (fo, _), p in zip(test, predicted) if folders.index(fo) + 1 == p)


def senses(base, config, tmp):
    table = read_tsv(os.path.join(TESTDATA, 'senses.tsv'))
    files = []
    for k, (_, _, text) in enumerate(table):
        path = os.path.join(tmp, 'sense%03d.txt' % k)
        with open(path, 'wb') as f:
            f.write(text.encode('cp1251'))
        files.append(path)
    chosen, current = {}, None
    for line in run(base + ['--config', config, 'doc'] + files).splitlines():
        if line.startswith('== '):
            current = line[3:]
            chosen[current] = []
        elif current:
            chosen[current].append(line)
    right, wrong = 0, []
    for path, (lemma, sense, text) in zip(files, table):
        got = '-'
        for line in chosen.get(path, []):
            # The entry that covers the word: its own, or a phrase holding it
            # ("диалоговое окно").
            names = re.findall(r'\[([^\]]*)\]', line)
            if not any((' %s ' % lemma) in (' %s ' % n) for n in names):
                continue
            got = '(none)'
            for seg in re.split(r'\] entry -?\d+:', line)[1:]:
                for part in seg.split(';'):
                    part = part.strip()
                    if part.endswith('*'):
                        got = part.split(' ', 1)[1][:-1]
            break
        if got == sense:
            right += 1
        else:
            wrong.append('  %s: want %s, got %s: %s' % (lemma, sense, got, text))
    return right, len(table), wrong


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--vocs', required=True)
    ap.add_argument('--tool', required=True)
    ap.add_argument('--morph', required=True)
    ap.add_argument('--dicts', default=os.environ.get('VOSTREL_DICTS', ''))
    ap.add_argument('--every', type=int, default=1)
    ap.add_argument('--floor', action='store_true')
    ap.add_argument('--verbose', action='store_true')
    args = ap.parse_args()
    base = [args.tool, '--morph', args.morph, '--dicts', args.dicts]
    config = os.path.join(args.vocs, 'quorvy.cfg')
    if not os.path.isfile(os.path.join(args.vocs, 'split.txt')) or not args.dicts:
        print('no generated vocabulary in %s or no dictionaries (VOSTREL_DICTS); skipped' % args.vocs)
        sys.exit(77)
    split = [l.rstrip('\n').split('\t') for l in open(os.path.join(args.vocs, 'split.txt'), encoding='utf-8')]
    train = [(f, d) for part, f, d in split if part == 'train']
    test = [(f, d) for part, f, d in split if part == 'test'][::args.every]
    folders = sorted({f for f, _ in train})
    stop = make_vocs.function_words()
    figures = {}

    with tempfile.TemporaryDirectory() as tmp:
        geo_texts = []
        for k, (code, text) in enumerate(read_tsv(os.path.join(TESTDATA, 'geo_texts.tsv'))):
            path = os.path.join(tmp, 'geo%02d.txt' % k)
            with open(path, 'wb') as f:
                f.write(text.encode('cp1251'))
            geo_texts.append((code, path))
        rows = analyse(base, config, [d for _, d in test] + [p for _, p in geo_texts])
        sense_right, sense_total, sense_wrong = senses(base, config, tmp)
        texts = {}
        for d in rows:
            with open(d, 'rb') as f:
                texts[d] = f.read().decode('cp1251', errors='replace')

    # Classification.
    n = len(test)
    first = sum(1 for f, d in test if rows[d]['rubrics'].get(1, [])[:1] == [f])
    peer = liblinear(base, train[::args.every], test, folders)
    figures['own rubric first'] = 100.0 * first / n
    print('held-out documents: %d (trained on %d), folders: %s' % (n, len(train), ', '.join(folders)))
    print('classification: own folder rubric first %5.1f%%; LIBLINEAR on lemma counts (peer) %5.1f%%' % (
        100.0 * first / n, 100.0 * peer / n))

    # Geography.
    places = place_pattern()
    country_top = [d for d, r in rows.items() if r['heads'] and int(r['heads'][0][1]) == GEO_DOMAIN]
    with_geo = [d for d in country_top if rows[d]['rubrics'].get(2)]
    no_place = []
    for d in rows:
        if not places.search(texts[d]):
            no_place.append(d)
    false_geo = [d for d in no_place if rows[d]['rubrics'].get(2)]
    right_country = sum(1 for code, p in geo_texts if rows[p]['rubrics'].get(2, [])[:1] == [code])
    figures['geography on country themes'] = 100.0 * len(with_geo) / max(len(country_top), 1)
    figures['geography without a place'] = 100.0 * len(false_geo) / max(len(no_place), 1)
    print('geography: %d of %d documents whose top theme is a country get a geography rubric (%.1f%%); '
          '%d of %d documents naming no place get one; the written country first in %d of %d country texts' % (
              len(with_geo), len(country_top), figures['geography on country themes'], len(false_geo),
              len(no_place), right_country, len(geo_texts)))

    # Key words.
    bad = []
    for d, r in rows.items():
        words = r['keywords'] + [t[0] for t in r['top']]
        found = [w for w in words if make_vocs.is_function(w, stop)]
        if found:
            bad.append('  %s: %s' % (d, ', '.join(found)))
    figures['function words'] = 100.0 * len(bad) / len(rows)
    print('key words: %d of %d documents have a function word among their key words and top ten concepts' % (
        len(bad), len(rows)))

    # Senses.
    figures['senses'] = 100.0 * sense_right / sense_total
    print('senses: %d of %d ambiguous words in context resolved right (%.1f%%)' % (
        sense_right, sense_total, figures['senses']))

    # CIF size.
    text = sum(r['text'] for r in rows.values())
    cif = sum(r['cif'] for r in rows.values())
    figures['cif ratio'] = cif / text
    print('CIF: %d bytes for %d bytes of text (%.2f times)' % (cif, text, cif / text))

    if args.verbose:
        for d in false_geo:
            print('  geography without a place: %s %s' % (d, rows[d]['rubrics'].get(2)))
        for d in set(country_top) - set(with_geo):
            print('  no geography rubric: %s %s' % (d, rows[d]['heads'][:1]))
        print('\n'.join(bad[:20]))
        print('\n'.join(sense_wrong))
        for f, d in test:
            got = rows[d]['rubrics'].get(1, [])
            if got[:1] != [f]:
                print('  %s: %s; top %s' % (d, got, [t[0] for t in rows[d]['top'][:5]]))
    if args.floor:
        low = [k for k, v in figures.items()
               if (v > FLOORS[k] if k in ('geography without a place', 'function words', 'cif ratio')
                   else v < FLOORS[k])]
        if low:
            print('below the floor: %s' % ', '.join(low))
            sys.exit(1)


if __name__ == '__main__':
    main()
