#!/usr/bin/env python3
"""Regenerates data/sample/ (or a larger corpus) from the Russian Debian
documentation packages installed on this machine, converted to Windows-1251.

    data/make_sample.py                      # the committed sample
    data/make_sample.py --corpus OUT_DIR     # everything, for benchmarks

The output depends only on the installed package contents: files are taken in
sorted order, nothing random or dated is written, so running it twice gives
the same bytes. Characters Windows-1251 lacks are replaced by their plain
decomposition (e.g. accented Latin letters) or by "?".
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import unicodedata

FORTUNE_DIR = "/usr/share/games/fortunes/ru"
MAINT_GUIDE_DIR = "/usr/share/doc/maint-guide-ru/html"
FAQ_DIR = "/usr/share/doc/debian/FAQ/ru"
DEVREF_DIR = "/usr/share/developers-reference/ru"
MAN_DIR = "/usr/share/man/ru"
GIMP_HELP_DIR = "/usr/share/gimp/2.0/help/ru"

# Sample limits: a few hundred documents, a few MB in all.
SAMPLE_FORTUNES_PER_DOC = 10
SAMPLE_FORTUNE_DOCS_PER_FILE = 3
SAMPLE_MAN_MIN_BYTES = 1500
SAMPLE_MAN_MAX_BYTES = 12000
# Whole-book pages repeat the chapters; the search page has no text.
DEVREF_SKIP = {"developers-reference.html", "search.html", "genindex.html"}

PACKAGES = ["fortunes-ru", "maint-guide-ru", "debian-faq-ru",
            "developers-reference-ru", "manpages-ru"]


def to_cp1251(text):
    out = bytearray()
    for ch in text:
        try:
            out += ch.encode("cp1251")
            continue
        except UnicodeEncodeError:
            pass
        plain = unicodedata.normalize("NFKD", ch)
        enc = plain.encode("cp1251", errors="ignore") if plain != ch else b""
        out += enc if enc else b"?"
    return bytes(out)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def html_to_cp1251(text):
    # The declared code page must follow the bytes.
    text = re.sub(r'(<\?xml[^>]*encoding=")[^"]*(")', r"\1windows-1251\2", text, count=1)
    text = re.sub(r"(charset=[\"']?)utf-8", r"\1windows-1251", text, flags=re.I)
    return to_cp1251(text)


def fortune_files():
    names = []
    for name in sorted(os.listdir(FORTUNE_DIR)):
        path = os.path.join(FORTUNE_DIR, name)
        if name.endswith((".dat", ".u8")) or os.path.islink(path) or not os.path.isfile(path):
            continue
        names.append(name)
    return names


def split_fortunes(text):
    parts = re.split(r"^%\s*$", text, flags=re.M)
    return [p.strip("\n") for p in parts if p.strip()]


def make_fortunes(out, per_doc, docs_per_file):
    count = 0
    for name in fortune_files():
        with open(os.path.join(FORTUNE_DIR, name), encoding="utf-8", errors="replace") as f:
            fortunes = split_fortunes(f.read())
        groups = [fortunes[i:i + per_doc] for i in range(0, len(fortunes), per_doc)]
        if docs_per_file:
            groups = groups[:docs_per_file]
        safe = re.sub(r"[^A-Za-z0-9_.-]", "_", name)
        for n, group in enumerate(groups, 1):
            text = "\n\n".join(group) + "\n"
            write(os.path.join(out, "fortunes", "%s-%03d.txt" % (safe, n)),
                  to_cp1251(text).replace(b"\n", b"\r\n"))
            count += 1
    return count


def make_html(out, folder, src_dir, skip=()):
    count = 0
    for name in sorted(os.listdir(src_dir)):
        if not name.endswith(".html") or name in skip:
            continue
        with open(os.path.join(src_dir, name), encoding="utf-8", errors="replace") as f:
            write(os.path.join(out, folder, name), html_to_cp1251(f.read()))
        count += 1
    return count


def render_man(path):
    env = {"PATH": "/usr/bin:/bin", "MANWIDTH": "80", "MANPAGER": "cat", "PAGER": "cat",
           "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
    res = subprocess.run(["man", "-E", "UTF-8", "--nh", "--nj", "-l", path],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, check=False)
    text = res.stdout.decode("utf-8", errors="replace")
    # Drop any overstrike formatting that a pager setting may leave.
    return re.sub(r".\x08", "", text)


def man_pages():
    pages = []
    for sec in sorted(os.listdir(MAN_DIR)):
        if not re.fullmatch(r"man[1-8]", sec):
            continue
        for name in sorted(os.listdir(os.path.join(MAN_DIR, sec))):
            path = os.path.join(MAN_DIR, sec, name)
            if name.endswith(".gz") and os.path.isfile(path) and not os.path.islink(path):
                pages.append(path)
    return pages


def make_man(out, min_bytes, max_bytes):
    count = 0
    for path in man_pages():
        text = render_man(path)
        size = len(text.encode("utf-8"))
        if size < min_bytes or (max_bytes and size > max_bytes):
            continue
        name = os.path.basename(path)[:-3] + ".txt"
        write(os.path.join(out, "manpages", name), to_cp1251(text).replace(b"\n", b"\r\n"))
        count += 1
    return count


def make_gimp_help(out):
    count = 0
    if not os.path.isdir(GIMP_HELP_DIR):
        return 0
    for root, dirs, files in os.walk(GIMP_HELP_DIR):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(".html"):
                continue
            src = os.path.join(root, name)
            rel = os.path.relpath(src, GIMP_HELP_DIR).replace(os.sep, "__")
            with open(src, encoding="utf-8", errors="replace") as f:
                write(os.path.join(out, "gimp-help", rel), html_to_cp1251(f.read()))
            count += 1
    return count


def clear(out):
    for sub in ("fortunes", "maint-guide", "debian-faq", "developers-reference", "manpages",
                "gimp-help"):
        shutil.rmtree(os.path.join(out, sub), ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--corpus", metavar="OUT_DIR",
                        help="write every document of the packages (gimp-help-ru too) there")
    args = parser.parse_args()
    full = bool(args.corpus)
    out = args.corpus or os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample")
    clear(out)
    steps = [
        ("fortunes", lambda: make_fortunes(out, SAMPLE_FORTUNES_PER_DOC if not full else 1,
                                           0 if full else SAMPLE_FORTUNE_DOCS_PER_FILE)),
        ("maint-guide", lambda: make_html(out, "maint-guide", MAINT_GUIDE_DIR)),
        ("debian-faq", lambda: make_html(out, "debian-faq", FAQ_DIR)),
        ("developers-reference",
         lambda: make_html(out, "developers-reference", DEVREF_DIR, DEVREF_SKIP)),
        ("manpages", lambda: make_man(out, 0 if full else SAMPLE_MAN_MIN_BYTES,
                                      0 if full else SAMPLE_MAN_MAX_BYTES)),
    ]
    if full:
        steps.append(("gimp-help", lambda: make_gimp_help(out)))
    # One line per package as it is done: the whole corpus takes minutes.
    for name, make in steps:
        print("%-22s %5d documents" % (name, make()), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
