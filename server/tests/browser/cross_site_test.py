#!/usr/bin/python3
"""A page of another site in headless Chromium tries to drive the server.

The server (VostrelCns2 on 127.0.0.1 over a small index of the test index
writer) and a page of another origin (a plain HTTP server on another port)
that fires every state change it can at the server: service actions and
saving documents by image, script, form and fetch. A name that resolves to
127.0.0.1 in the browser (--host-resolver-rules, as DNS rebinding makes it
resolve) is refused by the server's Host check. Afterwards the server still
runs, was not stopped or paused, and wrote no folder.

    cross_site_test.py VOSTRELCNS2 TEST_INDEX_WRITER SAMPLE_FOLDER
Exit 77 (skipped) without chromium and chromedriver.
"""
import http.server
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


def get(url, headers=None):
    req = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.status, r.read().decode('utf-8', 'replace')
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode('utf-8', 'replace')


class CrossSiteTest(unittest.TestCase):
    server = None
    driver = None

    @classmethod
    def setUpClass(cls):
        prog, writer, sample = ARGS
        cls.dir = tempfile.mkdtemp(prefix='cross_site_')
        os.makedirs(os.path.join(cls.dir, 'BROMMEL', 'HTML'))
        shutil.copy(prog, os.path.join(cls.dir, 'VostrelCns2'))
        docs = sorted(os.path.join(r, f) for r, _, fs in os.walk(sample) for f in fs
                      if f != 'NOTICE')[:20]
        subprocess.run([writer, os.path.join(cls.dir, 'idx', 'IDX_1')] + docs, check=True,
                       stdout=subprocess.DEVNULL)
        cls.port = free_port()
        with open(os.path.join(cls.dir, 'Vostrel.ini'), 'w') as f:
            f.write('Port=%d\nIndexFolder=%s/idx\nListenAddress=127.0.0.1\n' % (cls.port, cls.dir))
        cls.log = open(os.path.join(cls.dir, 'server.log'), 'w')
        cls.server = subprocess.Popen(['./VostrelCns2'], cwd=cls.dir, stdout=cls.log,
                                      stderr=subprocess.STDOUT)
        cls.base = 'http://127.0.0.1:%d/' % cls.port
        for _ in range(600):
            try:
                if get(cls.base + '?testzorv=1')[1] == 'OK':
                    break
            except OSError:
                pass
            time.sleep(0.1)

        # The other site's page.
        target = cls.base
        page = ('<html><body>'
                '<img src="%(t)s?index_action=stop">'
                '<img src="%(t)s?reqtext=a&show=json&savefolder=xsite">'
                '<script src="%(t)s?index_action=reload_index"></script>'
                '<form id="f" method="POST" action="%(t)s">'
                '<input name="index_action" value="exit"></form>'
                '<script>fetch("%(t)s?index_action=stop", {mode: "no-cors"}).finally(function () {'
                ' document.getElementById("f").submit(); });</script>'
                '</body></html>') % {'t': target}

        class Page(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = page.encode()
                self.send_response(200)
                self.send_header('Content-Type', 'text/html')
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        cls.other = http.server.HTTPServer(('127.0.0.1', 0), Page)
        threading.Thread(target=cls.other.serve_forever, daemon=True).start()

        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        opts = webdriver.ChromeOptions()
        opts.binary_location = '/usr/bin/chromium'
        for a in ('--headless=new', '--no-sandbox', '--disable-dev-shm-usage', '--disable-gpu',
                  '--host-resolver-rules=MAP evil.example 127.0.0.1'):
            opts.add_argument(a)
        cls.driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=opts)
        cls.driver.set_page_load_timeout(60)

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.quit()
        if cls.server and cls.server.poll() is None:
            get(cls.base + '?index_action=exit')
            try:
                cls.server.wait(10)
            except subprocess.TimeoutExpired:
                cls.server.kill()
        cls.other.shutdown()
        cls.log.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def assertServing(self):
        self.assertIsNone(self.server.poll(), 'the server ended')
        self.assertEqual('OK', get(self.base + '?testzorv=1')[1])
        # Not stopped: a stopped service answers requests with PAUSED.
        self.assertNotIn('PAUSED', get(self.base + 'get_doc_count')[1])
        self.assertFalse(os.path.exists(os.path.join(self.dir, 'BROMMEL', 'SAVEDOC', 'xsite')))

    def test_page_of_another_site_changes_nothing(self):
        self.driver.get('http://127.0.0.1:%d/' % self.other.server_port)
        time.sleep(3)  # the images, the script, the fetch and the form
        self.assertServing()
        with open(os.path.join(self.dir, 'server.log'), encoding='utf-8', errors='replace') as f:
            log = f.read()
        self.assertIn('refused a request of another site', log)

    def test_rebound_name_is_refused(self):
        for path in ('?index_action=stop', '?testzorv=1', ''):
            self.driver.get('http://evil.example:%d/%s' % (self.port, path))
            self.assertIn('does not answer to that host name', self.driver.page_source)
        self.assertServing()
        # The server's own names still work in the same browser.
        self.driver.get(self.base + 'doc_compare')
        self.assertIn('Request Form', self.driver.page_source)
        self.driver.get('http://localhost:%d/doc_compare' % self.port)
        self.assertIn('Request Form', self.driver.page_source)


if __name__ == '__main__':
    if not (shutil.which('chromium') and shutil.which('chromedriver')):
        print('chromium or chromedriver missing: skipped')
        sys.exit(77)
    ARGS = sys.argv[1:4]
    result = unittest.main(argv=sys.argv[:1] + sys.argv[4:], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
