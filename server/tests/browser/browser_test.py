#!/usr/bin/python3
"""The search page in a real browser: headless Chromium driven by Selenium
against a real VostrelCns2 on 127.0.0.1 over part of the bundled sample
(archives -> Tolvask -> Pembrik_cns, made by make_collection.sh).

An analyst types a Russian query, submits, sees result rows, pages forward,
opens a document (its highlighted spans), adds a document to the basket and
reads the basket back; the browser's console stays free of errors, and
markup sent in every re-displayed parameter comes back as text.

Exits 77 (skipped) without the dictionaries named by VOSTREL_DICTS or
without chromium and its driver.

  browser_test.py VOSTREL_PROGRAM TOLVASK PEMBRIK MORPH_SO_DIR
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..', '..'))
SKIP = 77
QUERY = 'пакеты'
PAYLOAD = '"><script>window.__xss=1</script>'

# Parameters the page writes back into its form as text.
REDISPLAYED = [
    'clust_doc_cnt', 'snip_size', 'report_doccnt', 'report_win', 'report_sent',
    'report_frag', 'report_max_shift', 'report_min_wt', 'report_clust_max_len',
    'report_cls_data', 'thes_rep_doc_cnt', 'thes_rep_dop_doc_sent_cnt', 'rep_dop_reqtext',
    'clust_report_max_cnt', 'clust_report_doc_in_clust_max_cnt',
    'clust_report_n_first_sent', 'clust_report_doc_min_rank',
    'clust_report_doc_in_clust_min_cnt', 'clust_report_cls_data', 'clust_report_src_ranks',
    'tree_checked_list', 'thes_rep_conc_id',
]


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Server:
    """VostrelCns2 in a folder of its own over the collection."""

    def __init__(self, program, collection, morph_dir, dicts):
        self.dir = tempfile.mkdtemp(prefix='vostrel-browser-')
        shutil.copy(program, os.path.join(self.dir, 'VostrelCns2'))
        shutil.copytree(os.path.join(collection, 'idx'), os.path.join(self.dir, 'idx'))
        os.makedirs(os.path.join(self.dir, 'sq'))
        subprocess.check_call([os.path.join(ROOT, 'scripts', 'html_assets.sh'),
                               os.path.join(self.dir, 'BROMMEL', 'HTML')])
        os.symlink(morph_dir, os.path.join(self.dir, 'Pelgor'))
        os.symlink(dicts, os.path.join(self.dir, 'dicts'))
        self.port = free_port()
        with open(os.path.join(self.dir, 'Vostrel.ini'), 'w') as f:
            f.write('Port=%d\nIndexFolder=%s/idx\nSaveQueryPath=%s/sq\nMorphDLLPath=Pelgor\n'
                    'MorphVocsPath=dicts\nOneUserThreadCount=2\n'
                    % (self.port, self.dir, self.dir))
        self.log = open(os.path.join(self.dir, 'server.log'), 'wb')
        self.proc = subprocess.Popen([os.path.join(self.dir, 'VostrelCns2')], cwd=self.dir,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.base = 'http://127.0.0.1:%d/' % self.port
        for _ in range(600):
            if self.proc.poll() is not None:
                break
            try:
                if urllib.request.urlopen(self.base + '?testzorv=1', timeout=5).read() == b'OK':
                    return
            except OSError:
                pass
            time.sleep(0.1)
        self.stop()
        raise RuntimeError('the server did not start:\n' + self.log_text())

    def log_text(self):
        with open(os.path.join(self.dir, 'server.log'), 'rb') as f:
            return f.read().decode('utf-8', 'replace')[-4000:]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class BrowserTest(unittest.TestCase):
    server = None
    driver = None

    @classmethod
    def setUpClass(cls):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        opts = webdriver.ChromeOptions()
        opts.binary_location = '/usr/bin/chromium'
        for a in ('--headless=new', '--no-sandbox', '--disable-dev-shm-usage', '--disable-gpu',
                  '--window-size=1280,1000'):
            opts.add_argument(a)
        opts.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        cls.driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=opts)
        cls.driver.set_page_load_timeout(120)

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.quit()

    def setUp(self):
        # Messages of a page an earlier test left belong to that test.
        self.driver.get('about:blank')
        self.driver.get_log('browser')

    def wait(self, cond, timeout=60, what='condition'):
        from selenium.webdriver.support.ui import WebDriverWait
        return WebDriverWait(self.driver, timeout).until(lambda d: cond(d), what)

    def console_errors(self, allow_csp=False):
        errors = []
        for e in self.driver.get_log('browser'):
            if e['level'] != 'SEVERE':
                continue
            # The document view may run no inline script; the refusal of the
            # page head's one line is the policy working.
            if allow_csp and 'Content Security Policy' in e['message']:
                continue
            errors.append(e['message'])
        return errors

    def rows(self):
        from selenium.webdriver.common.by import By
        return self.driver.find_elements(By.CSS_SELECTOR, 'table.res-tbl tr[docid]')

    def search(self, doccnt='3'):
        from selenium.webdriver.common.by import By
        d = self.driver
        d.get(SRV.base)
        self.assertIn('Поисковая система', d.title)
        self.assertEqual([], self.console_errors())
        cnt = d.find_element(By.NAME, 'doccnt')
        cnt.clear()
        cnt.send_keys(doccnt)
        d.find_element(By.ID, 'req_text').send_keys(QUERY)
        d.find_element(By.CSS_SELECTOR, '#main_form button.submit-btn').click()
        self.wait(lambda d: self.rows(), what='result rows')

    def test_search_page_forward_document_basket(self):
        from selenium.webdriver.common.by import By
        d = self.driver
        self.search()
        rows = self.rows()
        self.assertEqual(3, len(rows))
        # The form shows the query that was run.
        self.assertEqual(QUERY, d.find_element(By.ID, 'req_text').get_attribute('value'))
        full = int(d.find_element(By.CSS_SELECTOR, 'b.full-doc-count').text)
        self.assertGreater(full, 3, 'the sample holds more than one page of "%s"' % QUERY)
        first_ids = [r.get_attribute('docid') for r in rows]
        titles = [r.find_element(By.CSS_SELECTOR, 'a.rtd-link').text for r in rows]
        self.assertTrue(all(titles), titles)
        self.assertEqual([], self.console_errors())

        # Page forward: three more rows under the first three, none repeated.
        d.find_element(By.CSS_SELECTOR, 'button.next-search-res').click()
        self.wait(lambda d: len(self.rows()) >= min(6, full), what='the next rows')
        ids = [r.get_attribute('docid') for r in self.rows()]
        self.assertEqual(first_ids, ids[:3])
        self.assertEqual(len(ids), len(set(ids)))
        self.assertEqual([], self.console_errors())

        # The basket: tick the first row, the button counts it, the list
        # holds it.
        first = first_ids[0]
        d.find_element(By.ID, 'bcb' + first).click()
        self.wait(lambda d: d.find_element(By.CSS_SELECTOR, 'button.basket').get_attribute(
            'cnt') == '1', what='the basket count')
        self.assertEqual('Закладки: 1 документ',
                         d.find_element(By.CSS_SELECTOR, 'button.basket').text)
        d.find_element(By.CSS_SELECTOR, 'button.basket').click()
        items = self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, 'li.basket-item'),
                          what='the basket list')
        self.assertEqual([first], [i.get_attribute('docid') for i in items])
        self.assertEqual([], self.console_errors())

        # Open the first document: its view holds the query's word; the
        # cookie of the search names the request features for it.
        link = self.rows()[0].find_element(By.CSS_SELECTOR, 'a.rtd-link')
        href = link.get_attribute('href')
        self.assertIn('doc_text?doc_id=' + first, href)
        feats = urllib.parse.unquote_to_bytes(d.get_cookie('FeatsReq')['value']).decode('cp1251')
        self.assertIn('=ПАКЕТ', feats)
        d.get(href)
        self.wait(lambda d: 'пакет' in d.find_element(By.TAG_NAME, 'body').text.lower(),
                  what='the document text')
        self.assertEqual([], self.console_errors(allow_csp=True))

        # A fresh page keeps the basket of the session.
        d.get(SRV.base)
        self.assertEqual('1', d.find_element(By.CSS_SELECTOR, 'button.basket').get_attribute('cnt'))

    # The document view maps word positions to the text through the shifts
    # Pembrik_cns stores with each document.
    def test_document_view_highlights_the_query(self):
        from selenium.webdriver.common.by import By
        self.search()
        href = self.rows()[0].find_element(By.CSS_SELECTOR, 'a.rtd-link').get_attribute('href')
        self.driver.get(href)
        spans = self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, 'span.spn'), timeout=10,
                          what='highlight spans')
        self.assertTrue(any(s.text.lower().startswith('пакет') for s in spans))

    def test_redisplayed_parameters_stay_text(self):
        from selenium.webdriver.common.by import By
        d = self.driver
        params = {p: PAYLOAD for p in REDISPLAYED}
        params.update({'reqtext': QUERY + ' ' + PAYLOAD, 'show': 'html', 'doccnt': '2'})
        d.get(SRV.base + '?' + urllib.parse.urlencode(params))
        self.wait(lambda d: d.find_elements(By.ID, 'main_form'), what='the page')
        self.assertIsNone(d.execute_script('return window.__xss'))
        for p in REDISPLAYED:
            with self.subTest(param=p):
                el = d.find_element(By.CSS_SELECTOR, '#main_form [name="%s"]' % p)
                self.assertEqual(PAYLOAD, el.get_attribute('value'))
        self.assertEqual(QUERY + ' ' + PAYLOAD,
                         d.find_element(By.ID, 'req_text').get_attribute('value'))
        scripts = d.execute_script(
            'return Array.from(document.scripts).map(function (s) { return s.text; })')
        self.assertFalse([s for s in scripts if '__xss' in s], scripts)

    # The report inside the search page: fragment blocks that hold the
    # query's word, the cluster section, the additional request shown as
    # text, and a quiet console.
    def test_report_page(self):
        from selenium.webdriver.common.by import By
        d = self.driver
        params = {'reqtext': QUERY, 'report': '1', 'show': 'html', 'report_sent': '2',
                  'rep_dop_reqtext': PAYLOAD}
        d.get(SRV.base + '?' + urllib.parse.urlencode(params))
        blocks = self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, 'div.rep-item-block'),
                           what='report blocks')
        self.assertTrue(blocks)
        texts = [b.find_element(By.CSS_SELECTOR, 'span.fr-txt').text.lower() for b in blocks]
        self.assertTrue(all('пакет' in t for t in texts), texts[:3])
        self.assertIn(QUERY, d.find_element(By.ID, 'rep-header').text)
        self.assertIn(PAYLOAD, d.find_element(By.ID, 'rep-header-info').text)
        self.assertTrue(d.find_elements(By.CSS_SELECTOR, 'div.rep-clust-block'))
        self.assertIsNone(d.execute_script('return window.__xss'))
        self.assertEqual([], self.console_errors())
        # The cluster report without a cluster type says so in the page.
        params = {'reqtext': QUERY, 'clust_report': '1', 'show': 'html'}
        d.get(SRV.base + '?' + urllib.parse.urlencode(params))
        self.wait(lambda d: d.find_elements(By.ID, 'main_form'), what='the page')
        self.assertIn('Error: No cluster feature type', d.find_element(By.TAG_NAME, 'body').text)
        self.assertEqual([], self.console_errors())


SRV = None


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    program, tolvask, pembrik, morph_dir = map(os.path.abspath, sys.argv[1:5])
    dicts = os.environ.get('VOSTREL_DICTS', '')
    if not dicts or not os.path.exists(os.path.join(dicts, 'morph.cfg')):
        print('skipped: VOSTREL_DICTS does not name built dictionaries')
        return SKIP
    if not (shutil.which('chromium') and shutil.which('chromedriver')):
        print('skipped: chromium and chromium-driver are not installed')
        return SKIP
    dicts = os.path.abspath(dicts)
    global SRV
    work = tempfile.mkdtemp(prefix='vostrel-browser-coll-')
    try:
        subprocess.check_call([os.path.join(HERE, 'make_collection.sh'), work, tolvask, pembrik,
                               morph_dir, dicts])
        SRV = Server(program, work, morph_dir, dicts)
        try:
            result = unittest.main(argv=[sys.argv[0], '-v'], exit=False).result
        finally:
            if SRV.proc.poll() is not None:
                print(SRV.log_text())
            SRV.stop()
        return 0 if result.wasSuccessful() else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
