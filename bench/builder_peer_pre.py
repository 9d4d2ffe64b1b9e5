#!/usr/bin/python3
"""Turns the shared peer corpus into the document pipeline's output for the
index builder: pre-index texts whose word-form (SLF) lines follow the peers'
tokenisation, zipped 2,000 documents an archive (PER_ARCHIVE in the
environment), and the builder's input list.

A word is a maximal run of [0-9A-Za-zА-Яа-яЁё], lower-cased, positions from
1; a sentence ends at ".", "!" or "?" between two words. Texts are written in
Windows-1251, the pipeline's encoding.

Usage: builder_peer_pre.py CORPUS_JSONL OUT_DIR
Writes OUT_DIR/NNNNNpre.zip and OUT_DIR/list.txt ("id TAB archive/member").
"""
import json, os, re, sys, zipfile

WORD = re.compile(r'[0-9A-Za-zА-Яа-яЁё]+')
PER_ARCHIVE = int(os.environ.get("PER_ARCHIVE", "2000"))


def pre_text(text):
    shifts, index = ['<shifts>'], ['<index>']
    sent, pos, last_end = 1, 0, 0
    for m in WORD.finditer(text):
        if pos > 0 and re.search(r'[.!?]', text[last_end:m.start()]):
            sent += 1
        pos += 1
        last_end = m.end()
        shifts.append('%d\t%d' % (pos, m.start() + 1))
        index.append('\tSLF\t%s\t\t99\t%d|1|%d' % (m.group(0).lower(), pos, sent))
    return '\n'.join(shifts + ['</shifts>'] + index + ['</index>', ''])


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    lines, z, n = [], None, 0
    with open(corpus, encoding='utf-8') as f:
        for line in f:
            doc = json.loads(line)
            if n % PER_ARCHIVE == 0:
                if z:
                    z.close()
                name = os.path.join(out, '%05dpre.zip' % (n // PER_ARCHIVE))
                z = zipfile.ZipFile(name, 'w', zipfile.ZIP_DEFLATED, compresslevel=1)
            member = '%d.pre' % doc['id']
            z.writestr(member, pre_text(doc['text']).encode('cp1251', errors='replace'))
            lines.append('%d\t%s/%s' % (doc['id'], name, member))
            n += 1
    if z:
        z.close()
    with open(os.path.join(out, 'list.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    print('%d documents in %d archives' % (n, (n + PER_ARCHIVE - 1) // PER_ARCHIVE), file=sys.stderr)


if __name__ == '__main__':
    main()
