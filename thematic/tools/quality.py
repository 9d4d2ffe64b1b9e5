#!/usr/bin/env python3
"""Classification quality on the held-out half of data/sample/.

The generated vocabulary (make_vocs.py) learned its "source" rubricator
from every other document of each folder and wrote the split to
OUT/split.txt. For each held-out document this prints whether its own
folder's rubric ranks first in rubricator 1 (and whether it is the best of
the folder rubrics, the pair and hosting rubrics aside), beside a LIBLINEAR
classifier on lemma counts trained on the same half (the peer).

  quality.py --vocs OUT --tool quorvy_vocs --morph MORPH_DIR [--dicts DIR]
"""

import argparse
import collections
import math
import os
import subprocess
import tempfile


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, check=True).stdout.decode('utf-8')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--vocs', required=True)
    ap.add_argument('--tool', required=True)
    ap.add_argument('--morph', required=True)
    ap.add_argument('--dicts', default=os.environ.get('VOSTREL_DICTS', ''))
    args = ap.parse_args()
    base = [args.tool, '--morph', args.morph, '--dicts', args.dicts]
    split = [l.rstrip('\n').split('\t') for l in open(os.path.join(args.vocs, 'split.txt'), encoding='utf-8')]
    train = [(f, d) for part, f, d in split if part == 'train']
    test = [(f, d) for part, f, d in split if part == 'test']
    folders = sorted({f for f, _ in train})

    # The library.
    out = run(base + ['--config', os.path.join(args.vocs, 'quorvy.cfg'), 'classify', '1'] + [d for _, d in test])
    ranked = {}
    for line in out.splitlines():
        doc, _, rubrics = line.partition('\t')
        ranked[doc] = [r.rpartition(':')[0] for r in rubrics.split(',') if r]
    first = sum(1 for f, d in test if ranked.get(d) and ranked[d][0] == f)
    own = sum(1 for f, d in test if [r for r in ranked.get(d, []) if r in folders][:1] == [f])

    # The peer: LIBLINEAR on lemma counts (log-scaled, unit length).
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
    peer = sum(1 for (fo, _), p in zip(test, predicted) if folders.index(fo) + 1 == p)

    n = len(test)
    print('held-out documents: %d (trained on %d), folders: %s' % (n, len(train), ', '.join(folders)))
    print('libquorvy, own folder rubric first:              %5.1f%%' % (100.0 * first / n))
    print('libquorvy, own folder first among folder rubrics: %5.1f%%' % (100.0 * own / n))
    print('LIBLINEAR on lemma counts (peer):                %5.1f%%' % (100.0 * peer / n))


if __name__ == '__main__':
    main()
