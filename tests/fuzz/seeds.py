#!/usr/bin/env python3
"""Writes a small seed corpus for every fuzz target: seeds.py OUT_DIR makes OUT_DIR/<target>/<n>."""
import hashlib
import io
import json
import os
import re
import sqlite3
import struct
import sys
import tempfile
import zipfile
import zlib

RSS = b"""<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/" xmlns:media="http://search.yahoo.com/mrss/">
<channel><title>Tide &amp; Moor</title><link>https://example.org/</link>
<item><title>First</title><link>/posts/1</link><guid isPermaLink="false">p1</guid>
<pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate><description>&lt;p&gt;Hello &lt;img src="a.png"&gt;&lt;/p&gt;</description>
<content:encoded><![CDATA[<p>Body <b>bold</b></p>]]></content:encoded>
<enclosure url="https://example.org/a.mp3" length="12" type="audio/mpeg"/><media:thumbnail url="t.jpg"/></item>
</channel></rss>"""
ATOM = """<?xml version="1.0"?><feed xmlns="http://www.w3.org/2005/Atom" xml:base="https://example.org/blog/">
<title type="html">Blog &lt;i&gt;x&lt;/i&gt;</title><link rel="alternate" href="./"/><icon>i.png</icon>
<entry><id>tag:example.org,2024:1</id><title>Über</title><updated>2024-02-29T12:00:00+01:00</updated>
<link href="e1"/><author><name>Ann</name></author><summary>Short</summary>
<content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><p>Long <a href="x">link</a></p></div></content></entry>
</feed>""".encode()
RDF = b"""<?xml version="1.0"?><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
xmlns="http://purl.org/rss/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/">
<channel rdf:about="https://example.org/"><title>R</title><link>https://example.org/</link></channel>
<item rdf:about="https://example.org/1"><title>One</title><link>https://example.org/1</link>
<dc:date>2004-05-06T07:08:09Z</dc:date><dc:creator>Bo</dc:creator></item></rdf:RDF>"""
JSON_FEED = json.dumps({
    "version": "https://jsonfeed.org/version/1.1", "title": "J", "home_page_url": "https://example.org/",
    "items": [{"id": "1", "url": "/1", "title": "T", "content_html": "<p>x</p>", "date_published": "2020-01-01T00:00:00Z",
               "attachments": [{"url": "a.mp3", "mime_type": "audio/mpeg"}]},
              {"id": 2, "content_text": "plain"}]}).encode()
LATIN1 = '<?xml version="1.0" encoding="iso-8859-1"?><rss version="0.91"><channel><title>Caf\xe9</title>' \
         '<item><title>\xe9t\xe9</title><link>http://example.org/e</link></item></channel></rss>'.encode("latin-1")

OPML = b"""<?xml version="1.0"?><opml version="2.0"><head><title>Subs</title></head><body>
<outline text="Tech"><outline type="rss" text="A" title="Feed A" xmlUrl="https://a.example/feed" htmlUrl="https://a.example/"/>
<outline text="Deeper"><outline xmlUrl="https://b.example/rss"/></outline></outline>
<outline text="Top" xmlUrl="http://c.example/atom.xml"/></body></opml>"""

HTML = [
    b'<p>Hi <a href="../x?y=1#z" onclick="evil()">link</a><script>alert(1)</script><img src="data:x" srcset="a.png 1x, b.png 2x"></p>',
    b'<table><tr><td rowspan=2>a<td>b</table><ul><li>one<li>two</ul><pre><code class="language-c">int x;</code></pre>',
    b'<div style="color:red"><iframe src="https://www.youtube.com/embed/x"></iframe><video src=v.mp4 controls><source src=s.webm></video></div>',
    b'<svg><math><style>p{}</style></math></svg><noscript><p>n</p></noscript><br/><hr><wbr>&amp;&lt;&#x1F600;&nbsp;',
    b'<blockquote><p>q</p></blockquote><figure><img src="/i.jpg" alt="a"><figcaption>c</figcaption></figure><a href="javascript:x">j</a>',
]

PAGE = b"""<!doctype html><html><head><meta charset="utf-8"><title>Story | Site</title>
<meta property="og:title" content="Story"></head><body><nav><a href="/">Home</a> <a href="/a">A</a></nav>
<article><h1>Story</h1>""" + b"".join(
    b"<p>Paragraph %d tells a long tale of tides, moors and the people who read feeds by lamplight, with commas, "
    b"and enough words to count as text.</p>" % i for i in range(8)) + b"""<img src="pic.jpg"></article>
<aside class="sidebar"><a href="/1">x</a><a href="/2">y</a></aside><footer>(c)</footer></body></html>"""
PAGE_1252 = b'<html><head><meta http-equiv="Content-Type" content="text/html; charset=windows-1252"></head><body><div>' + \
    b"<p>Caf\xe9 \x93quoted\x94 text that goes on and on for a while so that it is long enough.</p>" * 6 + b"</div></body></html>"

URLS = [
    b"https://user:pa%20ss@EXAMPLE.org:443/a/./b/../c?q=1#f",
    b"https://example.org/a/b\n../../c/d?x#y",
    b"http://[::1]:8080/\n//other.example/p",
    b"file:///C:/dir/../x\nfile.txt",
    b"https://xn--nxasmq6b.example/\nhttps://b\xc3\xbccher.example/\xe2\x82\xac",
    b"mailto:a@example.org\n?subject=x",
    b"http://192.168.0.257/\nhttp://0x7f.1/",
    b"data:text/plain,hello world",
    b"https://example.org/?a=b&c\n#only",
]


def zip_bytes(entries, method=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data, *rest in entries:
            z.writestr(zipfile.ZipInfo(name), data, compress_type=rest[0] if rest else method)
    return out.getvalue()


def epub(version="3.0"):
    opf = f"""<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="{version}" unique-identifier="id">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Seed Book</dc:title><dc:creator>Ann</dc:creator>
<dc:language>en</dc:language><meta name="cover" content="cov"/></metadata>
<manifest><item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>
<item id="c1" href="text/ch1.xhtml" media-type="application/xhtml+xml"/>
<item id="c2" href="text/ch2.xhtml" media-type="application/xhtml+xml"/>
<item id="cov" href="img/cover.png" media-type="image/png" properties="cover-image"/></manifest>
<spine toc="ncx"><itemref idref="c1"/><itemref idref="c2"/></spine></package>"""
    nav = """<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body>
<nav epub:type="toc"><ol><li><a href="text/ch1.xhtml">One</a></li><li><a href="text/ch2.xhtml#s">Two</a></li></ol></nav></body></html>"""
    ncx = """<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/"><navMap><navPoint id="a"><navLabel><text>One</text></navLabel>
<content src="text/ch1.xhtml"/></navPoint></navMap></ncx>"""
    ch = lambda n: f"""<html xmlns="http://www.w3.org/1999/xhtml"><head><title>C{n}</title></head><body><h1>Chapter {n}</h1>
<p>Text of chapter {n}.</p><img src="../img/cover.png"/><a href="ch1.xhtml#top">back</a></body></html>"""
    png = b"\x89PNG\r\n\x1a\n" + b"\0" * 16
    return zip_bytes([
        ("mimetype", b"application/epub+zip", zipfile.ZIP_STORED),
        ("META-INF/container.xml", b'<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
         b'<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>'),
        ("OEBPS/content.opf", opf), ("OEBPS/nav.xhtml", nav), ("OEBPS/toc.ncx", ncx),
        ("OEBPS/text/ch1.xhtml", ch(1)), ("OEBPS/text/ch2.xhtml", ch(2)), ("OEBPS/img/cover.png", png)])


def palmdoc(text):
    # Literal runs only: a valid PalmDOC stream that the decoder must copy through.
    out = bytearray()
    for i in range(0, len(text), 8):
        chunk = text[i:i + 8]
        out.append(len(chunk))
        out += chunk
    return bytes(out)


def mobi(compression):
    text = b"<html><body><h1>Title</h1><p>Some text of the book.</p><mbp:pagebreak/><p>More text here.</p>" \
           b"<img recindex=\"1\"></body></html>"
    body = palmdoc(text) if compression == 2 else text
    title = b"Seed Mobi"
    header_len = 0xE8
    mobi_header = bytearray(header_len)
    mobi_header[0:4] = b"MOBI"
    struct.pack_into(">I", mobi_header, 4, header_len)
    struct.pack_into(">I", mobi_header, 12, 65001)  # UTF-8
    exth = b"EXTH" + struct.pack(">II", 12 + 8 + len(b"Ann") + 12, 2) + struct.pack(">II", 100, 8 + 3) + b"Ann" + \
        struct.pack(">III", 201, 12, 0)
    record0 = bytearray(struct.pack(">HHIHHI", compression, 0, len(text), 1, 4096, 0)) + mobi_header + exth
    title_at = len(record0)
    record0 += title + b"\0\0"
    struct.pack_into(">I", record0, 128, 0x40)  # EXTH follows the header
    struct.pack_into(">II", record0, 84, title_at, len(title))
    struct.pack_into(">I", record0, 108, 2)  # first image record
    image = b"\x89PNG\r\n\x1a\n" + b"\0" * 8
    records = [bytes(record0), body, image]
    start = 78 + 8 * len(records) + 2
    db = bytearray(b"Seed".ljust(32, b"\0")) + bytes(28) + b"BOOKMOBI" + bytes(8) + struct.pack(">H", len(records))
    offsets = []
    for r in records:
        offsets.append(start)
        start += len(r)
    for i, off in enumerate(offsets):
        db += struct.pack(">II", off, i)
    db += b"\0\0"
    for r in records:
        db += r
    return bytes(db)


TXT = [
    "第一章 开始\n\n这是第一章的正文。\n\n第二章 继续\n\n正文。\n".encode("utf-8"),
    "Chapter 1\n\nIt was a dark night.\r\n\r\nChapter 2\n\nMorning.\n".encode("utf-16"),
    "第一回 测试\n内容\n".encode("gb18030"),
]


def sse():
    return [
        b"event: message\ndata: {\"a\":1}\n\ndata: line1\ndata: line2\n\n",
        b": comment\r\nid: 7\r\nretry: 10\r\ndata:no space\r\n\r\ndata: [DONE]\n\n",
        b"\xef\xbb\xbfevent: delta\ndata: x\n\revent: end\rdata\r\r",
    ]


def wire():
    gr = {"subscriptions": [{"id": "feed/https://a.example/rss", "title": "A", "url": "https://a.example/rss",
                             "htmlUrl": "https://a.example/", "categories": [{"id": "user/-/label/Tech", "label": "Tech"}]}]}
    gr_page = {"continuation": "c1", "items": [{"id": "tag:google.com,2005:reader/item/00000000000001ff", "title": "T",
               "published": 1700000000, "crawlTimeMsec": "1700000000123", "canonical": [{"href": "https://a.example/1"}],
               "summary": {"content": "<p>x</p>"}, "origin": {"streamId": "feed/https://a.example/rss"},
               "categories": ["user/-/state/com.google/read", "user/-/state/com.google/starred"], "author": "Ann"}]}
    mf = [{"id": 5, "title": "M", "feed_url": "https://m.example/feed", "site_url": "https://m.example/",
           "category": {"id": 1, "title": "All"}}]
    mf_page = {"total": 1, "entries": [{"id": 9, "feed_id": 5, "title": "E", "url": "https://m.example/e", "content": "<b>c</b>",
               "published_at": "2024-01-02T03:04:05Z", "status": "unread", "starred": True, "author": "",
               "enclosures": [{"url": "https://m.example/a.mp3", "mime_type": "audio/mpeg"}]}]}
    tt = {"seq": 0, "status": 0, "content": [{"id": 3, "title": "F", "feed_url": "https://t.example/", "cat_id": 2}]}
    tt_page = {"seq": 0, "status": 0, "content": [{"id": 11, "feed_id": "3", "title": "H", "link": "https://t.example/h",
               "content": "<p>h</p>", "updated": 1700000000, "unread": False, "marked": True}]}
    fever = {"api_version": 3, "auth": 1, "feeds": [{"id": 1, "title": "Fv", "url": "https://f.example/rss", "site_url": ""}],
             "groups": [{"id": 1, "title": "G"}], "feeds_groups": [{"group_id": 1, "feed_ids": "1,2"}]}
    fever_page = {"api_version": 3, "auth": 1, "total_items": 1, "items": [{"id": 4, "feed_id": 1, "title": "I", "html": "<i>i</i>",
                  "url": "https://f.example/i", "is_saved": 1, "is_read": 0, "created_on_time": 1700000000}]}
    docs = [(0, gr), (1, gr_page), (2, mf), (3, mf_page), (4, tt), (5, tt_page), (6, fever), (7, fever_page)]
    out = [bytes([k]) + json.dumps(d).encode() for k, d in docs]
    out.append(b"\x01SID=x\nLSID=y\nAuth=token123\n")
    return out


def ui_package():
    manifest = {"schema": 1, "version": "0.3.0", "revision": 1, "min_shell": "0.2.0", "max_shell": "0.9.0",
                "api_version": 1, "notes": "n", "files": [{"path": "index.html", "size": 4,
                "sha256": "0" * 64}, {"path": "assets/app.js", "size": 5, "sha256": "1" * 64}]}
    text = json.dumps(manifest).encode()
    package = zip_bytes([("manifest.json", text), ("manifest.sig", b"A" * 103 + b"="), ("index.html", b"<p/>"),
                         ("assets/app.js", b"run()")])
    return [package, text]


def backup():
    # A database of the current schema: the migrations are read from the store's sources and applied with their
    # ledger rows, so that the staged copy passes every check and reaches the start-up steps.
    source = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "core", "store",
                               "migrations.cpp"), encoding="utf-8").read()
    texts = dict(re.findall(r'constexpr const char\* (v\d+) = R"sql\((.*?)\)sql";', source, re.S))
    ledger = re.findall(r'\{(\d+), "([^"]*)", (v\d+)\}', source)
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "data.db")
        db = sqlite3.connect(path, isolation_level=None)
        db.execute("PRAGMA page_size = 512")  # small pages keep the stored copy within the fuzzer's input limit
        db.execute("CREATE TABLE schema_migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL, "
                   "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, "
                   "checksum BLOB NOT NULL, execution_time BIGINT NOT NULL)")
        for version, description, name in ledger:
            db.executescript(texts[name])
            db.execute("INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
                       "VALUES (?, ?, TRUE, ?, 0)",
                       (int(version), description, hashlib.sha384(texts[name].encode()).digest()))
        db.execute("INSERT INTO feeds (url, title, created_at) VALUES ('https://example.org/feed', 'Tide', 1700000000)")
        db.close()
        with open(path, "rb") as f:
            database = f.read()

    def manifest(ebooks, local_storage, **extra):
        value = {"format": "quillmoor-backup", "version": 1, "app_version": "0.1.0", "created_at": 1700000000,
                 "includes": {"ebooks": ebooks, "localStorage": local_storage}}
        value.update(extra)
        return json.dumps(value, indent=2).encode()

    prefs = json.dumps({"theme": "dark", "fontSize": "16"}).encode()
    book = [("ebooks/0123456789abcdef/book.epub", b"PK\3\4 not really"),
            ("ebooks/0123456789abcdef/cover.png", b"\x89PNG\r\n\x1a\n"), ("ebooks/", b"")]
    array_form = json.dumps(["quillmoor-backup", 1, "0.1.0", 0, [False, False]]).encode()
    return [
        zip_bytes([("manifest.json", manifest(False, False)), ("data.db", database)]),
        zip_bytes([("manifest.json", manifest(True, True, later="x")), ("data.db", database),
                   ("localstorage.json", prefs)] + book),
        zip_bytes([("manifest.json", manifest(True, False)), ("data.db", database, zipfile.ZIP_STORED),
                   ("ebooks\\abc\\x.txt", b"x"), ("ebooks/abc/", b"")]),
        zip_bytes([("manifest.json", array_form), ("data.db", b"SQLite format 3\0" + bytes(84))]),
        manifest(True, True),
    ]


def main():
    out = sys.argv[1]
    seeds = {
        "feed": [RSS, ATOM, RDF, JSON_FEED, LATIN1],
        "opml": [OPML],
        "sanitize": HTML,
        "fulltext": [PAGE, PAGE_1252],
        "url": URLS,
        "ebook": [b"\0" + epub("3.0"), b"\0" + epub("2.0"), b"\1" + mobi(1), b"\1" + mobi(2)] + [b"\2" + t for t in TXT],
        "zip": [zip_bytes([("a.txt", b"hello " * 50, m), ("dir/", b""), ("b/c.bin", bytes(range(256)), m)])
                for m in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA)],
        "inflate64": [],
        "sse": sse(),
        "wire": wire(),
        "ui_package": ui_package(),
        "backup": backup(),
    }
    # Raw deflate streams; with the low bit set the target reads them as Deflate64, which shares their codes.
    for flag in (0, 1):
        for data in (b"", bytes(range(256)) * 3, b"abcabcabc tide moor " * 400):
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            seeds["inflate64"].append(bytes([flag]) + c.compress(data) + c.flush())
    for target, items in seeds.items():
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        for i, data in enumerate(items):
            with open(os.path.join(folder, f"seed{i}"), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
