#!/usr/bin/python3
"""Turns the shared peer corpus into the inputs of the index builder's bulk
and Zud modes, with the peers' tokenisation (builder_peer_pre.py):

- OUT/lpl/NNNNN.lpl: LPL lines of 2,000 documents a file (one SLF line per
  word: empty zone, id, type, word, -1, rank 99, position|1|sentence) and
  OUT/lpl/list.txt naming them;
- OUT/zud/NNNNNzud.zip: the pipeline's Zud archives, 2,000 documents an
  archive, one entry "<id>.zud" per document with its text (XML-escaped),
  an empty header and the pre-index sections;
- OUT/txt/<id>.txt: the document texts alone, for the archiver peer.

Texts are written in Windows-1251, the pipeline's encoding.

Usage: builder_modes_pre.py CORPUS_JSONL OUT_DIR
"""
import json, os, sys, zipfile
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from builder_peer_pre import PER_ARCHIVE, WORD, pre_text  # noqa: E402
import re  # noqa: E402


def lpl_lines(doc_id, text):
    out, sent, pos, last_end = [], 1, 0, 0
    for m in WORD.finditer(text):
        if pos > 0 and re.search(r'[.!?]', text[last_end:m.start()]):
            sent += 1
        pos += 1
        last_end = m.end()
        out.append('\t%d\tSLF\t%s\t-1\t99\t%d|1|%d\n' % (doc_id, m.group(0).lower(), pos, sent))
    return ''.join(out)


def zud_text(doc_id, text):
    x = escape(text, {'"': '&quot;', "'": '&apos;'})
    return ('<?xml version="1.0" encoding="windows-1251"?>\n<doc id="%d">\n<zone>\n'
            '<text>%s</text>\n<hdr>\n\n</hdr>\n%s</zone>\n</doc>\n') % (doc_id, x, pre_text(text))


def cp(s):
    return s.encode('cp1251', errors='replace')


def main():
    corpus, out = sys.argv[1], os.path.abspath(sys.argv[2])
    for sub in ('lpl', 'zud', 'txt'):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    lpl_names, lpl, z, n = [], None, None, 0
    with open(corpus, encoding='utf-8') as f:
        for line in f:
            doc = json.loads(line)
            if n % PER_ARCHIVE == 0:
                if z:
                    z.close()
                    lpl.close()
                k = n // PER_ARCHIVE
                z = zipfile.ZipFile(os.path.join(out, 'zud', '%05dzud.zip' % k), 'w',
                                    zipfile.ZIP_DEFLATED, compresslevel=1)
                lpl_names.append(os.path.join(out, 'lpl', '%05d.lpl' % k))
                lpl = open(lpl_names[-1], 'wb')
            z.writestr('%d.zud' % doc['id'], cp(zud_text(doc['id'], doc['text'])))
            lpl.write(cp(lpl_lines(doc['id'], doc['text'])))
            with open(os.path.join(out, 'txt', '%d.txt' % doc['id']), 'wb') as t:
                t.write(cp(doc['text']))
            n += 1
    if z:
        z.close()
        lpl.close()
    with open(os.path.join(out, 'lpl', 'list.txt'), 'w') as f:
        f.write(''.join('%d\t%s\n' % (i + 1, p) for i, p in enumerate(lpl_names)))
    print('%d documents, %d LPL files and Zud archives' % (n, len(lpl_names)), file=sys.stderr)


if __name__ == '__main__':
    main()
