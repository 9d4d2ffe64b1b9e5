#!/usr/bin/env python3
"""What the text-style model gives a reader on documents it was not trained
on: the documents of thematic/testdata/outside/docs.txt (news, manuals of
other programs, packaging how-tos, questions about Debian, jokes, written by
hand and read by no generator), each read twice: as the plain text it is
and as an HTML page made from it (a head with a title, a style block and a
script, headings, paragraphs, command lines in pre, links, a list, the
quotes and dashes as character references). Prints:

  same style      the documents whose style is the same in both forms;
  right style     the documents whose style is the one a reader gives it
                  (news has no label of the model and is left out), as
                  plain text and as a page.

  style_quality.py --pelgor PELGOR_TOOL --stelvin STELVIN_TOOL --vocs DIR
                   [--dicts DIR] [--floor] [--verbose]

--floor exits 1 when a figure falls below the floors of FLOORS.
"""

import argparse
import html
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DOCS = os.path.join(HERE, '..', '..', 'thematic', 'testdata', 'outside', 'docs.txt')
# Label of each style of docs.txt: the line "name n" of labels.txt names
# the model's answer for label n - 1, in this order.
STYLES = ['fortune', 'manual', 'faq']
# Each a margin below the figure measured when it was set (in brackets),
# about two documents.
FLOORS = {'same style': 91.0,  # 95.9 of 49
          'right style as text': 79.0,  # 86.2 of 29
          'right style as page': 79.0}  # 86.2 of 29


def read_docs(path):
    docs = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.startswith('=== '):
                ident, _, style = [x.strip() for x in line[4:].split('|')]
                docs.append({'id': ident, 'style': style, 'text': ''})
            elif docs:
                docs[-1]['text'] += line
    for d in docs:
        d['text'] = d['text'].strip('\n') + '\n'
    return docs


def page(text):
    """The document as an HTML page of the usual kind."""
    paras = [p.strip('\n') for p in text.split('\n\n') if p.strip()]
    title = paras[0] if len(paras) > 1 else 'Документ'
    body = []
    for k, p in enumerate(paras):
        e = html.escape(p, quote=False).replace('«', '&laquo;').replace('»', '&raquo;').replace('—', '&mdash;')
        if k == 0 and len(paras) > 1:
            body.append('<h1 class="title">%s</h1>' % e)
        elif re.match(r'^[a-z][\w.-]* ', p) and '\n' not in p and not re.search('[а-яё]', p):
            body.append('<pre class="screen"><code>%s</code></pre>' % e)
        elif p.rstrip().endswith('?') and '\n' not in p:
            body.append('<h2 class="question"><a name="q%d"></a>%s</h2>' % (k, e))
        else:
            e = re.sub(r'(&laquo;)([^&]+)(&raquo;)', r'\1<span class="guimenu">\2</span>\3', e)
            body.append('<p>%s</p>' % e.replace('\n', '<br>\n'))
    return ('<!DOCTYPE html>\n<html lang="ru">\n<head>\n<meta http-equiv="Content-Type" '
            'content="text/html; charset=windows-1251">\n<title>%s</title>\n'
            '<style type="text/css">body { font-family: sans-serif; margin: 2em; } '
            'pre.screen { background: #eee; padding: 0.5em; }</style>\n'
            '<script type="text/javascript">var page = { section: 1, next: "next.html" };</script>\n'
            '</head>\n<body>\n<div class="section">\n%s\n</div>\n<ul class="nav">\n'
            '<li><a href="prev.html">&larr;</a></li>\n<li><a href="next.html">&rarr;</a></li>\n</ul>\n'
            '</body>\n</html>\n' % (html.escape(title), '\n'.join(body)))


def styles(stelvin, vocs, folder):
    """The style Stelvin gives each document of the folder."""
    work = os.path.dirname(folder)
    link = os.path.join(work, 'data')
    if not os.path.exists(link):
        os.symlink(os.path.abspath(vocs), link)
    out = subprocess.run([os.path.abspath(stelvin), os.path.join(folder, '*[!m]')], cwd=work, stderr=subprocess.PIPE,
                         stdout=subprocess.DEVNULL).stderr.decode('cp1251', errors='replace')
    got, current = {}, None
    for line in out.splitlines():
        if line.startswith(folder):
            current = os.path.basename(line)
        m = re.match(r'QSTB_STYLE\s*=\s*(.*)', line)
        if m and current:
            got[current] = m.group(1).strip()
    return got, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--pelgor', required=True)
    ap.add_argument('--stelvin', required=True)
    ap.add_argument('--vocs', required=True)
    ap.add_argument('--dicts', default=os.environ.get('VOSTREL_DICTS', ''))
    ap.add_argument('--floor', action='store_true')
    ap.add_argument('--verbose', action='store_true')
    args = ap.parse_args()
    if not args.dicts or not os.path.isfile(os.path.join(args.dicts, 'morph.cfg')):
        print('no dictionaries (VOSTREL_DICTS); skipped')
        sys.exit(77)
    labels = {}
    with open(os.path.join(args.vocs, 'labels.txt'), 'rb') as f:
        for line in f.read().decode('cp1251').splitlines():
            name, _, n = line.strip().rpartition(' ')
            if name:
                labels[int(n)] = name
    want = {s: labels.get(k + 1, s) for k, s in enumerate(STYLES)}
    docs = read_docs(DOCS)
    with tempfile.TemporaryDirectory() as tmp:
        folder = os.path.join(tmp, 'docs')
        os.makedirs(folder)
        for d in docs:
            with open(os.path.join(folder, d['id'] + '.txt'), 'wb') as f:
                f.write(d['text'].replace('\n', '\r\n').encode('cp1251'))
            with open(os.path.join(folder, d['id'] + '-page.html'), 'wb') as f:
                f.write(page(d['text']).encode('cp1251'))
        subprocess.run([args.pelgor, '-v', args.dicts, '-c', os.path.join(args.dicts, 'morph.cfg'),
                        os.path.join(folder, '*')], stdout=subprocess.DEVNULL, check=True)
        got, log = styles(args.stelvin, args.vocs, folder)
    unknown = [l for l in log.splitlines() if l.startswith('unknown type')]
    same, right_text, right_page, labelled, rows = 0, 0, 0, 0, []
    for d in docs:
        t, p = got.get(d['id'] + '.txt', '?'), got.get(d['id'] + '-page.html', '?')
        same += t == p
        if d['style'] in want:
            labelled += 1
            right_text += t == want[d['style']]
            right_page += p == want[d['style']]
        rows.append('  %-8s %-8s text %-20s page %s' % (d['id'], d['style'], t, p))
    figures = {'same style': 100.0 * same / len(docs), 'right style as text': 100.0 * right_text / labelled,
               'right style as page': 100.0 * right_page / labelled}
    print('style: %d of %d documents get the same style as plain text and as a page (%.1f%%)' % (
        same, len(docs), figures['same style']))
    print('style: the style a reader gives, of %d labelled documents: %d as plain text (%.1f%%), '
          '%d as a page (%.1f%%)' % (labelled, right_text, figures['right style as text'], right_page,
                                      figures['right style as page']))
    print('style: %d "unknown type" messages' % len(unknown))
    if args.verbose:
        print('\n'.join(rows))
    if args.floor:
        for k in FLOORS:
            print('floor %-22s %7.2f >= %7.2f' % (k, figures[k], FLOORS[k]))
        low = [k for k in FLOORS if figures[k] < FLOORS[k]]
        if low:
            print('below the floor: %s' % ', '.join(low))
            sys.exit(1)


if __name__ == '__main__':
    main()
