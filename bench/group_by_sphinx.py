#!/usr/bin/python3
"""Sphinx GROUP BY on the documents analytics_peer_bench groups.

  group_by_sphinx.py CORPUS_JSONL WORK_DIR WORD [DOCS]

The first DOCS (100,000) documents of the peer corpus get the same day and
source numbers as in analytics_peer_bench (day = id * 7919 % 3650, source =
id * 31 % 500) as integer attributes beside the text field; Sphinx 2.2
(Debian sphinxsearch) indexes them through xmlpipe2 into WORK_DIR/sphinx,
then searchd on 127.0.0.1 answers, through SphinxQL, the group-by of every
document and of the documents holding WORD, by day and by source. Client-side
time (execute and fetch), best of three, and the SHOW META round trip as the
floor; the group and document counts are printed to compare with ours.
"""
import json, os, re, socket, subprocess, sys, time
from xml.sax.saxutils import escape

import MySQLdb

CTRL = re.compile(r'[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]')


def write_xml(corpus, out, docs):
    with open(corpus, encoding='utf-8') as f, open(out, 'w', encoding='utf-8') as g:
        g.write('<?xml version="1.0" encoding="utf-8"?>\n<sphinx:docset>\n<sphinx:schema>'
                '<sphinx:field name="text"/><sphinx:attr name="day" type="int" bits="32"/>'
                '<sphinx:attr name="src" type="int" bits="32"/></sphinx:schema>\n')
        for i, line in enumerate(f, 1):
            if i > docs:
                break
            d = json.loads(line)
            g.write('<sphinx:document id="%d"><text>%s</text><day>%d</day><src>%d</src>'
                    '</sphinx:document>\n'
                    % (i, escape(CTRL.sub(' ', d['text'])), i * 7919 % 3650, i * 31 % 500))
        g.write('</sphinx:docset>\n')


def best_of_three(cur, sql):
    best, rows = 1e30, None
    for _ in range(3):
        t0 = time.perf_counter()
        cur.execute(sql)
        rows = cur.fetchall()
        best = min(best, time.perf_counter() - t0)
    return best, rows


def main():
    corpus, work, word = sys.argv[1], sys.argv[2], sys.argv[3]
    docs = int(sys.argv[4]) if len(sys.argv) > 4 else 100000
    s = os.path.join(work, 'sphinx')
    os.makedirs(os.path.join(s, 'data'), exist_ok=True)
    xml = os.path.join(s, 'corpus.xml')
    if not os.path.exists(xml):
        write_xml(corpus, xml, docs)
    sock = socket.socket()
    sock.bind(('127.0.0.1', 0))
    port = sock.getsockname()[1]
    sock.close()
    conf = os.path.join(s, 'sphinx.conf')
    with open(conf, 'w') as f:
        f.write('''source g
{
  type            = xmlpipe2
  xmlpipe_command = cat %(xml)s
}
index g
{
  source            = g
  path              = %(s)s/data/g
  docinfo           = extern
  dict              = keywords
  morphology        = none
  min_word_len      = 1
  html_strip        = 0
  charset_table     = 0..9, A..Z->a..z, a..z, U+0410..U+042F->U+0430..U+044F, U+0430..U+044F, U+0401->U+0451, U+0451
}
indexer
{
  mem_limit = 256M
}
searchd
{
  listen          = 127.0.0.1:%(port)d:mysql41
  log             = %(s)s/searchd.log
  pid_file        = %(s)s/searchd.pid
  binlog_path     =
  workers         = threads
  preopen_indexes = 1
}
''' % {'xml': xml, 's': s, 'port': port})
    if not os.path.exists(os.path.join(s, 'data', 'g.spa')):
        t0 = time.perf_counter()
        subprocess.run(['indexer', '--config', conf, 'g'], check=True, stdout=subprocess.DEVNULL)
        print('sphinx: %d documents indexed in %.1f s' % (docs, time.perf_counter() - t0))
    daemon = subprocess.Popen(['searchd', '--config', conf, '--nodetach'],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                socket.create_connection(('127.0.0.1', port), 0.2).close()
                break
            except OSError:
                time.sleep(0.2)
        db = MySQLdb.connect(host='127.0.0.1', port=port, charset='utf8')
        cur = db.cursor()
        floor, _ = best_of_three(cur, 'SHOW META')
        print('%-40s %9.3f ms' % ('SHOW META (floor)', floor * 1e3))
        for attr, label in (('day', 'date'), ('src', 'source')):
            for name, match in (('all documents', ''), ('one word', "WHERE MATCH('%s')" % word)):
                sql = ('SELECT %s, COUNT(*) FROM g %s GROUP BY %s LIMIT 5000 '
                       'OPTION max_matches=5000, ranker=none' % (attr, match, attr))
                t, rows = best_of_three(cur, sql)
                print('%-40s %9.3f ms  groups %d (%d documents)'
                      % ('group by %s, %s' % (label, name), t * 1e3, len(rows),
                         sum(r[-1] for r in rows)))
    finally:
        daemon.terminate()
        daemon.wait()


if __name__ == '__main__':
    main()
