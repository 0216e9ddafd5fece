"""Window tests of the bookshelf: importing through the add dialog, covers, paged chapters and the PDF viewer.

Every book is made here at test time in a scratch folder and removed afterwards.
"""
import os
import shutil
import struct
import tempfile
import time
import zipfile
import zlib

from run import CLICK_TEXT, keep_screenshot, type_into, wait_for

# ---------------------------------------------------------------------------------------------- book makers


def picture(width, height, rgb=None, noise=False):
    """A PNG: one colour, or random pixels stored uncompressed, so that its size is width x height x 3."""
    if noise:
        raw = b"".join(b"\0" + os.urandom(width * 3) for _ in range(height))
        data = zlib.compress(raw, 0)
    else:
        raw = b"".join(b"\0" + bytes(rgb or (40, 120, 200)) * width for _ in range(height))
        data = zlib.compress(raw)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def epub(path, title, author, chapters, pictures, cover=None, hrefs=None):
    """chapters: (file name, heading, body html) in reading order; pictures: {file name: PNG bytes};
    cover: the file name among `pictures` that is the cover; hrefs: {file name: the href the package gives it},
    for pictures named otherwise than by their file name."""
    manifest = [f'<item id="c{i}" href="{name}" media-type="application/xhtml+xml"/>'
                for i, (name, _, _) in enumerate(chapters)]
    mark = ' properties="cover-image"'
    manifest += [f'<item id="p{i}" href="{(hrefs or {}).get(name, name)}" media-type="image/png"'
                 f'{mark if name == cover else ""}/>' for i, name in enumerate(pictures)]
    spine = "".join(f'<itemref idref="c{i}"/>' for i in range(len(chapters)))
    opf = (f'<?xml version="1.0" encoding="utf-8"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" '
           f'unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">'
           f'urn:test:{title}</dc:identifier><dc:title>{title}</dc:title><dc:creator>{author}</dc:creator>'
           f'<dc:language>en</dc:language></metadata><manifest>{"".join(manifest)}'
           f'<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/></manifest>'
           f'<spine toc="ncx">{spine}</spine></package>')
    points = "".join(f'<navPoint id="n{i}" playOrder="{i + 1}"><navLabel><text>{heading}</text></navLabel>'
                     f'<content src="{name}"/></navPoint>' for i, (name, heading, _) in enumerate(chapters))
    ncx = ('<?xml version="1.0" encoding="utf-8"?><ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">'
           f'<head/><docTitle><text>{title}</text></docTitle><navMap>{points}</navMap></ncx>')
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        z.writestr("META-INF/container.xml",
                   '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:'
                   'container"><rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/'
                   'oebps-package+xml"/></rootfiles></container>', zipfile.ZIP_DEFLATED)
        z.writestr("OEBPS/content.opf", opf, zipfile.ZIP_DEFLATED)
        z.writestr("OEBPS/toc.ncx", ncx, zipfile.ZIP_DEFLATED)
        for name, heading, body in chapters:
            z.writestr(f"OEBPS/{name}", '<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/'
                       f'xhtml"><head><title>{heading}</title></head><body><h1>{heading}</h1>{body}</body></html>',
                       zipfile.ZIP_DEFLATED)
        for name, data in pictures.items():
            z.writestr(f"OEBPS/{name}", data, zipfile.ZIP_STORED)


def pdf(path, pages):
    """A PDF of `pages` A5 pages, each saying "Page N" in a standard font."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for n in range(1, pages + 1):
        stream = f"BT /F1 36 Tf 120 420 Td (Page {n}) Tj ET".encode()
        objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream))
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 595] /Contents %d 0 R "
                       b"/Resources << /Font << /F1 3 0 R >> >> >>" % len(objects))
        kids.append(len(objects))
    objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), pages)
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % at for at in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


# ---------------------------------------------------------------------------------------------- helpers

BOOK_INPUT = "input[type=file][accept*='.epub']"
IMPORT_BUTTON = "[...document.querySelectorAll('button')].find((b) => b.textContent.includes('Import ebook'))"
# Whether the canvas of a PDF page has ink on it: the page's text is drawn black on white.
DRAWN = """
  const c = document.querySelector(`[data-pdf-page="${arguments[0]}"] canvas`);
  if (!c || !c.width) return false;
  const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  for (let i = 0; i < data.length; i += 4) if (data[i] < 128) return true;
  return false;"""
PAGER = "return document.querySelector('.paged-chapter .tabular-nums')?.textContent ?? ''"


def scratch():
    return tempfile.mkdtemp(prefix="quillmoor-books-")


def english(driver):
    """An earlier test may have left the window in Chinese or dark; these tests start in English and light."""
    if driver.run("return document.documentElement.lang != 'en' || document.documentElement.classList.contains('dark')"):
        restart_as(driver, "en", "light")


def choose_book(driver, path):
    """Opens the add dialog and hands the file to its book chooser, as a user picking the file would."""
    english(driver)
    assert wait_for(driver, CLICK_TEXT, "the add button", "button", "Add feed")
    wait_for(driver, f"return !!document.querySelector(\"{BOOK_INPUT}\")", "the book chooser")
    driver.run(f"document.querySelector(\"{BOOK_INPUT}\").hidden = false")
    type_into(driver, BOOK_INPUT, path)


def book_named(driver, title):
    return next((b for b in driver.invoke("list_books")["ok"] if b["title"] == title), None)


def import_book(driver, path, title):
    choose_book(driver, path)
    for _ in range(400):
        book = book_named(driver, title)
        if book:
            return book
        time.sleep(0.05)
    raise AssertionError(f"the book {title} did not arrive")


def show_shelf(driver):
    assert wait_for(driver, """
      const entry = [...document.querySelectorAll('aside button, aside [role=button]')]
        .find((e) => /^(E-books|电子书)\d*$/.test(e.textContent.trim()));
      entry?.click();
      return !!entry;""", "the e-books entry")
    wait_for(driver, "return !!document.querySelector('section .book-card')", "the shelf")


def open_book(driver, title):
    show_shelf(driver)
    assert wait_for(driver, CLICK_TEXT, f"the card of {title}", ".book-card", title)


def restart_as(driver, lang, theme):
    driver.run(f"localStorage.setItem('tidewell-lang', '{lang}'); localStorage.setItem('tidewell-theme', '{theme}')")
    driver.stop()
    driver.start()


# ---------------------------------------------------------------------------------------------- tests


def test_a_hundred_megabyte_book_imports_while_the_window_answers(driver):
    folder = scratch()
    try:
        path = os.path.join(folder, "heavy-tides.epub")
        pictures = {f"plate{i:02d}.png": picture(1000, 700, noise=True) for i in range(48)}
        pictures["cover.png"] = picture(300, 400, (200, 80, 40))
        chapters = [(f"ch{i}.xhtml", f"Plate {i}", f'<p>Plate {i} of the harbour.</p><p><img src="plate{i:02d}.png"/></p>')
                    for i in range(48)]
        epub(path, "Heavy Tides", "A. Keeper", chapters, pictures, cover="cover.png")
        assert os.path.getsize(path) > 100_000_000
        choose_book(driver, path)
        # The dialog shows the import under way: its import button is disabled until the answer comes.
        wait_for(driver, f"return {IMPORT_BUTTON}.disabled", "the import to start")

        def importing():
            return book_named(driver, "Heavy Tides") is None and driver.run(f"return {IMPORT_BUTTON}?.disabled ?? true")

        # Rounds of a command round trip, a typed letter and a switch of list, for as long as the book is not
        # stored. Every round that ends while the import still runs counts.
        rounds, typed, lists = 0, "", ["Starred", "All Articles"]
        while importing():
            assert driver.invoke("plugin:app|version").get("ok"), "a command round trip"
            typed += "harbour"[len(typed) % 7]
            type_into(driver, ".list-pane input", typed[-1])
            assert driver.run("return document.querySelector('.list-pane input').value") == typed
            shown = lists[rounds % 2]
            assert driver.run(CLICK_TEXT, "aside button, aside [role=button]", shown)
            wait_for(driver, "return document.querySelector('.list-pane h1')?.textContent == arguments[0]",
                     f"the {shown} list", shown)
            if importing():
                rounds += 1
        assert rounds >= 1, f"only {rounds} rounds ended while the import ran"
        # The import finishes with its toast and the book on the shelf.
        for _ in range(1200):
            book = book_named(driver, "Heavy Tides")
            if book:
                break
            time.sleep(0.1)
        assert book and book["total_count"] == 48, book
        wait_for(driver, "return document.body.innerText.includes('\"Heavy Tides\" added to bookshelf (48 chapters)')",
                 "the toast")
    finally:
        shutil.rmtree(folder)


def small_books(folder):
    """An English EPUB with a cover and a long first chapter holding a picture, a Chinese one with a cover, and a
    PDF of sixty pages; answers their paths."""
    words = " ".join(["The tide came in over the stones of the old quay and went out again."] * 6)
    first = "".join(f"<p>{i}. {words}</p>" for i in range(1, 13))
    first = first.replace("<p>6.", '<p><img src="images/harbour%20map.png" alt="Harbour map"/></p><p>6.')
    first = first.replace("<p>9.", '<p><img src="images/lighthouse.png" alt="Lighthouse"/></p><p>9.')
    english = os.path.join(folder, "tide-journal.epub")
    epub(english, "Tide Journal", "M. Pier",
         [("one.xhtml", "The first tide", first), ("two.xhtml", "The second tide", "<p>Calm water at last.</p>")],
         {"cover.png": picture(300, 400, (30, 90, 160)), "images/harbour map.png": picture(320, 200, (20, 160, 90)),
          "images/lighthouse.png": picture(200, 1600, (220, 200, 60))},
         cover="cover.png", hrefs={"images/harbour map.png": "images/harbour%20map.png"})
    chinese = os.path.join(folder, "chaoxi.epub")
    epub(chinese, "潮汐手记", "林港", [("a.xhtml", "第一章 涨潮", "<p>潮水漫过了旧码头的石阶。</p>")],
         {"cover.png": picture(300, 400, (170, 60, 50))}, cover="cover.png")
    pages = os.path.join(folder, "sixty-pages.pdf")
    pdf(pages, 60)
    return english, chinese, pages


def test_shelf_shows_covers_and_the_readers_in_both_themes_and_languages(driver):
    folder = scratch()
    try:
        english, chinese, pages = small_books(folder)
        for path, title in [(english, "Tide Journal"), (chinese, "潮汐手记"), (pages, "sixty-pages")]:
            import_book(driver, path, title)
            driver.run("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))")
        for lang, theme in [("en", "light"), ("zh", "dark"), ("en", "dark"), ("zh", "light")]:
            restart_as(driver, lang, theme)
            show_shelf(driver)
            # Both EPUB covers load; the PDF, which has none, shows the placeholder and no broken picture.
            wait_for(driver, """
              const card = (title) => [...document.querySelectorAll('.book-card')].find((c) => c.textContent.includes(title));
              const cover = (title) => { const i = card(title)?.querySelector('img'); return i && i.complete && i.naturalWidth > 0 && getComputedStyle(i).visibility == 'visible'; };
              const placeholder = card('sixty-pages') && !card('sixty-pages').querySelector('img') && card('sixty-pages').querySelector('svg');
              return cover('Tide Journal') && cover('潮汐手记') && placeholder;""", "two covers and a placeholder")
            keep_screenshot(driver, f"shelf-{lang}-{theme}")
            open_book(driver, "Tide Journal")
            assert wait_for(driver, CLICK_TEXT, "the first chapter", ".list-pane [role=button]", "The first tide")
            wait_for(driver, "const i = document.querySelector('.article-body img'); return i && i.complete && i.naturalWidth == 320",
                     "the chapter's picture")
            keep_screenshot(driver, f"chapter-{lang}-{theme}")
            open_book(driver, "sixty-pages")
            assert wait_for(driver, CLICK_TEXT, "the PDF chapter", ".list-pane [role=button]", "sixty-pages")
            wait_for(driver, DRAWN, "the first page", 1)
            keep_screenshot(driver, f"pdf-{lang}-{theme}")
    finally:
        restart_as(driver, "en", "light")
        shutil.rmtree(folder)


# The pictures that show whole on the current page: loaded, and inside the page on every side.
PICTURES_SHOWN = """
  const box = document.querySelector('.paged-chapter').getBoundingClientRect();
  return [...document.querySelectorAll('.paged-chapter .article-body img')].filter((i) => {
    const r = i.getBoundingClientRect();
    return i.complete && i.naturalWidth > 0 && r.width > 0 && r.left >= box.left && r.right <= box.right &&
      r.top >= box.top && r.bottom <= box.bottom;
  }).map((i) => i.alt);"""


def page_to_the_end(driver):
    """Turns the open chapter forward to its last page; answers the page count and the pictures seen whole. The
    count is read once the chapter's pictures have loaded, since a picture that arrives late lays the pages out
    again."""
    wait_for(driver, "return [...document.querySelectorAll('.paged-chapter .article-body img')]"
             ".every((i) => i.complete) && /^1 \\/ \\d+$/.test(document.querySelector('.paged-chapter .tabular-nums')"
             "?.textContent ?? '')", "the chapter's pictures")
    settled_pictures(driver, "return []")
    pages = int(driver.run(PAGER).split("/")[1])
    seen = set(driver.run(PICTURES_SHOWN))
    for page in range(2, pages + 1):
        driver.run("document.querySelector('.paged-chapter button[aria-label=\"Next page\"]').click()")
        wait_for(driver, f"return document.querySelector('.paged-chapter .tabular-nums')?.textContent.startsWith('{page} /')",
                 f"page {page}")
        seen |= settled_pictures(driver, PICTURES_SHOWN)
    return pages, seen


def test_paging_through_a_book_with_its_picture(driver):
    folder = scratch()
    try:
        english, _, _ = small_books(folder)
        if not book_named(driver, "Tide Journal"):
            import_book(driver, english, "Tide Journal")
        driver.run("localStorage.setItem('tidewell-reading', JSON.stringify({ pageMode: 'page' }))")
        restart_as(driver, "en", "light")  # the reading settings are read at start
        open_book(driver, "Tide Journal")
        assert wait_for(driver, CLICK_TEXT, "the first chapter", ".list-pane [role=button]", "The first tide")
        wait_for(driver, "return /^1 \\/ [2-9]/.test(document.querySelector('.paged-chapter .tabular-nums')?.textContent)",
                 "a chapter of several pages")
        # Forward to the last page: the counter follows, and the picture shows whole on one of the pages.
        pages, seen = page_to_the_end(driver)
        assert seen == {"Harbour map", "Lighthouse"}, f"pictures shown whole: {seen}"
        # The last page holds the chapter's last paragraph, not an empty column.
        assert driver.run("""
          const box = document.querySelector('.paged-chapter').getBoundingClientRect();
          const last = [...document.querySelectorAll('.paged-chapter .article-body p')].pop().getBoundingClientRect();
          return last.left >= box.left && last.right <= box.right;"""), "the last page is empty"
        keep_screenshot(driver, "paged-last")
        # Back one page, then forward past the end into the next chapter, and back from its start.
        driver.run("document.querySelector('.paged-chapter button[aria-label=\"Previous page\"]').click()")
        wait_for(driver, f"return document.querySelector('.paged-chapter .tabular-nums').textContent.startsWith('{pages - 1} /')",
                 "the page before")
        driver.run("document.querySelector('.paged-chapter button[aria-label=\"Next page\"]').click()")
        wait_for(driver, f"return document.querySelector('.paged-chapter .tabular-nums').textContent == '{pages} / {pages}'",
                 "the last page again")
        driver.run("document.querySelector('.paged-chapter button[aria-label=\"Next page\"]').click()")
        wait_for(driver, "return document.querySelector('.paged-chapter')?.textContent.includes('Calm water at last')",
                 "the second chapter")
        driver.run("document.querySelector('.paged-chapter button[aria-label=\"Previous page\"]').click()")
        wait_for(driver, f"""return document.querySelector('.paged-chapter')?.textContent.includes('The first tide') &&
                            document.querySelector('.paged-chapter .tabular-nums').textContent == '{pages} / {pages}'""",
                 "the first chapter on its last page")
    finally:
        driver.run("localStorage.removeItem('tidewell-reading')")
        shutil.rmtree(folder)


def test_a_tall_picture_shows_whole_at_the_large_interface_size(driver):
    """At the interface size "Large" (1.25) in a 1320 x 840 window a page column is shorter than the window: the
    200 x 1600 picture of a paged chapter is still held to one page and shown whole."""
    def rect():  # a restart opens a new session
        return f"/session/{driver.session}/window/rect"
    before = driver.request("GET", rect())
    folder = scratch()
    try:
        english, _, _ = small_books(folder)
        if not book_named(driver, "Tide Journal"):
            import_book(driver, english, "Tide Journal")
        driver.run("localStorage.setItem('tidewell-reading', JSON.stringify({ pageMode: 'page' }));"
                   "localStorage.setItem('tidewell-appearance', JSON.stringify({ uiScale: 1.25 }))")
        restart_as(driver, "en", "light")
        driver.request("POST", rect(), {"width": 1320, "height": 840})
        open_book(driver, "Tide Journal")
        assert wait_for(driver, CLICK_TEXT, "the first chapter", ".list-pane [role=button]", "The first tide")
        wait_for(driver, "return /^1 \\/ [2-9]/.test(document.querySelector('.paged-chapter .tabular-nums')?.textContent)",
                 "a chapter of several pages")
        _, seen = page_to_the_end(driver)
        assert seen == {"Harbour map", "Lighthouse"}, f"pictures shown whole: {seen}"
    finally:
        driver.run("localStorage.removeItem('tidewell-reading'); localStorage.removeItem('tidewell-appearance')")
        restart_as(driver, "en", "light")
        driver.request("POST", rect(), {"width": before["width"], "height": before["height"]})
        shutil.rmtree(folder)


def settled_pictures(driver, script):
    """The pictures whole on the page once its turn has ended (the turn animates for a quarter second)."""
    driver.run_async("const done = arguments[0]; const c = document.querySelector('.paged-chapter [style*=column]');"
                     "const end = () => done(true); c.getAnimations().length ? Promise.all(c.getAnimations().map((a) => a.finished)).then(end, end) : end();")
    return set(driver.run(script))


def test_a_pdf_renders_its_first_page_and_leaves_distant_pages_for_later(driver):
    folder = scratch()
    try:
        _, _, pages = small_books(folder)
        english(driver)
        if not book_named(driver, "sixty-pages"):
            import_book(driver, pages, "sixty-pages")
        open_book(driver, "sixty-pages")
        assert wait_for(driver, CLICK_TEXT, "the PDF chapter", ".list-pane [role=button]", "sixty-pages")
        wait_for(driver, DRAWN, "page 1 drawn", 1)
        # The pen and the notes export stand in a PDF's toolbar as in any other.
        assert driver.run("return ['Highlight', 'This article has no saved highlights or notes'].every((n) => "
                          "!!document.querySelector(`.reading-pane button[aria-label=\"${n}\"]`))")
        assert driver.run("return document.querySelectorAll('[data-pdf-page]').length") == 60
        assert driver.run("return document.querySelector('.pdf-area').parentElement.textContent.includes('1 / 60')")
        assert not driver.run("return !!document.querySelector('[data-pdf-page=\"40\"] canvas')"), "page 40 drawn early"
        rendered = driver.run("return document.querySelectorAll('[data-pdf-page] canvas').length")
        assert rendered < 10, rendered
        driver.run("""
          const area = document.querySelector('.pdf-area'), frame = document.querySelector('[data-pdf-page="40"]');
          area.scrollTop += frame.getBoundingClientRect().top - area.getBoundingClientRect().top;""")
        wait_for(driver, DRAWN, "page 40 drawn", 40)
        wait_for(driver, "return document.querySelector('.pdf-area').parentElement.textContent.includes('40 / 60')",
                 "the page counter")
        # Pages between stay undrawn: scrolling jumped over them.
        assert not driver.run("return !!document.querySelector('[data-pdf-page=\"20\"] canvas')"), "page 20 drawn"
        keep_screenshot(driver, "pdf-page-40")
        # Zooming out at the top brings further pages near the view without a scroll; they are drawn all the same.
        driver.run("document.querySelector('.pdf-area').scrollTop = 0")
        wait_for(driver, "return document.querySelector('.pdf-area').parentElement.textContent.includes('1 / 60')",
                 "back at page 1")
        for _ in range(5):
            driver.run("document.querySelector('button[aria-label=\"Zoom out\"]').click()")
        wait_for(driver, """
          const area = document.querySelector('.pdf-area').getBoundingClientRect();
          const seen = [...document.querySelectorAll('[data-pdf-page]')].filter((f) => {
            const r = f.getBoundingClientRect();
            return r.bottom > area.top - 600 && r.top < area.bottom + 600;
          });
          return seen.length > 2 && seen.every((f) => f.querySelector('canvas'));""", "the pages that zooming out brought near")
        # Zoomed in past the width, a page grows beyond the area in its own proportions (420 × 595), and the
        # area scrolls sideways to both of its edges.
        driver.run("document.querySelector('button[aria-label=\"Fit width\"]').click()")
        for _ in range(2):
            driver.run("document.querySelector('button[aria-label=\"Zoom in\"]').click()")
        zoomed = wait_for(driver, """
          const area = document.querySelector('.pdf-area'), r = document.querySelector('[data-pdf-page="1"]').getBoundingClientRect();
          return r.width > area.clientWidth && [r.width, r.height, area.scrollWidth - area.clientWidth];""", "the zoomed page")
        assert abs(zoomed[0] / zoomed[1] - 420 / 595) < 0.005, zoomed
        assert zoomed[2] > 0, zoomed
        edges = driver.run("""
          const area = document.querySelector('.pdf-area'), frame = document.querySelector('[data-pdf-page="1"]');
          area.scrollLeft = 0;
          const left = frame.getBoundingClientRect().left - area.getBoundingClientRect().left;
          area.scrollLeft = area.scrollWidth;
          const right = area.getBoundingClientRect().right - frame.getBoundingClientRect().right;
          return [left, right];""")
        assert edges[0] >= 0 and edges[1] >= -1, edges
    finally:
        shutil.rmtree(folder)


TESTS = [test_a_hundred_megabyte_book_imports_while_the_window_answers,
         test_shelf_shows_covers_and_the_readers_in_both_themes_and_languages,
         test_paging_through_a_book_with_its_picture,
         test_a_tall_picture_shows_whole_at_the_large_interface_size,
         test_a_pdf_renders_its_first_page_and_leaves_distant_pages_for_later]
