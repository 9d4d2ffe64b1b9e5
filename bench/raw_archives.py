#!/usr/bin/python3
"""Writes the shared peer corpus as the pipeline's raw input: every document
as a small HTML page in Windows-1251 (its first six words the title), PER
pages an archive ("NNNNNhtm.zip"), each member named after the document's
id. The folder is written once: a "done" file marks it complete, and a
folder without one is written again from nothing.

Usage: raw_archives.py CORPUS_JSONL OUT_DIR PER
"""
import html
import json
import os
import shutil
import sys
import zipfile


def main():
    corpus, out, per = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if os.path.exists(os.path.join(out, 'done')):
        return
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    z, n = None, 0
    for line in open(corpus, encoding='utf-8'):
        doc = json.loads(line)
        if n % per == 0:
            if z:
                z.close()
            z = zipfile.ZipFile(os.path.join(out, '%05dhtm.zip' % (n // per)), 'w',
                                zipfile.ZIP_DEFLATED)
        title = ' '.join(doc['text'].split()[:6])
        page = '<html><head><title>%s</title></head><body><p>%s</p></body></html>' % (
            html.escape(title), html.escape(doc['text']))
        z.writestr('%d.htm' % doc['id'], page.encode('cp1251', errors='replace'))
        n += 1
    if z:
        z.close()
    open(os.path.join(out, 'done'), 'w').close()


if __name__ == '__main__':
    main()
