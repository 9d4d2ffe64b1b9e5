#!/usr/bin/python3
"""The road a user runs, with every language library on: part of the bundled
sample packed into archives, analysed by Tolvask (morphology, lemma lists,
thematic analysis with polysemy, fact extraction, shingles, text style),
indexed by Pembrik_cns with the road's builder settings and served by a real
VostrelCns2 on 127.0.0.1 (scripts/road_collection.sh, the settings of
scripts/lib.sh). Every feature type the libraries give has values in the
index; searches by a concept, a rubric, a person, an organisation and a
place find the documents that hold them; the facts of a query name real
persons, organisations and places; the informer shows concepts by default;
the graph of a saved query has vertices and edges (read back by networkx);
the header fields the page sorts and groups by hold the style and the
shingles value of every document, and the cluster report groups the
documents by the clusters of the offline cluster tools. And a road whose library cannot open its
data stops Tolvask with a message and a failure exit, one library at a time.

Exits 77 (skipped) without the dictionaries of VOSTREL_DICTS or the az
lexicon beside them (VOSTREL_AZ).

  road_libraries_test.py BUILD_DIR [TEST...]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..'))
SKIP = 77
FOLDERS = ['debian-faq', 'developers-reference', 'fortunes', 'maint-guide', 'manpages']
PER_FOLDER = 6
BUILD = DICTS = None
SRV = None


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def sample_copy(to):
    """PER_FOLDER documents of each folder; their ids in path order, from 1."""
    files = []
    for folder in FOLDERS:
        src = os.path.join(ROOT, 'data', 'sample', folder)
        os.makedirs(os.path.join(to, folder))
        for name in sorted(os.listdir(src))[:PER_FOLDER]:
            shutil.copy(os.path.join(src, name), os.path.join(to, folder, name))
            files.append(os.path.join(to, folder, name))
    return sorted(files)


class Server:
    """VostrelCns2 in the folder road_collection.sh made, on a free port."""

    def __init__(self, folder):
        self.dir = folder
        shutil.copy(os.path.join(BUILD, 'server', 'VostrelCns2'), folder)
        os.makedirs(os.path.join(folder, 'sq'), exist_ok=True)
        subprocess.check_call([os.path.join(ROOT, 'scripts', 'server_data.sh'),
                               os.path.join(folder, 'BROMMEL'), BUILD], stdout=subprocess.DEVNULL)
        self.port = free_port()
        with open(os.path.join(folder, 'road_server.ini')) as f:
            road = f.read()
        with open(os.path.join(folder, 'Vostrel.ini'), 'w') as f:
            f.write('Port=%d\nIndexFolder=%s/idx\nSaveQueryPath=%s/sq\nOneUserThreadCount=2\n'
                    % (self.port, folder, folder) + road)
        self.log = open(os.path.join(folder, 'server.log'), 'wb')
        self.proc = subprocess.Popen([os.path.join(folder, 'VostrelCns2')], cwd=folder,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.base = 'http://127.0.0.1:%d/' % self.port
        for _ in range(600):
            if self.proc.poll() is None and self.get('?testzorv=1', fail=False) == 'OK':
                return
            time.sleep(0.1)
        self.stop()
        raise RuntimeError('the server did not start:\n' + self.log_text())

    def get(self, path, fail=True, **params):
        url = self.base + path + ('?' + urllib.parse.urlencode(params) if params else '')
        try:
            with urllib.request.urlopen(url, timeout=120) as r:
                return r.read().decode('utf-8')
        except OSError:
            if fail:
                raise
            return None

    def search(self, reqtext, **more):
        d = json.loads(self.get('', reqtext=reqtext, show='json', doccnt='1000', **more))
        return d, [int(r['id']) for r in d['rows']]

    def log_text(self):
        with open(os.path.join(self.dir, 'server.log'), 'rb') as f:
            return f.read().decode('utf-8', 'replace')[-4000:]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


def texts_of(road):
    """Per document id, the pre-index lines of its text as (type, name)."""
    import zipfile
    out = {}
    ids = {}
    with open(os.path.join(road, 'list.txt')) as f:
        for line in f:
            doc, member = line.rstrip('\n').split('\t')
            ids[member] = int(doc)
    for member, doc in ids.items():
        archive, name = member.rsplit('/', 1)
        with zipfile.ZipFile(archive) as z:
            text = z.read(name).decode('cp1251')
        out[doc] = {tuple(line.split('\t')[1:3]) for line in text.splitlines()
                    if line.startswith('\t')}
    return out


class RoadTest(unittest.TestCase):
    """The served index of the road and the page's services over it."""

    @classmethod
    def setUpClass(cls):
        cls.lines = texts_of(os.path.join(SRV.dir, 'road'))
        # The types by their internal names, as the index describes them
        # (the page's type list shows their display names).
        cls.types = {}
        with open(os.path.join(SRV.dir, 'idx', 'IDX_1', 'idx_descr.txt'), 'rb') as f:
            for line in f.read().decode('cp1251').splitlines():
                if line.startswith('FEAT_TYPE='):
                    fields = line[len('FEAT_TYPE='):].split(',')
                    cls.types[fields[1]] = int(fields[0])
        info = json.loads(SRV.get('get_feattype_info'))
        cls.counts = {t['feattypeid']: t['doc_feat_count'] for t in info[0]['feattypes']}

    def docs_with(self, kind, name):
        return {d for d, lines in self.lines.items() if (kind, name) in lines}

    def test_every_feature_type_of_the_libraries_has_values(self):
        for name in ('TERM', 'THEME_MAIN', 'THEME_LOCAL', 'TERMTREE', 'TERMTREELOW', 'TEXTENTRY',
                     'KEYWORD', 'RUBR', 'RUBRCONJ', 'RUBR_SOURCE*RUBR', 'FIO*NDX', 'ORG*NDX',
                     'REG*NDX', 'SOURCE*HDR', 'DOC_DATE*HDR', 'QSTB_STYLE*HDR',
                     'QSTB_SHINGLES_VALUE*HDR', 'CLUSTER*HDR'):
            with self.subTest(type=name):
                self.assertIn(name, self.types)
                self.assertGreater(self.counts.get(self.types[name], 0), 0)

    def test_a_search_by_each_kind_of_feature_finds_the_documents_holding_it(self):
        # The most frequent value of each kind in the pre-index texts: the
        # documents found by it are exactly those that hold it.
        for kind, query_type in (('TERM', 'TERM'), ('RUBR', 'RUBR'), ('FIO', 'FIO*NDX'),
                                 ('ORG', 'ORG*NDX'), ('REG', 'REG*NDX')):
            with self.subTest(kind=kind):
                freq = {}
                for lines in self.lines.values():
                    for k, name in lines:
                        if k == kind:
                            freq[name] = freq.get(name, 0) + 1
                self.assertTrue(freq, 'no %s lines in the pre-index texts' % kind)
                name = max(sorted(freq), key=freq.get)
                d, ids = SRV.search('/%s="%s"' % (query_type, name.replace('"', '')))
                self.assertEqual(self.docs_with(kind, name), set(ids), name)

    def test_the_facts_of_a_query_are_real_persons_organisations_and_places(self):
        found = {}
        for t in ('FIO*NDX', 'ORG*NDX', 'REG*NDX'):
            xml = SRV.get('get_feat_sum_info', reqtext='debian', feat_type=t, show='xml')
            found[t] = [(i.get('name'), int(i.get('req_freq'))) for i in ET.fromstring(xml)]
            self.assertTrue(found[t], t)
            self.assertTrue(all(n > 0 for _, n in found[t]), found[t])
        # Organisations a reader of these pages knows by name.
        orgs = {n for n, _ in found['ORG*NDX']}
        self.assertTrue(orgs & {'FREE SOFTWARE FOUNDATION', 'IEEE', 'SOFTWARE IN THE PUBLIC INTEREST',
                                'INTEL', 'IBM'}, orgs)
        # Every person is a name of capitalised words, as the text wrote it.
        for name, _ in found['FIO*NDX']:
            self.assertRegex(name, r'^[A-ZА-ЯЁ]', name)

    def test_the_informer_shows_concepts_by_default(self):
        d = json.loads(SRV.get('', reqtext='пакет', show='json', doccnt='3', informer='100',
                               show_name='1'))
        rows = d['informer']['rows']
        self.assertGreater(len(rows), 5)
        html = SRV.get('', reqtext='пакет', show='html', doccnt='3', informer='100')
        m = re.search(r'<div id="informer" cnt="(\d+)">', html)
        self.assertTrue(m and int(m.group(1)) > 5, html[:300])
        # The selected type of the informer is the concepts' type.
        self.assertIn('<option selected value="%d"' % self.types['TERM'], html)

    def test_the_graph_of_a_saved_query_has_vertices_and_edges(self):
        import networkx
        d, _ = SRV.search('debian', save_query='1')
        gexf = SRV.get('get_graph', use_query=d['query_id'], ft_chk_1='1', ft_name_1='FIO*NDX',
                       ft_max_cnt_1='20', ft_chk_2='1', ft_name_2='ORG*NDX', ft_max_cnt_2='20',
                       v_doc_limit='1', e_doc_limit='1')
        path = os.path.join(SRV.dir, 'graph.gexf')
        with open(path, 'w', encoding='utf-8') as f:
            f.write(gexf)
        g = networkx.read_gexf(path)
        self.assertGreater(g.number_of_nodes(), 2)
        self.assertGreater(g.number_of_edges(), 0)

    def test_the_cluster_report_groups_by_the_cluster_tools_clusters(self):
        # Every document has the cluster Ostrane gave it; the report files
        # the clusters of the documents found under their rubric.
        self.assertEqual(len(self.lines), self.counts.get(self.types['CLUSTER*HDR'], 0))
        html = SRV.get('', reqtext='debian', clust_report='1', show='html', only_table_rows='1',
                       clust_report_doc_ft=str(self.types['CLUSTER*HDR']),
                       clust_report_cls_data='Debian=debian', clust_report_doc_min_rank='-1')
        clusters = re.findall(r'кластер N <a href="#" class="rtd-clust-id" ft="[^"]+">(\d+)'
                              r'</a> <span class="rtd-clust-id-find">\(всего документов в кластере '
                              r'&mdash; (\d+), по запросу &mdash; (\d+)\)', html)
        self.assertTrue(clusters, html[:2000])
        _, found = SRV.search('debian')
        self.assertLessEqual(sum(int(n) for _, _, n in clusters), len(found))
        for _, size, n in clusters:
            self.assertLessEqual(int(n), int(size))

    def test_style_and_shingles_of_every_document_sort_and_group(self):
        # Every document has its style, and the FAQ pages are the FAQ.
        _, faq = SRV.search('/QSTB_STYLE*HDR="вопросы-ответы"')
        _, fortunes = SRV.search('/QSTB_STYLE*HDR="афоризм"')
        _, manual = SRV.search('/QSTB_STYLE*HDR="руководство"')
        self.assertEqual(len(self.lines), len(faq) + len(fortunes) + len(manual))
        # The style is a statistical label: at least half of the FAQ's pages
        # read as questions and answers (the model's own floor is measured
        # by the style library's tests).
        faq_pages = set(range(1, PER_FOLDER + 1))
        self.assertGreaterEqual(len(faq_pages & set(faq)) * 2, PER_FOLDER, faq)
        # The shingles value is 0 or 1 for every document; the pages of the
        # protected set (the FAQ's pages) are protected.
        _, one = SRV.search('/QSTB_SHINGLES_VALUE*HDR="1"')
        _, zero = SRV.search('/QSTB_SHINGLES_VALUE*HDR="0"')
        self.assertEqual(len(self.lines), len(one) + len(zero))
        self.assertTrue(faq_pages <= set(one), one)
        # The search page offers to sort by them.
        html = SRV.get('', reqtext='пакет', show='html', doccnt='1')
        for name in ('QSTB_STYLE', 'QSTB_SHINGLES_VALUE'):
            self.assertIn('<option value="%d">по ' % self.types[name + '*HDR'], html)


class MissingDataTest(unittest.TestCase):
    """A library the settings switch on whose data folder is gone stops
    Tolvask before any archive: a message and a failure exit."""

    def test_each_library_without_its_data_stops_the_pipeline(self):
        road = os.path.join(SRV.dir, 'road')
        with open(os.path.join(road, 'Tolvask.ini')) as f:
            settings = f.read()
        # The keys that name one library's data (the converter has none of
        # its own: its library), and what the stop says.
        cases = [(('MorphVocsPath',), 'словарей морфологии'),
                 (('QuorvyDicPath', 'QuorvyConfFileName'), 'словарей тематического анализа'),
                 (('QAV_DicPath',), 'Error open QAV vocs'),
                 (('ShinglesVocsPath',), 'словарей анализа шинглов'),
                 (('StelvinVocsPath',), 'словарей анализа стиля текста'),
                 (('LurmexDLLPath',), 'DLL не найдена')]
        for keys, message in cases:
            with self.subTest(keys=keys):
                work = tempfile.mkdtemp(prefix='road-missing-', dir=SRV.dir)
                for name in os.listdir(road):
                    if name in ('Tolvask', 'lib', 'dicts', 'thematic_vocs', 'qav_vocab',
                                'shingle_sets'):
                        src = os.path.join(road, name)
                        dst = os.path.join(work, name)
                        if os.path.islink(src):
                            os.symlink(os.readlink(src), dst)
                        elif os.path.isdir(src):
                            shutil.copytree(src, dst, symlinks=True)
                        else:
                            shutil.copy(src, dst)
                os.makedirs(os.path.join(work, 'in'))
                shutil.copy(os.path.join(road, 'in', '000htm.zip'), os.path.join(work, 'in'))
                text = settings
                for key in keys:
                    text = re.sub(r'(?m)^%s=.*$' % key, '%s=no/such/folder' % key, text)
                with open(os.path.join(work, 'Tolvask.ini'), 'w') as f:
                    f.write(text)
                r = subprocess.run([os.path.join(work, 'Tolvask'), os.path.join(work, 'in')],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
                out = r.stdout.decode('cp1251', 'replace')
                self.assertNotEqual(0, r.returncode, out[-2000:])
                self.assertIn(message, out)
                self.assertNotIn('Begin processing', out)
                self.assertEqual(['000htm.zip'], os.listdir(os.path.join(work, 'in')))
                shutil.rmtree(work)


def main():
    global BUILD, DICTS, SRV
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    BUILD = os.path.abspath(sys.argv[1])
    DICTS = os.environ.get('VOSTREL_DICTS', '')
    if not DICTS or not os.path.exists(os.path.join(DICTS, 'morph.cfg')):
        print('skipped: VOSTREL_DICTS does not name built dictionaries')
        return SKIP
    az = os.environ.get('VOSTREL_AZ') or os.path.join(os.path.dirname(DICTS), 'az', 'package',
                                                      'dicts')
    if not os.path.isdir(az):
        print('skipped: no az lexicon in %s (VOSTREL_AZ)' % az)
        return SKIP
    os.environ['VOSTREL_AZ'] = az
    work = tempfile.mkdtemp(prefix='vostrel-road-')
    try:
        sample_copy(os.path.join(work, 'road', 'sample'))
        subprocess.check_call([os.path.join(ROOT, 'scripts', 'road_collection.sh'), BUILD,
                               os.path.abspath(DICTS), os.path.join(work, 'road', 'sample'),
                               work, '4'])
        SRV = Server(work)
        try:
            result = unittest.main(argv=[sys.argv[0], '-v'] + sys.argv[2:], exit=False).result
        finally:
            if SRV.proc.poll() is not None:
                print(SRV.log_text())
            SRV.stop()
        return 0 if result.wasSuccessful() else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
