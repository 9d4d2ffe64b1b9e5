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
  outside         documents from outside every source (thematic/testdata/
                  outside/docs.txt: news, manuals of other programs, a few
                  texts of the sample's own kinds written anew) whose rubrics
                  of rubricator 1 all fit them (no rubric where none fits);
  key words off   the key-word slots of those documents whose key word is no
                  word of the document (a concept named after another word,
                  as РОСПИСЬ for меню);
  held-out senses the ambiguous words of thematic/testdata/outside/senses.tsv
                  (written apart from the senses, sharing no word with their
                  sense's word list) resolved to a sense a reader accepts;
  places          the sentences of thematic/testdata/outside/places.tsv whose
                  first geography rubric is the country they name, and those
                  given a country they do not name (a person's name read as
                  a place);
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

--every N keeps every N-th held-out document of the sample (a quick run; the
outside texts are always read whole); --floor exits 1 when a figure falls
below the floors of FLOORS; --compare prints, for each outside document, its
key words and top concepts beside the ten lemmas of highest TF-IDF (document
frequencies over the sample and the outside documents), for judging by hand.

The senses of thematic/testdata/senses.tsv were written together with
thematic/data/senses.txt and share its context words: their figure is a
consistency check of the hand-made senses, not a measure of quality; the
held-out senses are.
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
# Each a margin below the figure measured when it was set (in brackets),
# about two items of its set.
FLOORS = {'own rubric first': 85.0,  # 89.5 on a quarter of the held-out half
          'geography on country themes': 90.0, 'geography without a place': 0.0, 'function words': 0.0,
          'senses consistency': 80.0,  # 91.7; not held out, see above
          'cif ratio': 25.0,
          'outside fitting': 77.0,  # 81.6
          'key words off the text': 7.0,  # 4.8
          'held-out senses': 58.0,  # 63.3
          'places in their country': 80.0,  # 85.7
          'places in a false country': 0.0}
# Figures that must stay at or below their floor; the others at or above.
CEILINGS = ('geography without a place', 'function words', 'cif ratio', 'key words off the text',
            'places in a false country')
OUTSIDE = os.path.join(TESTDATA, 'outside')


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


def read_docs(path):
    """docs.txt: "=== ID | RUBRICS | STYLE" then the document's lines."""
    docs = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.startswith('#') and not docs:
                continue
            if line.startswith('=== '):
                ident, rubrics, style = [x.strip() for x in line[4:].split('|')]
                docs.append({'id': ident, 'rubrics': set(rubrics.split(',')) - {'none'}, 'style': style,
                             'text': ''})
            elif docs:
                docs[-1]['text'] += line
    for d in docs:
        d['text'] = d['text'].strip('\n') + '\n'
    return docs


def sense_words():
    """The lemma list of each hand-made sense: the words of its line and of
    its field line in thematic/data/senses.txt, upper-cased."""
    words, field = {}, []
    with open(os.path.join(make_vocs.DATA, 'senses.txt'), encoding='utf-8') as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            parts = [p.strip() for p in line.lstrip('=>').split('|')]
            own = [make_vocs.upper(w) for col in parts[2:] for w in re.split(r'[;\s]+', col) if w]
            if line[0] == '>':
                words[parts[0]] = set(field) | set(own)
            else:
                field = own
    return words


def senses(base, config, tmp, table, prefix):
    """The ambiguous words of table (lemma, senses, text) resolved to one of
    their senses: (right, total, the wrong ones)."""
    files = []
    for k, (_, _, text) in enumerate(table):
        path = os.path.join(tmp, '%s%03d.txt' % (prefix, k))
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
        if got in [x.strip() for x in sense.split(' / ')]:
            right += 1
        else:
            wrong.append('  %s: want %s, got %s: %s' % (lemma, sense, got, text))
    return right, len(table), wrong


def tfidf_lists(bags, docs, n=10):
    """The n lemmas of highest TF-IDF of each document (document frequencies
    over all bags; function words and numbers left out)."""
    stop = make_vocs.function_words()
    df = collections.Counter()
    for bag in bags.values():
        df.update(set(bag))
    out = {}
    for d in docs:
        bag = bags.get(d, collections.Counter())
        score = {l: (1 + math.log(c)) * math.log(len(bags) / df[l]) for l, c in bag.items()
                 if l not in stop and not l.isdigit() and len(l) > 2}
        out[d] = sorted(score, key=lambda l: (-score[l], l))[:n]
    return out


def bags_of(base, files):
    bags = {}
    for line in run(base + ['--bags'] + files).splitlines():
        doc, _, lemmas = line.partition('\t')
        bags[doc] = collections.Counter(lemmas.split())
    return bags


def write_texts(tmp, prefix, texts):
    files = []
    for k, text in enumerate(texts):
        path = os.path.join(tmp, '%s%03d.txt' % (prefix, k))
        with open(path, 'wb') as f:
            f.write(text.replace('\n', '\r\n').encode('cp1251'))
        files.append(path)
    return files


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--vocs', required=True)
    ap.add_argument('--tool', required=True)
    ap.add_argument('--morph', required=True)
    ap.add_argument('--dicts', default=os.environ.get('VOSTREL_DICTS', ''))
    ap.add_argument('--every', type=int, default=1)
    ap.add_argument('--floor', action='store_true')
    ap.add_argument('--verbose', action='store_true')
    ap.add_argument('--compare', action='store_true')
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

    outside = read_docs(os.path.join(OUTSIDE, 'docs.txt'))
    places_table = read_tsv(os.path.join(OUTSIDE, 'places.tsv'))
    held_senses = read_tsv(os.path.join(OUTSIDE, 'senses.tsv'))
    with tempfile.TemporaryDirectory() as tmp:
        geo_texts = []
        for k, (code, text) in enumerate(read_tsv(os.path.join(TESTDATA, 'geo_texts.tsv'))):
            path = os.path.join(tmp, 'geo%02d.txt' % k)
            with open(path, 'wb') as f:
                f.write(text.encode('cp1251'))
            geo_texts.append((code, path))
        outside_files = write_texts(tmp, 'outside', [d['text'] for d in outside])
        place_files = write_texts(tmp, 'place', [t for _, t in places_table])
        rows = analyse(base, config, [d for _, d in test] + [p for _, p in geo_texts])
        out_rows = analyse(base, config, outside_files + place_files)
        sense_right, sense_total, sense_wrong = senses(base, config, tmp,
                                                       read_tsv(os.path.join(TESTDATA, 'senses.tsv')), 'sense')
        held_right, held_total, held_wrong = senses(base, config, tmp, held_senses, 'held')
        out_bags = bags_of(base, outside_files)
        if args.compare:
            all_bags = bags_of(base, [d for _, _, d in split])
            all_bags.update(out_bags)
            tfidf = tfidf_lists(all_bags, outside_files)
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

    # Documents from outside: every rubric they get fits them.
    fitting, misfits = 0, []
    for d, path in zip(outside, outside_files):
        got = out_rows[path]['rubrics'].get(1, [])
        if set(got) <= d['rubrics']:
            fitting += 1
        else:
            misfits.append('  %s: %s (fits: %s)' % (d['id'], ','.join(got), ','.join(sorted(d['rubrics'])) or 'none'))
    figures['outside fitting'] = 100.0 * fitting / len(outside)
    print('outside documents: %d of %d get no rubric or only fitting ones (%.1f%%); %d get no rubric' % (
        fitting, len(outside), figures['outside fitting'],
        sum(1 for p in outside_files if not out_rows[p]['rubrics'].get(1))))

    # Key words of the outside documents that are no word of the document.
    slots, off = 0, []
    for d, path in zip(outside, outside_files):
        lemmas = set(out_bags.get(path, {}))
        for k in out_rows[path]['keywords']:
            slots += 1
            if not any(w in lemmas for w in re.split(r'[\s-]+', k) if w):
                off.append('  %s: %s' % (d['id'], k))
    figures['key words off the text'] = 100.0 * len(off) / max(slots, 1)
    print('key words: %d of %d key-word slots of the outside documents are no word of their document (%.1f%%)' % (
        len(off), slots, figures['key words off the text']))

    # Places of the world.
    right_place, false_place, place_wrong = 0, 0, []
    for (code, text), path in zip(places_table, place_files):
        got = out_rows[path]['rubrics'].get(2, [])
        if (code == '-' and not got) or got[:1] == [code]:
            right_place += 1
        else:
            place_wrong.append('  want %s, got %s: %s' % (code, ','.join(got) or '-', text))
        if any(g != code for g in got):
            false_place += 1
    figures['places in their country'] = 100.0 * right_place / len(places_table)
    figures['places in a false country'] = 100.0 * false_place / len(places_table)
    print('places: %d of %d sentences placed in their country (%.1f%%), %d given a country they do not name' % (
        right_place, len(places_table), figures['places in their country'], false_place))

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
    for d, r in list(rows.items()) + list(out_rows.items()):
        words = r['keywords'] + [t[0] for t in r['top']]
        found = [w for w in words if make_vocs.is_function(w, stop)]
        if found:
            bad.append('  %s: %s' % (d, ', '.join(found)))
    figures['function words'] = 100.0 * len(bad) / (len(rows) + len(out_rows))
    print('key words: %d of %d documents have a function word among their key words and top ten concepts' % (
        len(bad), len(rows) + len(out_rows)))

    # Senses.
    figures['senses consistency'] = 100.0 * sense_right / sense_total
    figures['held-out senses'] = 100.0 * held_right / held_total
    print('senses (consistency check: the sentences share the senses\' word lists): %d of %d (%.1f%%)' % (
        sense_right, sense_total, figures['senses consistency']))
    print('held-out senses: %d of %d ambiguous words in context resolved to a sense a reader accepts (%.1f%%)' % (
        held_right, held_total, figures['held-out senses']))
    lists = sense_words()
    for lemma, sense, text in held_senses:
        shared = [w for s in sense.split(' / ') for w in lists.get(s.strip(), ())
                  if re.search(r'(?<![А-ЯЁ])%s' % re.escape(w[:max(4, len(w) - 2)]), make_vocs.upper(text))
                  and not w.startswith(lemma[:max(3, len(lemma) - 1)])]
        if shared:
            print('held-out sense sentence shares %s with its sense\'s words: %s' % (', '.join(shared), text))
            figures['held-out senses'] = 0.0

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
        print('consistency senses wrong:\n' + '\n'.join(sense_wrong))
        print('held-out senses wrong:\n' + '\n'.join(held_wrong))
        print('outside documents with a rubric that does not fit:\n' + '\n'.join(misfits))
        print('key words off the text:\n' + '\n'.join(off))
        print('places wrong:\n' + '\n'.join(place_wrong))
        for f, d in test:
            got = rows[d]['rubrics'].get(1, [])
            if got[:1] != [f]:
                print('  %s: %s; top %s' % (d, got, [t[0] for t in rows[d]['top'][:5]]))
    if args.compare:
        for d, path in zip(outside, outside_files):
            r = out_rows[path]
            print('%s\n  ours:   %s | %s\n  tf-idf: %s' % (d['id'], ', '.join(r['keywords']),
                                                     ', '.join(t[0] for t in r['top'][:10]),
                                                     ', '.join(tfidf[path])))
    if args.floor:
        for k in FLOORS:
            print('floor %-28s %7.2f %s %7.2f' % (k, figures[k], '<=' if k in CEILINGS else '>=', FLOORS[k]))
        low = [k for k, v in figures.items() if (v > FLOORS[k] if k in CEILINGS else v < FLOORS[k])]
        if low:
            print('below the floor: %s' % ', '.join(low))
            sys.exit(1)


if __name__ == '__main__':
    main()
