#!/usr/bin/python3
"""The search page in a real browser: headless Chromium driven by Selenium
against a real VostrelCns2 on 127.0.0.1 over part of the bundled sample
(archives -> Tolvask -> Pembrik_cns, made by make_collection.sh).

An analyst types a Russian query, submits, sees result rows, pages forward,
opens a document (its highlighted spans), adds a document to the basket and
reads the basket back; the browser's console stays free of errors, and
markup sent in every re-displayed parameter comes back as text. Every
control of the page does something a user sees: each menu item, the help,
the query preview, the details link, the check boxes that open their forms,
the card; highlighted words look different from the text around them;
titles read as titles; an empty query and a query without results say so;
the document view opens at its first hit and points at no file of the
document's old folder; made-up paths answer 404. Screenshots of the pages
go to VOSTREL_BROWSER_SHOTS (browser-shots in the working folder).

Exits 77 (skipped) without the dictionaries named by VOSTREL_DICTS or
without chromium and its driver.

  browser_test.py VOSTREL_PROGRAM TOLVASK PEMBRIK MORPH_SO_DIR [TEST...]
"""
import os
import re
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
# Screenshots of the pages the tests walk, kept beside the test's build
# folder (VOSTREL_BROWSER_SHOTS names another).
SHOTS = os.environ.get('VOSTREL_BROWSER_SHOTS', os.path.join(os.getcwd(), 'browser-shots'))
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

    def __init__(self, program, collection, prepare=None):
        self.dir = tempfile.mkdtemp(prefix='vostrel-browser-')
        shutil.copy(program, os.path.join(self.dir, 'VostrelCns2'))
        shutil.copytree(os.path.join(collection, 'idx'), os.path.join(self.dir, 'idx'))
        os.makedirs(os.path.join(self.dir, 'sq'))
        # The page files and the clusterizer, as a fresh server gets them.
        subprocess.check_call([os.path.join(ROOT, 'scripts', 'server_data.sh'),
                               os.path.join(self.dir, 'BROMMEL'),
                               os.path.dirname(os.path.dirname(program))],
                              stdout=subprocess.DEVNULL)
        # The libraries the road links beside the program.
        for name in ('Pelgor', 'dicts', 'Quorvy', 'thematic_vocs'):
            os.symlink(os.readlink(os.path.join(collection, name)), os.path.join(self.dir, name))
        with open(os.path.join(collection, 'road_server.ini')) as f:
            road = f.read()
        self.port = free_port()
        with open(os.path.join(self.dir, 'Vostrel.ini'), 'w') as f:
            f.write('Port=%d\nIndexFolder=%s/idx\nSaveQueryPath=%s/sq\nOneUserThreadCount=2\n'
                    # Nobody else reaches this server: the editors open
                    # without a login.
                    'AllowEditWithoutLogin=TRUE\n'
                    % (self.port, self.dir, self.dir))
            # The road's libraries and the header fields the pipeline
            # writes (titles, dates, sources).
            f.write(road)
        # What a test changes in the folder before the server starts.
        if prepare:
            prepare(self.dir)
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


class BrowserCase(unittest.TestCase):
    """A browser of its own for the tests of a class."""
    server = None
    driver = None

    @classmethod
    def setUpClass(cls):
        cls.driver = cls.other_driver()

    @staticmethod
    def other_driver():
        """A browser of its own: its own cookies, so its own session."""
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        opts = webdriver.ChromeOptions()
        opts.binary_location = '/usr/bin/chromium'
        for a in ('--headless=new', '--no-sandbox', '--disable-dev-shm-usage', '--disable-gpu',
                  '--window-size=1280,1000'):
            opts.add_argument(a)
        opts.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=opts)
        driver.set_page_load_timeout(120)
        return driver

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.quit()

    def setUp(self):
        # Messages of a page an earlier test left belong to that test.
        self.driver.get('about:blank')
        self.driver.get_log('browser')

    def wait(self, cond, timeout=60, what='condition'):
        from selenium.common.exceptions import StaleElementReferenceException
        from selenium.webdriver.support.ui import WebDriverWait
        # An element read while the page replaces it is read again.
        return WebDriverWait(self.driver, timeout,
                             ignored_exceptions=[StaleElementReferenceException]).until(
                                 lambda d: cond(d), what)

    def console_errors(self):
        return [e['message'] for e in self.driver.get_log('browser') if e['level'] == 'SEVERE']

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


class BrowserTest(BrowserCase):
    """The analyst's road: search, page forward, document, basket, report."""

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
        self.assertEqual([], self.console_errors())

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


class UserSettingsTest(BrowserCase):
    """Two users at once: what one sets never becomes the other's default."""

    def fresh_values(self, driver):
        from selenium.webdriver.common.by import By
        driver.get(SRV.base)
        return (driver.find_element(By.NAME, 'doccnt').get_attribute('value'),
                driver.find_element(By.ID, 'soft_or_coef').get_attribute('value'),
                driver.find_element(By.ID, 'hl_one_feat').is_selected())

    def test_two_sessions_keep_their_own_settings(self):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import Select
        a = self.driver
        b = self.__class__.other_driver()
        self.addCleanup(b.quit)
        default = self.fresh_values(b)
        self.assertEqual(('100', '0', True), default)
        # A searches with 7 documents, half precision and no highlighting of
        # entities.
        a.get(SRV.base)
        cnt = a.find_element(By.NAME, 'doccnt')
        cnt.clear()
        cnt.send_keys('7')
        Select(a.find_element(By.ID, 'soft_or_coef_select')).select_by_value('0.5')
        a.find_element(By.ID, 'req_params').click()
        a.find_element(By.ID, 'hl_one_feat').click()
        a.find_element(By.ID, 'req_text').send_keys(QUERY)
        a.find_element(By.CSS_SELECTOR, '#main_form button.submit-btn').click()
        self.wait(lambda d: self.rows(), what='result rows')
        self.assertEqual(7, len(self.rows()))
        # A program without a session asks for 9 documents.
        urllib.request.urlopen(SRV.base + '?' + urllib.parse.urlencode(
            {'reqtext': QUERY, 'show': 'xml', 'doccnt': '9'}), timeout=60).read()
        # A's query preview counts without rows: no page setting.
        a.find_element(By.ID, 'reqext').click()
        a.find_element(By.ID, 'reqext_show_btn').click()
        self.wait(lambda d: 'Найдено документов' in d.find_element(By.ID, 'colorbox').text,
                  what='the preview')
        # B's fresh page keeps the defaults; A's keeps A's own values.
        self.assertEqual(default, self.fresh_values(b))
        self.assertEqual(('7', '0.5', False), self.fresh_values(a))
        os.makedirs(SHOTS, exist_ok=True)
        a.save_screenshot(os.path.join(SHOTS, 'settings-user-a.png'))
        b.save_screenshot(os.path.join(SHOTS, 'settings-user-b.png'))
        # B's search with 3 documents leaves A's page as it was, and the same
        # query gives both the same documents.
        cnt = b.find_element(By.NAME, 'doccnt')
        cnt.clear()
        cnt.send_keys('3')
        b.find_element(By.ID, 'req_text').send_keys(QUERY)
        b.find_element(By.CSS_SELECTOR, '#main_form button.submit-btn').click()
        self.wait(lambda d: b.find_elements(By.CSS_SELECTOR, 'table.res-tbl tr[docid]'),
                  what="B's rows")
        self.assertEqual(3, len(b.find_elements(By.CSS_SELECTOR, 'table.res-tbl tr[docid]')))
        self.assertEqual(('7', '0.5', False), self.fresh_values(a))
        self.assertEqual(('3', '0', True), self.fresh_values(b))
        self.assertEqual([], self.console_errors())


def xml_count(params):
    """The full count of a search through the XML answer, and its warnings."""
    import xml.etree.ElementTree as ET
    p = {'show': 'xml', 'doccnt': '0', 'soft_or_coef': '1'}
    p.update(params)
    body = urllib.request.urlopen(SRV.base + '?' + urllib.parse.urlencode(p), timeout=60).read()
    root = ET.fromstring(body)
    if root.tag == 'error':
        raise AssertionError('%s: %s' % (params, root.get('message') or root.text))
    return int(root.get('fullcount')), [w.get('info') or '' for w in root.iter('warning')]


class DatesTest(BrowserCase):
    """Each document has its own date: the date menus and the date order
    show them."""

    def menu(self, cls):
        from selenium.webdriver.common.by import By
        d = self.driver
        d.find_element(By.CSS_SELECTOR, '.f-menu').click()
        self.wait(lambda d: [i for i in d.find_elements(By.CSS_SELECTOR, '.' + cls)
                             if i.is_displayed()], timeout=5, what='the menu')[0].click()
        return self.wait(lambda d: [b for b in d.find_elements(By.ID, 'cboxLoadedContent')
                                    if b.is_displayed() and b.text.strip()
                                    and 'cb-box' in b.get_attribute('innerHTML')],
                         what=cls)[0].text

    def test_dates_differ_and_the_date_menus_show_them(self):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import Select
        d = self.driver
        self.search(doccnt='20')
        dates = [e.text for e in d.find_elements(By.CSS_SELECTOR, 'table.res-tbl span.rtd-date')]
        # The FAQ pages state no date and keep their files' date; the others
        # have their own.
        self.assertEqual(len(self.rows()), len(dates))
        self.assertGreater(len(set(dates)), 1, dates)
        for cls, title in (('f-menu-ref-docs-by-date', 'Все документы по датам'),
                           ('f-menu-ref-q-docs-by-date', 'Документы запроса по датам')):
            with self.subTest(menu=title):
                text = self.menu(cls)
                self.assertNotIn('У документов нет дат', text)
                m = re.search(r'Дней: (\d+)', text)
                self.assertTrue(m, text)
                self.assertGreater(int(m.group(1)), 1 if 'q-docs' in cls else 3, text)
                os.makedirs(SHOTS, exist_ok=True)
                d.save_screenshot(os.path.join(SHOTS, 'dates-%s.png' % cls))
                d.execute_script('jQuery.colorbox.close()')
        # The historical note of the first rows: documents with their dates.
        text = self.menu('f-menu-hist-info')
        self.assertNotIn('not defined', text)
        m = re.search(r'Найдено документов с датой: (\d+)', text)
        self.assertTrue(m and int(m.group(1)) > 0, text)
        # Its fragments read as text, the found words in bold.
        self.assertNotIn('<span', text)
        self.assertTrue(d.find_elements(By.CSS_SELECTOR, '#cboxLoadedContent b.spn-bold'))
        d.save_screenshot(os.path.join(SHOTS, 'dates-historical-note.png'))
        d.execute_script('jQuery.colorbox.close()')
        # Newest first by the date type of the sort list ("↑": the largest
        # value on top; "↓" the smallest).
        order = Select(d.find_element(By.ID, 'orderby'))
        newest = [o for o in order.options if 'ДАТА' in o.text.upper() and '↑' in o.text]
        self.assertTrue(newest, [o.text for o in order.options])
        value = newest[0].get_attribute('value')
        order.select_by_value(value)
        d.find_element(By.CSS_SELECTOR, '#main_form button.submit-btn').click()
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#orderby option[value="%s"]'
                                            '[selected]' % value) and self.rows(),
                  what='rows by date')
        stamps = [time.strptime(e.text, '%d.%m.%Y') for e in
                  d.find_elements(By.CSS_SELECTOR, 'table.res-tbl span.rtd-date')]
        self.assertGreater(len(set(stamps)), 1)
        self.assertEqual(sorted(stamps, reverse=True), stamps)
        d.save_screenshot(os.path.join(SHOTS, 'dates-newest-first.png'))
        self.assertEqual([], self.console_errors())


class HelpTest(BrowserCase):
    """Every example of the help runs, and does what the help says."""

    def test_help_examples_run_and_do_what_it_says(self):
        from selenium.webdriver.common.by import By
        d = self.driver
        d.get(SRV.base + 'html/help.html')
        examples = [c.text for c in d.find_elements(By.CSS_SELECTOR, 'table.help-ops td:first-child code')]
        self.assertGreaterEqual(len(examples), 20, examples)
        for q in examples:
            with self.subTest(query=q):
                xml_count({'reqtext': q})
        self.assertIn('Кавычки вокруг слов не делают фразу', d.find_element(By.TAG_NAME, 'body').text)
        n = lambda q, c='1': xml_count({'reqtext': q, 'soft_or_coef': c})[0]
        pkg, arc = n('пакет'), n('архив')
        both = n('пакет !AND архив')
        self.assertGreater(both, 0)
        self.assertLess(both, min(pkg, arc))
        # AND follows the precision; !AND, !И and КОЭФ_0 demand both words.
        self.assertEqual(n('пакет OR архив'), n('пакет AND архив', '1'))
        self.assertEqual(n('пакет архив', '1'), n('пакет AND архив', '1'))
        self.assertEqual(both, n('пакет AND архив', '0'))
        self.assertEqual(both, n('пакет !И архив', '1'))
        self.assertEqual(both, n('КОЭФ_0(пакет архив)', '1'))
        self.assertEqual(pkg + arc - both, n('пакет ИЛИ архив'))
        # NOT and the minus take the second word's documents away.
        self.assertEqual(pkg - both, n('пакет NOT архив'))
        self.assertEqual(pkg - both, n('пакет -архив'))
        self.assertEqual(SRV_DOCS - arc, n('NOT архив'))
        # Words side by side are fewer than the words anywhere.
        near = n('менеджер & пакетов')
        self.assertGreater(near, 0)
        self.assertLessEqual(near, n('менеджер !AND пакетов'))
        self.assertEqual(near, n('менеджер _РЯДОМ пакетов'))
        self.assertLessEqual(n('ВПРЕДЛ1(пакет !И установка)'), n('пакет !AND установка'))
        self.assertLessEqual(n('ВОКНЕ10(пакет !И установка)'), n('пакет !AND установка'))
        self.assertEqual(pkg, n('пакет /* заметка */'))
        self.assertEqual(pkg, n('пакет {архив}'))
        # Quotes make no phrase, and the answer says so; so does a Russian "и".
        quoted, warnings = xml_count({'reqtext': '"менеджер пакетов"'})
        self.assertEqual(n('менеджер пакетов'), quoted)
        self.assertTrue([w for w in warnings if 'Кавычки не учитываются' in w], warnings)
        self.assertTrue([w for w in xml_count({'reqtext': 'пакет и архив'})[1]
                         if '«И» — слово запроса' in w])
        # The preview of the page shows the note beside the real request.
        d.get(SRV.base)
        d.find_element(By.ID, 'req_text').send_keys('"менеджер пакетов"')
        d.find_element(By.ID, 'reqext').click()
        d.find_element(By.ID, 'reqext_show_btn').click()
        self.wait(lambda d: 'Кавычки не учитываются' in d.find_element(By.ID, 'colorbox').text,
                  what='the note in the preview')
        self.assertIn('Реальный запрос', d.find_element(By.ID, 'colorbox').text)
        os.makedirs(SHOTS, exist_ok=True)
        d.save_screenshot(os.path.join(SHOTS, 'preview-quotes.png'))
        self.assertEqual([], self.console_errors())


class ControlsTest(BrowserCase):
    """Every control of the search page as a user meets it."""

    def shot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        self.driver.save_screenshot(os.path.join(SHOTS, name + '.png'))

    def by(self, css):
        from selenium.webdriver.common.by import By
        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def shown(self, css):
        return any(e.is_displayed() for e in self.by(css))

    def colorbox_text(self, timeout=60):
        """The text of the overlay box once it has loaded something."""
        def loaded(d):
            boxes = [b for b in self.by('#cboxLoadedContent') if b.is_displayed()]
            if not boxes:
                return None
            frames = boxes[0].find_elements('css selector', 'iframe')
            if frames:
                d.switch_to.frame(frames[0])
                text = d.find_element('tag name', 'body').text
                d.switch_to.default_content()
                return text.strip() or None
            return boxes[0].text.strip() or None
        return self.wait(loaded, timeout=timeout, what='the overlay box')

    def close_colorbox(self):
        self.driver.execute_script('jQuery.colorbox.close()')
        self.wait(lambda d: not self.shown('#colorbox'), timeout=10, what='the box closed')

    def test_titles_of_result_rows_read_as_titles(self):
        self.search(doccnt='10')
        for r in self.rows():
            link = r.find_element('css selector', 'a.rtd-link')
            with self.subTest(doc=r.get_attribute('docid')):
                self.assertNotIn(link.text.strip(), ('', '/'))
                self.assertIn('doc_text?doc_id=', link.get_attribute('href'))

    def test_highlighted_words_stand_out_without_internal_ids(self):
        self.search(doccnt='5')
        self.shot('result-list')
        spans = self.by('.rtd-snip .spn-bold')
        self.assertTrue(spans, 'the snippets mark the query word')
        style = ('var s = getComputedStyle(arguments[0]);'
                 'return [s.fontWeight, s.backgroundColor, s.color, s.textDecorationLine];')
        for sp in spans[:5]:
            with self.subTest(word=sp.text):
                self.assertTrue(sp.text.lower().startswith('пакет'), sp.text)
                plain = sp.find_element('xpath', '..')
                self.assertNotEqual(self.driver.execute_script(style, sp),
                                    self.driver.execute_script(style, plain))
                self.assertIsNone(re.search(r'\d+_\d+|Wt=', sp.get_attribute('title') or ''),
                                  sp.get_attribute('title'))
        self.assertEqual([], self.console_errors())

    def test_check_boxes_open_their_forms(self):
        self.search()
        # A search with "Сохранение запроса" (on by default) saves its query:
        # the sentiment and graph boxes appear.
        # The sentiment report only where the collection has sentiment rubrics.
        self.assertEqual(SRV_HAS_SENTIMENT, bool(self.by('input.santim-report-chk')))
        for box, block in [('input.report-chk', '.report-prm'),
                           ('input.clust-report-chk', '.clust-report-prms'),
                           ('#reqext', '.reqext-prm'),
                           ('#req_params', '.req-prms'),
                           ('input.santim-report-chk', '.santim-report-prms'),
                           ('#show_graph', '.graph-prm')]:
            if box == 'input.santim-report-chk' and not SRV_HAS_SENTIMENT:
                continue
            with self.subTest(box=box):
                boxes = self.by(box)
                self.assertTrue(boxes, box + ' is on the page')
                before = self.shown(block)
                boxes[0].click()
                self.wait(lambda d: self.shown(block) != before, timeout=5,
                          what=block + ' follows ' + box)
                if box == '#req_params':
                    self.shot('search-parameters')
                boxes[0].click()
                self.wait(lambda d: self.shown(block) == before, timeout=5, what=block + ' back')
        # "еще поля" in the head of the list shows the ranking figures.
        self.assertFalse(self.shown('td.rtd-wt2'))
        self.by('input.show-hidden-search-res-data')[0].click()
        self.wait(lambda d: self.shown('td.rtd-wt2'), timeout=5, what='the ranking figures')
        # The fold link folds the open parameter blocks away and back.
        self.by('#req_params')[0].click()
        self.wait(lambda d: self.shown('.req-prms'), timeout=5, what='the parameters')
        self.by('#close_reqform')[0].click()
        self.wait(lambda d: not self.shown('.req-prms'), timeout=5, what='the form folded')
        self.by('#close_reqform')[0].click()
        self.wait(lambda d: self.shown('.req-prms'), timeout=5, what='the form unfolded')
        self.by('#req_params')[0].click()
        # The report's classifier as text opens its text area.
        self.by('input.report-chk')[0].click()
        self.assertFalse(self.shown('#report_cls_data'))
        self.by('#report_cls_type_3')[0].click()
        self.wait(lambda d: self.shown('#report_cls_data'), timeout=5, what='the classifier text')
        self.shot('report-parameters')
        self.assertEqual([], self.console_errors())

    def test_menu_items_help_preview_info_and_card(self):
        d = self.driver
        self.search()
        main = d.current_window_handle
        # Ten items always (with a saved query); the calendar of the whole
        # collection only where it has a date type.
        names = [i.get_attribute('textContent').strip() for i in self.by('.f-menu-item')]
        self.assertGreaterEqual(len(names), 10, names)
        self.assertTrue(all(names), names)
        for n, name in enumerate(names):
            with self.subTest(item=name):
                self.by('.f-menu')[0].click()
                item = self.wait(lambda d: [i for i in self.by('.f-menu-item')
                                            if i.is_displayed() and i.text == name],
                                 timeout=5, what='the menu open')[0]
                handles = set(d.window_handles)
                item.click()
                self.wait(lambda d: set(d.window_handles) != handles or self.shown('#colorbox'),
                          timeout=30, what=name + ' opens something')
                new = set(d.window_handles) - handles
                if new:
                    d.switch_to.window(new.pop())
                    try:
                        body = self.wait(
                            lambda d: d.find_element('tag name', 'body').text.strip(),
                            timeout=60, what=name + ' page')
                        self.shot('menu-%02d' % n)
                        self.assertNotIn('Нет такой страницы', body)
                        self.assertNotIn('Forbidden', body)
                        self.assertEqual([], self.console_errors())
                    finally:
                        d.close()
                        d.switch_to.window(main)
                else:
                    text = self.colorbox_text()
                    self.assertNotIn('Сервер не ответил', text)
                    self.shot('menu-%02d' % n)
                    self.close_colorbox()
                self.assertEqual([], self.console_errors())

        # The forms the menu opens run: similar documents find documents,
        # the multi-informer draws its table.
        for item, button in (('f-menu-similar', 'a.similar-run'),
                             ('f-menu-ref-multy-informer', '#multy_run')):
            with self.subTest(run=item):
                self.by('.f-menu')[0].click()
                self.wait(lambda d: [i for i in self.by('.' + item) if i.is_displayed()],
                          timeout=5, what='the menu open')[0].click()
                self.colorbox_text()
                handles = set(d.window_handles)
                self.by(button)[0].click()
                self.wait(lambda d: set(d.window_handles) != handles, timeout=30,
                          what=item + ' window')
                d.switch_to.window((set(d.window_handles) - handles).pop())
                try:
                    self.wait(lambda d: self.by('table.res-tbl'), timeout=60,
                              what=item + ' table')
                    self.shot('run-' + item)
                    if item == 'f-menu-similar':
                        self.assertTrue(self.rows(), 'similar documents are found')
                    self.assertEqual([], self.console_errors())
                finally:
                    d.close()
                    d.switch_to.window(main)
                self.close_colorbox()

        # "?" opens the help of the query language.
        self.by('#help-button')[0].click()
        self.assertIn('Язык запросов', self.colorbox_text())
        self.shot('help')
        self.close_colorbox()

        # "Просмотр запроса" shows the query as the search will run it.
        self.by('#reqext')[0].click()
        self.by('#reqext_show_btn')[0].click()
        text = self.colorbox_text()
        self.assertIn('Найдено документов', text)
        self.assertIn(QUERY, text)
        self.close_colorbox()

        # "инфо" opens the details of the search in place; the rows stay.
        url = d.current_url
        rows = len(self.rows())
        self.assertFalse(self.shown('.search-res-dop-info'))
        self.by('a.search-res-dop-info-show')[0].click()
        self.wait(lambda d: self.shown('.search-res-dop-info'), timeout=5, what='the details')
        self.assertEqual(url, d.current_url)
        self.assertEqual(rows, len(self.rows()))

        # The card of a document.
        first = self.rows()[0].get_attribute('docid')
        self.rows()[0].find_element('css selector', 'b.inf-lnk').click()
        self.assertIn('Карточка документа ' + first, self.colorbox_text())
        self.assertIn(first, self.by('table.doc-card')[0].text)
        self.assertTrue(self.by('pre.doc-card-text')[0].text.strip(), 'the card shows the text')
        self.shot('card')
        self.close_colorbox()
        self.assertEqual([], self.console_errors())

    def test_save_link_finder_and_informer_do_what_they_say(self):
        from selenium.webdriver.support.ui import Select
        d = self.driver
        self.search(doccnt='5')
        # Nothing deletes documents from the index: no such control.
        self.assertFalse(self.by('a.del-doc-query'))
        # "Сохранить документы в": the count asked is written on the server.
        self.by('a.search-res-dop-info-show')[0].click()
        self.wait(lambda d: self.shown('#save_docs_to_files'), timeout=5, what='the save link')
        folder = self.by('#save_docs_to_files')[0].text
        cnt = self.by('#save_docs_to_files_count')[0]
        cnt.clear()
        cnt.send_keys('2')
        self.by('#save_docs_to_files')[0].click()
        self.assertIn('Сохранено документов: 2', self.colorbox_text())
        self.shot('saved-documents')
        saved = os.path.join(SRV.dir, 'BROMMEL', 'SAVEDOC', folder)
        self.assertEqual(2, len([f for f in os.listdir(saved) if f.endswith('.htm')]))
        self.close_colorbox()
        # The informer's types stay to choose from when the first has nothing.
        self.assertTrue(self.shown('select#informer_ft'))
        if self.shown('.informer-none'):
            names = [o.text for o in Select(self.by('select#informer_ft')[0]).options]
            self.assertIn('ЛЕММА', names)
            Select(self.by('select#informer_ft')[0]).select_by_visible_text('ЛЕММА')
            self.wait(lambda d: self.by('td.informer-name'), what='the informer of the lemmas')
        self.shot('informer')
        # "+" narrows the result to the feature.
        before = int(self.by('b.full-doc-count')[0].text)
        name = self.by('td.informer-name')[-1].text
        self.by('button.informer-add-btn')[-1].click()
        # The page is replaced meanwhile: the query box may be gone for a moment.
        self.wait(lambda d: any('!AND' in e.get_attribute('value') for e in self.by('#req_text')) and
                  self.by('b.full-doc-count'), what='the narrowed search')
        self.assertLessEqual(int(self.by('b.full-doc-count')[0].text), before)
        self.assertIn(name.lower(), self.by('#req_text')[0].get_attribute('value').lower())
        # A feature of the finder goes into the query.
        d.get(SRV.base)
        self.by('#feat_txt')[0].send_keys('пакет*')
        self.by('#select_feat')[0].click()
        cell = self.wait(lambda d: self.by('#show_feats td.fl-item-name[ftn]'),
                         what='the features')[0]
        term = cell.text
        cell.click()
        q = self.by('#req_text')[0].get_attribute('value')
        self.assertIn('="' + term + '"', q)
        self.shot('feature-finder')
        self.by('#main_form button.submit-btn')[0].click()
        self.wait(lambda d: self.rows(), what='rows of the feature')
        self.assertEqual([], self.console_errors())

    def test_sentiment_report_builds_its_table(self):
        if not SRV_HAS_SENTIMENT:
            self.skipTest('the collection has no sentiment rubrics: the page offers no report')
        self.search()
        self.by('input.santim-report-chk')[0].click()
        self.by('#santim_report_form button.submit-btn')[0].click()
        table = self.wait(lambda d: self.by('table.santim-res-tbl'), what='the sentiment table')
        self.assertTrue(table[0].find_elements('css selector', 'tbody tr, tr td'))
        self.shot('sentiment-report')
        self.assertEqual([], self.console_errors())

    def test_graph_is_drawn_and_offered_as_a_file(self):
        import xml.etree.ElementTree as ET
        d = self.driver
        self.search()
        self.by('#show_graph')[0].click()
        rows = [r.text for r in self.by('table.graph-vertex-tbl tr')]
        self.assertTrue(any('ИСТОЧНИКИ' in r for r in rows), rows)
        # A vertex type the collection lacks has no row.
        self.assertEqual('FIO*NDX' in SRV_TYPES, any('ПЕРСОНЫ' in r for r in rows), rows)
        self.by('input[name="ft_chk_5"]')[0].click()
        self.by('#graph_window')[0].click()
        self.by('#graph_form button.submit-btn')[0].click()
        circles = self.wait(lambda d: self.by('#graph_view svg circle'), what='the drawn graph')
        self.assertIn('Вершин: %d' % len(circles), self.colorbox_text())
        labels = [t.text for t in self.by('#graph_view svg text')]
        self.assertIn('DEBIAN-FAQ-RU', [t.upper() for t in labels])
        self.shot('graph')
        link = self.by('a.graph-download')[0]
        self.assertEqual(QUERY + '.gexf', link.get_attribute('download'))
        gexf = urllib.request.urlopen(link.get_attribute('href'), timeout=60).read()
        root = ET.fromstring(gexf)
        self.assertTrue(root.tag.endswith('gexf'), root.tag)
        nodes = [n.get('label') for n in root.iter() if n.tag.endswith('}node')]
        self.assertIn('DEBIAN-FAQ-RU', [(n or '').upper() for n in nodes])
        self.close_colorbox()
        self.assertEqual([], self.console_errors())

    def test_cluster_classifier_restart_and_labels(self):
        # The cluster report's classifier: "в виде текста" reads the text.
        src = [o for o in urllib.request.urlopen(SRV.base + 'get_feat_types?show=json',
                                                 timeout=30).read().decode().split('{')
               if 'ИСТОЧНИК' in o]
        self.assertTrue(src, 'the source type has its display name')
        src_id = re.search(r'"id":"?(\d+)', src[0]).group(1)
        base = {'reqtext': QUERY, 'clust_report': '1', 'show': 'html',
                'clust_report_doc_ft': src_id, 'clust_report_cls_data': 'Установка=установка',
                'clust_report_doc_min_rank': '-1'}
        for kind, shown in (('3', True), ('1', False)):
            with self.subTest(cls_type=kind):
                p = dict(base, clust_report_cls_type=kind)
                page = urllib.request.urlopen(SRV.base + '?' + urllib.parse.urlencode(p),
                                              timeout=120).read().decode()
                self.assertNotIn('Error:', page)
                self.assertEqual(shown, '>Установка[' in page)
        # The restart link asks first; a plain GET restarts nothing.
        d = self.driver
        d.get(SRV.base)
        self.by('#restart-button')[0].click()
        self.wait(lambda d: self.by('#restart-confirm'), what='the question')
        self.assertIn('Перезапустить поисковую службу?', d.find_element('tag name', 'body').text)
        self.shot('restart-question')
        d.find_element('link text', 'Отмена').click()
        self.wait(lambda d: self.by('#main_form'), what='the search page')
        # The page's own words are Russian: the type lists show display
        # names, the overlay box closes with "закрыть".
        for sel in ('#orderby option', '#feat_type option', '#clust_report_doc_ft option'):
            with self.subTest(list=sel):
                texts = [o.get_attribute('textContent') for o in self.by(sel)]
                self.assertFalse([t for t in texts if re.search(r'\*(HDR|NDX)|\b(LEM|SLF)\b', t)],
                                 texts)
        self.by('#help-button')[0].click()
        self.colorbox_text()
        self.assertEqual('закрыть', self.by('#cboxClose')[0].text)
        self.close_colorbox()
        self.assertEqual([], self.console_errors())

    # The tag editor's buttons: a tag is added, chosen, described, saved and
    # read back by a fresh page.
    def test_tag_editor_adds_and_describes_a_tag(self):
        d = self.driver
        d.get(SRV.base + 'edit/tag/')
        name = d.find_element('id', 'name')
        name.send_keys('ТЕСТОВЫЙ ТЕГ')
        d.find_element('id', 'add-btn').click()
        item = self.wait(lambda d: self.by('#feat-list-index td[item="ТЕСТОВЫЙ ТЕГ"]'),
                         timeout=10, what='the new tag in the list')[0]
        item.click()
        data = self.wait(lambda d: [e for e in self.by('#edit_data') if e.is_enabled()],
                         timeout=10, what='the description open')[0]
        data.send_keys('пакеты И установка')
        d.find_element('id', 'save-btn').click()
        self.wait(lambda d: 'save' in d.find_element('id', 'edit-status').text, timeout=10,
                  what='the save answer')
        d.get(SRV.base + 'edit/tag/')
        self.wait(lambda d: self.by('#feat-list-index td[item="ТЕСТОВЫЙ ТЕГ"]'), timeout=10,
                  what='the tag after a reload')[0].click()
        self.wait(lambda d: d.find_element('id', 'edit_data').get_attribute('value') ==
                  'пакеты И установка', timeout=10, what='the saved description')
        self.shot('tag-editor')
        d.find_element('id', 'del-btn').click()
        self.wait(lambda d: not self.by('#feat-list-index td[item="ТЕСТОВЫЙ ТЕГ"]'), timeout=10,
                  what='the tag deleted')
        self.assertEqual([], self.console_errors())

    def test_empty_query_and_no_results_say_so(self):
        d = self.driver
        d.get(SRV.base)
        d.find_element('css selector', '#main_form button.submit-btn').click()
        msg = self.wait(lambda d: [e for e in self.by('.req-empty') if e.is_displayed()],
                        what='the empty-query message')
        self.assertIn('Введите запрос', msg[0].text)
        self.assertTrue(self.by('#req_text'), 'the form stays for the next query')

        d.get(SRV.base)
        d.find_element('id', 'req_text').send_keys('зюйдвестовскаякварцеграфия')
        d.find_element('css selector', '#main_form button.submit-btn').click()
        msg = self.wait(lambda d: [e for e in self.by('.res-none') if e.is_displayed()],
                        what='the no-results message')
        self.assertIn('ничего не найдено', msg[0].text)
        self.assertFalse(self.shown('select#informer_ft'))
        self.assertFalse(self.shown('table.res-tbl'))
        self.shot('no-results')
        self.assertEqual([], self.console_errors())

    def test_document_view_opens_at_the_first_hit(self):
        d = self.driver
        self.search(doccnt='10')
        # Every document of the page: the view opens where its first hit is,
        # scrolled down when that lies below the first screen (a low window
        # puts some below it).
        d.set_window_size(1280, 360)
        self.addCleanup(d.set_window_size, 1280, 1000)
        hrefs = [r.find_element('css selector', 'a.rtd-link').get_attribute('href')
                 for r in self.rows()]
        scrolled = 0
        for href in hrefs:
            with self.subTest(href=href):
                self.assertTrue(href.endswith('#findwinflag'), href)
                d.get(href)
                hit = self.wait(lambda d: self.by('.first-hit'), timeout=10,
                                what='the first hit')[0]
                top, y, h = d.execute_script(
                    'return [arguments[0].getBoundingClientRect().top, window.scrollY,'
                    ' window.innerHeight]', hit)
                self.assertTrue(0 <= top < h, (top, h))
                if top + y > h:
                    self.assertGreater(y, 0)
                    scrolled += 1
                    self.shot('document-view-scrolled')
        self.assertGreater(scrolled, 0, 'some first hit lies below the first screen')
        self.shot('document-view')
        # Nothing in the view points at files of the document's old folder.
        own = d.execute_script(
            'return Array.from(document.querySelectorAll("[src],[href]")).map(function (e) {'
            '  return e.getAttribute("src") || e.getAttribute("href"); })')
        for u in own:
            with self.subTest(url=u):
                self.assertTrue(re.match(r'(#|https?:|mailto:|ftp:|data:|/html/)', u), u)
        self.assertEqual([], self.console_errors())

    def test_made_up_paths_answer_404(self):
        import urllib.error
        for path in ('images/prev.png', 'no/such/page', 'doc_text/x.html', 'index.html',
                     'html/no-such-file.js'):
            with self.subTest(path=path):
                with self.assertRaises(urllib.error.HTTPError) as e:
                    urllib.request.urlopen(SRV.base + path, timeout=30).read()
                self.assertEqual(404, e.exception.code)
        # The known pages still answer.
        for path in ('', 'doc_text', 'html/help.html'):
            with self.subTest(path=path):
                self.assertEqual(200, urllib.request.urlopen(SRV.base + path, timeout=30).status)


SRV = None
SRV_DOCS = 0
SRV_HAS_SENTIMENT = False
SRV_TYPES = set()  # the feature types of the collection


def run_tests(server, names):
    """The tests of the running script (all, or those named) against the
    server, which is stopped afterwards; the exit status."""
    try:
        result = unittest.main(argv=[sys.argv[0], '-v'] + names, exit=False).result
    finally:
        if server.proc.poll() is not None:
            print(server.log_text())
        server.stop()
    return 0 if result.wasSuccessful() else 1


def main():
    if len(sys.argv) < 5:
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
    try:
        import selenium  # noqa: F401
    except ImportError:
        print('skipped: python3-selenium is not installed')
        return SKIP
    dicts = os.path.abspath(dicts)
    global SRV
    work = tempfile.mkdtemp(prefix='vostrel-browser-coll-')
    try:
        subprocess.check_call([os.path.join(HERE, 'make_collection.sh'), work,
                               os.path.dirname(os.path.dirname(tolvask)), dicts])
        SRV = Server(program, work)
        global SRV_DOCS, SRV_HAS_SENTIMENT
        SRV_DOCS = int(urllib.request.urlopen(SRV.base + 'get_doc_count', timeout=30).read())
        with open(os.path.join(SRV.dir, 'idx', 'IDX_1', 'idx_descr.txt'), 'rb') as f:
            for line in f.read().decode('cp1251').splitlines():
                if line.startswith('FEAT_TYPE='):
                    SRV_TYPES.add(line.split(',')[1])
        SRV_HAS_SENTIMENT = 'SMTA_RUBR*HDR' in SRV_TYPES
        return run_tests(SRV, sys.argv[5:])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
