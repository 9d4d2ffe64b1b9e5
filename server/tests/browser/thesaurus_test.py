#!/usr/bin/python3
"""The thesaurus on a real server: VostrelCns2 on 127.0.0.1 over the
browser tests' collection made on the road (make_collection.sh: Tolvask
with every library, the thematic analysis included, and Pembrik_cns), with
the thesaurus tables the road's data made from the thematic vocabulary in
its data folder "DB" (scripts/server_data.sh).

Over HTTP: the classifier's root level holds the tops of the hierarchy and
unfolds level by level (/get_tree_level, JSON and XML); a concept's
documents are the index's concept terms; a report grouped by a concept
labels its fragments with the names of the concepts whose words they hold;
the graph form's concept rows give nodes; the builder's manual thesaurus
items put a concept on a document; the snapshot is written again when the
tables are newer; a damaged table is reported while the server answers on.
In headless Chromium: the classifier of the report form opens, unfolds and
chooses a concept, and the report shows the concepts. Screenshots go to
VOSTREL_BROWSER_SHOTS (browser-shots in the working folder).

Exits 77 (skipped) without the dictionaries (VOSTREL_DICTS) or without a
thesaurus in the road's data; the browser tests skip without chromium.

  thesaurus_test.py VOSTREL_PROGRAM TOLVASK THES_TABLES [TEST...]
"""
import html.parser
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
import zipfile

import browser_test

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..', '..'))
SKIP = 77
SHOTS = os.environ.get('VOSTREL_BROWSER_SHOTS', os.path.join(os.getcwd(), 'browser-shots'))
TABLES = ('Concepts.DB', 'Relats.DB', 'TextEntr.DB', 'synonyms.DB')
# The manual items the builder puts on one document of the collection: a
# country no text of the sample names.
MANUAL_DOC = 'fortunes_2001.03-001'
MANUAL_CONCEPT = 'ИСЛАНДИЯ'
MANUAL_SETTINGS = 'HDRManualTermName=ManualTerm\nHDRManualTreeName=ManualTree'

ARGS = {}


def read_thesaurus(path):
    """The thesaurus source: concepts by id, their names' ids, relations and
    the words of each concept."""
    concepts, ids, rels, entries, words = {}, {}, [], {}, {}
    for line in open(path, 'rb').read().decode('cp1251').split('\n'):
        f = line.split('\t')
        if f[0] == 'C':
            concepts[int(f[1])] = f[4]
            ids.setdefault(f[4], int(f[1]))
        elif f[0] == 'R':
            rels.append((int(f[1]), int(f[2]), int(f[3])))
        elif f[0] == 'E':
            entries[int(f[1])] = f[2]
        elif f[0] == 'S':
            words.setdefault(int(f[1]), []).append(int(f[2]))
    words = {c: [entries[e] for e in es] for c, es in words.items()}
    return concepts, ids, rels, words


class Server(browser_test.Server):
    """The road's server over the collection; prepare(db) changes its
    thesaurus folder before it starts."""

    def __init__(self, collection, prepare=None):
        super().__init__(ARGS['program'], collection,
                         lambda folder: prepare(os.path.join(folder, 'BROMMEL', 'DB'))
                         if prepare else None)
        self.db = os.path.join(self.dir, 'BROMMEL', 'DB')

    def alive(self):
        try:
            return urllib.request.urlopen(self.base + '?testzorv=1', timeout=5).read() == b'OK'
        except OSError:
            return False

    def get(self, path='', **params):
        url = self.base + path + ('?' + urllib.parse.urlencode(params) if params else '')
        try:
            with urllib.request.urlopen(url, timeout=120) as r:
                return r.read().decode('utf-8')
        except urllib.error.HTTPError as e:
            return e.read().decode('utf-8', 'replace')

    def level(self, concept):
        return json.loads(self.get('get_tree_level', term_id=concept, show='json'))['rows']


def install_thesaurus(db):
    for t in TABLES:
        shutil.copy(os.path.join(ARGS['vocs'], 'DB', t), os.path.join(db, t))


def below(concept):
    """The concept and every concept under it (narrower concepts and parts)."""
    down = {}
    for c1, c2, code in THES['rels']:
        if code in (30, 40):
            down.setdefault(c1, []).append(c2)
    seen, todo = {concept}, [concept]
    while todo:
        for c in down.get(todo.pop(), []):
            if c not in seen:
                seen.add(c)
                todo.append(c)
    return seen


def around(concept):
    """The concepts a tree term of the concept stands for in a document: the
    concept, those under it, and those one relation away from them (the
    thematic analysis counts a concept's associations in its tree)."""
    inner = below(concept)
    return inner | {c2 for c1, c2, _ in THES['rels'] if c1 in inner}


def stems(concepts):
    """The starts of the words of the concepts' text entries: enough of a
    word to recognise its forms in a fragment."""
    out = set()
    for c in concepts:
        for e in THES['words'].get(c, []):
            for w in re.findall(r'[А-ЯЁA-Z]+', e):
                out.add(w.lower()[:max(3, min(len(w) - 2, 6))])
    return out


class ReportGroups(html.parser.HTMLParser):
    """The group headings of a report page with the texts of the fragments
    under each."""

    def __init__(self):
        super().__init__()
        self.groups, self.stack, self.what = [], [], None

    def handle_starttag(self, tag, attrs):
        cls = dict(attrs).get('class') or ''
        self.stack.append(cls)
        if 'rep-item-zgl ' in cls + ' ' and 'rep-item-zgl-' in cls:
            self.groups.append([''])
            self.what = 'head'
        elif cls.startswith('fr-txt ') and self.groups:
            self.groups[-1].append('')
            self.what = 'text'

    def handle_endtag(self, tag):
        cls = self.stack.pop() if self.stack else ''
        if ('rep-item-zgl-' in cls and self.what == 'head') or cls.startswith('fr-txt '):
            self.what = None

    def handle_data(self, data):
        if self.what == 'head':
            self.groups[-1][0] += data
        elif self.what == 'text':
            self.groups[-1][-1] += data


class HttpTest(unittest.TestCase):
    """The thesaurus over HTTP, as the page and other programs ask for it."""

    def test_root_level_holds_the_tops_and_unfolds_level_by_level(self):
        top = SRV.level(0)
        names = {r['name']: r for r in top}
        self.assertIn('ВЫЧИСЛИТЕЛЬНАЯ ТЕХНИКА', names)
        self.assertIn('РОССИЙСКАЯ ФЕДЕРАЦИЯ', names)
        self.assertTrue(all(r['rel'] == '30' for r in top), top[:3])
        # Down the hand-made hierarchy: domain, field, sense.
        field = {r['name']: r for r in SRV.level(names['ВЫЧИСЛИТЕЛЬНАЯ ТЕХНИКА']['id'])}
        self.assertIn('ФАЙЛ', field)
        below_file = {r['name']: r['rel'] for r in SRV.level(field['ФАЙЛ']['id'])}
        self.assertEqual('30', below_file.get('ПАПКА (КАТАЛОГ ФАЙЛОВ)'), below_file)
        self.assertEqual('10', below_file.get('ВЫЧИСЛИТЕЛЬНАЯ ТЕХНИКА'), below_file)
        # Russia's regions are its parts.
        parts = [r for r in SRV.level(names['РОССИЙСКАЯ ФЕДЕРАЦИЯ']['id']) if r['rel'] == '40']
        self.assertGreater(len(parts), 50)
        self.assertIn('МОСКВА', {r['name'] for r in parts})
        # The XML form lists the same level.
        xml = ET.fromstring(SRV.get('get_tree_level', term_id=0, show='xml').encode('utf-8'))
        self.assertEqual('0', xml.get('parent_id'))
        self.assertEqual(sorted(r['id'] for r in top), sorted(i.get('id') for i in xml))
        # A name finds its concept as the id does.
        by_name = json.loads(SRV.get('get_tree_level', term_name='файл', show='json'))
        self.assertEqual(by_name['rows'], SRV.level(field['ФАЙЛ']['id']))

    def found(self, term, **params):
        xml = SRV.get(reqtext=term, show='xml', **params)
        m = re.search(r'fullcount="(\d+)"', xml)
        self.assertTrue(m, xml[:500])
        return int(m.group(1)), xml

    def test_concept_documents_come_from_the_concept_terms(self):
        # The concept as a term and as a tree term finds documents; every
        # document of the term holds a word of the concept, every document
        # of the tree term one of the concept or of a concept around it.
        name = 'ПАКЕТ (ПРОГРАММНЫЙ)'
        concept = THES['ids'][name]
        for term, concepts in (('/ТЕРМ="%s"' % name, {concept}),
                               ('/ТЕРМ_РАСШ="%s"' % name, around(concept))):
            count, xml = self.found(term, doccnt='100', snip_size='2000')
            self.assertGreater(count, 2, term)
            ids = re.findall(r'<doc [^>]*\bid="(\d+)"', xml)
            self.assertTrue(ids, xml[:500])
            known = stems(concepts)
            for doc in ids[:10]:
                text = SRV.get('doc_text', doc_id=doc).lower()
                self.assertTrue(any(s in text for s in known), (term, doc))
        # The tree term finds at least the documents of the term.
        self.assertGreaterEqual(self.found('/ТЕРМ_РАСШ="%s"' % name)[0],
                                self.found('/ТЕРМ="%s"' % name)[0])

    def test_report_groups_fragments_under_the_concepts_of_their_words(self):
        root = THES['ids']['ВЫЧИСЛИТЕЛЬНАЯ ТЕХНИКА']
        page = SRV.get(reqtext='Debian', report='1', show='html', report_cls_type='2',
                       thes_rep_conc_id=str(root), report_doccnt='30', report_clust='0')
        p = ReportGroups()
        p.feed(page)
        groups = [g for g in p.groups if len(g) > 1]
        self.assertGreaterEqual(len(groups), 2, page[-3000:])
        by_name = THES['ids']
        for head, *texts in groups:
            head = head.strip()
            self.assertIn(head, by_name, head)
            self.assertIn(by_name[head], below(root), head)
            known = stems(around(by_name[head]))
            for t in texts:
                self.assertTrue(any(s in t.lower() for s in known), (head, t[:200]))
        # The concept tree of the report names the concepts.
        self.assertIn('term-tree-item-name', page)

    def test_graph_term_tree_rows_give_the_concepts_found(self):
        xml = SRV.get(reqtext='Debian', show='xml', save_query='1', doccnt='10')
        qid = re.search(r'query_id="(\d+)"', xml).group(1)
        root = THES['ids']['ВЫЧИСЛИТЕЛЬНАЯ ТЕХНИКА']
        under = below(root)
        # A concept row of the search page's graph form (the concept by
        # name, its tree, the form's weight floor), and an entry by id.
        for entry in ({'ft_name_6': 'TERMTREE', 'ft_featname_6': 'ВЫЧИСЛИТЕЛЬНАЯ ТЕХНИКА',
                       'ft_rel_6': 'ctree', 'ft_min_wt_6': '50', 'ft_max_cnt_6': '20'},
                      {'ft_id_6': '20', 'ft_feat_id_6': str(root), 'ft_rel_6': 'tree'}):
            gexf = SRV.get('get_graph', use_query=qid, ft_chk_6='1', **entry)
            labels = re.findall(r'<node [^>]*label="([^"]*)"', gexf)
            self.assertGreater(len(labels), 5, gexf[:2000])
            self.assertIn('ПАКЕТ (ПРОГРАММНЫЙ)', labels)
            for label in labels:
                self.assertIn(THES['ids'].get(label), under, label)
            self.assertRegex(gexf, r'<edge ')

    def test_manual_items_put_their_concept_on_the_document(self):
        for term in ('/ТЕРМ_РАСШ="%s"' % MANUAL_CONCEPT, '/ТЕРМ="%s"' % MANUAL_CONCEPT):
            count, xml = self.found(term, doccnt='10')
            self.assertEqual(1, count, term)
        # The concept's documents are those the header named, nothing else
        # of the sample speaks of it.
        self.assertEqual(0, self.found('исландия')[0])


class SnapshotTest(unittest.TestCase):
    """The snapshot follows its tables; a damaged table stops nothing."""

    def test_an_older_snapshot_is_written_again(self):
        def old_snapshot(db):
            # The snapshot of a thesaurus of one concept, dated before the
            # real tables were installed.
            small = os.path.join(db, '..', 'small')
            with open(small + '.txt', 'wb') as f:
                f.write('C\t0\t0\t0\tСТАРЫЙ\nC\t1\t0\t0\tУСТАРЕЛ\nR\t0\t1\t30\t\n'.encode('cp1251'))
            subprocess.check_call([ARGS['thes_tables'], small + '.txt', small],
                                  stdout=subprocess.DEVNULL)
            probe = Server(ARGS['collection'], lambda d: [shutil.copy(os.path.join(small, t), d)
                                                          for t in TABLES])
            try:
                self.assertEqual(['УСТАРЕЛ'], [r['name'] for r in probe.level(0)])
                shutil.copy(os.path.join(probe.db, '_trth.dat'), db)
            finally:
                probe.stop()
            os.utime(os.path.join(db, '_trth.dat'), (time.time() - 3600,) * 2)
            install_thesaurus(db)
        srv = Server(ARGS['collection'], old_snapshot)
        try:
            self.assertIn('ВЫЧИСЛИТЕЛЬНАЯ ТЕХНИКА', {r['name'] for r in srv.level(0)})
            # Tables installed while it runs are read after a reload.
            small = os.path.join(srv.dir, 'BROMMEL', 'small')
            for t in TABLES:
                shutil.copy(os.path.join(small, t), os.path.join(srv.db, t))
            self.assertEqual('OK', srv.get(index_action='reload_index'))
            self.assertEqual(['УСТАРЕЛ'], [r['name'] for r in srv.level(0)])
        finally:
            srv.stop()

    def test_a_damaged_table_is_reported_and_the_server_answers_on(self):
        def damaged(db):
            install_thesaurus(db)
            with open(os.path.join(db, 'Concepts.DB'), 'r+b') as f:
                f.truncate(3000)
        srv = Server(ARGS['collection'], damaged)
        try:
            self.assertIn('Error build', srv.log_text())
            self.assertIn('Concepts.DB', srv.log_text())
            for show in ('json', 'xml'):
                answer = srv.get('get_tree_level', term_id=0, show=show)
                self.assertIn('Concepts.DB', answer, show)
            # The tree route answers its fixed error document and logs why.
            self.assertIn('<error>ERROR!</error>', srv.get(term_tree='0', show='html'))
            self.assertIn('Error: term_tree: Thesaurus not available', srv.log_text())
            # Searches, the page and the service answer as before.
            self.assertRegex(srv.get(reqtext='пакет', show='xml'), r'fullcount="[1-9]')
            self.assertIn('main_form', srv.get())
            self.assertTrue(srv.alive())
            self.assertIsNone(srv.proc.poll())
        finally:
            srv.stop()


class BrowserTest(browser_test.BrowserCase):
    """The classifier of the report form in headless Chromium."""

    @classmethod
    def setUpClass(cls):
        if not (shutil.which('chromium') and shutil.which('chromedriver')):
            raise unittest.SkipTest('chromium and chromium-driver are not installed')
        try:
            import selenium  # noqa: F401
        except ImportError:
            raise unittest.SkipTest('python3-selenium is not installed')
        super().setUpClass()

    def shot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        self.driver.save_screenshot(os.path.join(SHOTS, name + '.png'))

    def by(self, css):
        from selenium.webdriver.common.by import By
        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def nodes(self):
        return {e.get_attribute('textContent'): e for e in self.by('#cboxLoadedContent a.thes-name')}

    def click(self, element):
        # Rows of a long level may lie outside the box's scrolled part.
        self.driver.execute_script('arguments[0].scrollIntoView(); arguments[0].click()', element)

    def unfold(self, name):
        self.click(self.nodes()[name].find_element('xpath', '..').find_element('css selector',
                                                                               '.thes-znak'))

    def test_classifier_opens_unfolds_chooses_and_the_report_groups(self):
        d = self.driver
        d.get(SRV.base)
        d.find_element('id', 'req_text').send_keys('Debian')
        # The report's form, and in it the classifier's button.
        self.by('input.report-chk')[0].click()
        self.wait(lambda d: self.by('button.thes-rep-tree-btn')[0].is_displayed(), what='the form')
        self.by('button.thes-rep-tree-btn')[0].click()
        top = self.wait(lambda d: len(self.nodes()) > 10 and self.nodes(), what='the top concepts')
        self.assertIn('ВЫЧИСЛИТЕЛЬНАЯ ТЕХНИКА', top)
        self.assertIn('РОССИЙСКАЯ ФЕДЕРАЦИЯ', top)
        self.shot('thesaurus-top')
        # Unfold a top and one of its fields.
        self.unfold('ВЫЧИСЛИТЕЛЬНАЯ ТЕХНИКА')
        self.wait(lambda d: 'ФАЙЛ' in self.nodes(), what='the level below')
        self.unfold('ФАЙЛ')
        self.wait(lambda d: 'ПАПКА (КАТАЛОГ ФАЙЛОВ)' in self.nodes(), what='two levels below')
        self.shot('thesaurus-unfolded')
        # A click on the name makes it the report's concept.
        self.click(self.nodes()['ВЫЧИСЛИТЕЛЬНАЯ ТЕХНИКА'])
        self.assertEqual(str(THES['ids']['ВЫЧИСЛИТЕЛЬНАЯ ТЕХНИКА']),
                         d.find_element('id', 'req_conc_id').get_attribute('value'))
        self.assertTrue(d.find_element('id', 'report_cls_type_2').is_selected())
        d.execute_script('jQuery.colorbox.close()')
        # This server has no clusterizer: the fragments are not clustered.
        clust = d.find_element('name', 'report_clust')
        if clust.is_selected():
            self.click(clust)
        self.click(d.find_element('css selector', '#main_form button.submit-btn'))
        try:
            heads = self.wait(lambda d: [e.text.strip()
                                         for e in self.by('div.rep-item-zgl:not(.rep-tree-link)')
                                         if e.text.strip() in THES['ids']] or None,
                              what='report groups named by concepts')
        finally:
            self.shot('thesaurus-report')
        under = below(THES['ids']['ВЫЧИСЛИТЕЛЬНАЯ ТЕХНИКА'])
        self.assertTrue(all(THES['ids'][h] in under for h in heads), heads)
        self.assertEqual([], self.console_errors())


def add_manual_items(archives, items):
    """The lines of items ({member stem: [header line]}) added to the
    headers of their documents in the "NNNhdr.zip" archives."""
    for r, _, fs in os.walk(archives):
        for f in fs:
            if not f.endswith('hdr.zip'):
                continue
            path = os.path.join(r, f)
            with zipfile.ZipFile(path) as z:
                members = [(i.filename, z.read(i)) for i in z.infolist()]
            if not any(name[:-4] in items for name, _ in members):
                continue
            with zipfile.ZipFile(path + '.tmp', 'w', zipfile.ZIP_DEFLATED) as z:
                for name, data in members:
                    extra = items.get(name[:-4], [])
                    if extra and data and not data.endswith(b'\n'):
                        data += b'\n'
                    z.writestr(name, data + b''.join(e + b'\n' for e in extra))
            os.replace(path + '.tmp', path)


def add_manual_concept(work):
    """One document's header names a concept by hand, and the road's index
    of the collection is built again with the builder's manual items on."""
    road = os.path.join(work, 'road')
    concept = THES['ids'][MANUAL_CONCEPT]
    add_manual_items(os.path.join(road, 'in'), {MANUAL_DOC: [
        ('%s=%d\t%s' % (tag, concept, MANUAL_CONCEPT)).encode('cp1251')
        for tag in ('ManualTerm_1', 'ManualTree_1')]})
    env = dict(os.environ, BUILDER_EXTRA=MANUAL_SETTINGS)
    subprocess.check_call(['bash', '-c', 'ROOT=$1; source "$1/scripts/lib.sh"; '
                           'road_index "$2" "$3" "$3/index" && install_index "$3/index" "$4"',
                           '_', ROOT, ARGS['build'], road, work], env=env, stdout=subprocess.DEVNULL)


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    ARGS['program'] = os.path.abspath(sys.argv[1])
    ARGS['build'] = os.path.dirname(os.path.dirname(os.path.abspath(sys.argv[2])))
    ARGS['thes_tables'] = os.path.abspath(sys.argv[3])
    dicts = os.environ.get('VOSTREL_DICTS', '')
    if not dicts or not os.path.exists(os.path.join(dicts, 'morph.cfg')):
        print('skipped: VOSTREL_DICTS does not name built dictionaries')
        return SKIP
    ARGS['dicts'] = os.path.abspath(dicts)
    global SRV, THES
    work = tempfile.mkdtemp(prefix='vostrel-thes-coll-')
    try:
        env = dict(os.environ, KEEP_WORK='1', BUILDER_EXTRA=MANUAL_SETTINGS)
        subprocess.check_call([os.path.join(HERE, 'make_collection.sh'), work, ARGS['build'],
                               ARGS['dicts']], env=env, stdout=subprocess.DEVNULL)
        # The road's data holds the vocabulary and the thesaurus made with it.
        ARGS['vocs'] = os.path.join(ARGS['build'], 'thematic_vocs')
        source = os.path.join(ARGS['vocs'], 'thesaurus.txt')
        if not os.path.exists(source):
            print('skipped: the road data in %s has no thesaurus' % ARGS['vocs'])
            return SKIP
        concepts, ids, rels, words = read_thesaurus(source)
        THES = {'concepts': concepts, 'ids': ids, 'rels': rels, 'words': words}
        add_manual_concept(work)
        ARGS['collection'] = work
        SRV = Server(work)
        return browser_test.run_tests(SRV, sys.argv[4:])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
