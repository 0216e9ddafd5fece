"""Window tests of the backup page: export while a refresh writes, change everything, restore, restart.

The desktop's file choosers cannot be driven through WebDriver, so the page's calls for a path are answered in the
page itself (see ANSWER_DIALOGS); every other call of the page goes to the program. The program restarts through
the driver, as a person reopening it would: restart_app would replace the process under the driver's feet.
"""
import os
import tempfile
import time

from run import CLICK_TEXT, keep_screenshot, png, reload, rss, serve_files, subscribe, wait_for

# Answers the page's file choosers and its restart request before the bridge sees them, with what the test set in
# window.qmAnswers; each answer is used once.
ANSWER_DIALOGS = """
window.qmAnswers = arguments[0];
if (window.qmAnswering) return;
window.qmAnswering = true;
window.addEventListener("quillmoor:invoke", (event) => {
  const call = JSON.parse(event.detail);
  if (!(call.cmd in window.qmAnswers)) return;
  event.stopImmediatePropagation();
  const ok = window.qmAnswers[call.cmd];
  delete window.qmAnswers[call.cmd];
  (window.qmAsked = window.qmAsked || []).push(call);
  setTimeout(() => document.dispatchEvent(new CustomEvent("quillmoor:reply",
    { detail: JSON.stringify({ id: call.id, ok }) })));
}, true);
"""

# The settings drawer keeps its pages in the document, off screen, while it is closed: "shown" means on screen.
DRAWER_SHOWN = """
const page = [...document.querySelectorAll('nav li button')].find((b) => b.textContent.trim() === arguments[0]);
return !!page && page.closest('[aria-hidden]').getAttribute('aria-hidden') === 'false';
"""
CLICK_SETTINGS = "document.querySelector('button[aria-label=Settings], button[aria-label=设置]').click()"
CLICK_PAGE = """
const page = [...document.querySelectorAll('nav li button')].find((b) => b.textContent.trim() === arguments[0]);
page.click();
"""
# The page's own button lies wholly inside the window once the drawer's slide has ended.
PAGE_SHOWN = """
const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]);
if (!button) return false;
const r = button.getBoundingClientRect(), again = button.getBoundingClientRect();
const still = window.qmLastLeft === r.left;
window.qmLastLeft = r.left;
return still && r.left >= 0 && r.right <= innerWidth && r.width > 0 && again.left === r.left;
"""

BUSY_ITEMS = 3000

# Answers the natural width of a picture that the page loads from `src`, or 0 when it cannot be loaded.
IMAGE_WIDTH = """
const [src, done] = arguments;
const img = new Image();
img.onload = () => done(img.naturalWidth);
img.onerror = () => done(0);
// A fresh query each time, so that the view's memory cache never answers for the disk.
img.src = src + "?at=" + Date.now() + "-" + Math.random();
"""


def epub(path, title, text, picture):
    """A small EPUB whose one chapter shows `picture`, so that the book has a file of its own on disk."""
    import zipfile
    with zipfile.ZipFile(path, "w") as book:
        book.writestr("mimetype", "application/epub+zip", compress_type=zipfile.ZIP_STORED)
        book.writestr("META-INF/container.xml", '<?xml version="1.0"?><container version="1.0" '
                      'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile '
                      'full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>')
        book.writestr("OEBPS/content.opf", f'<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" '
                      f'version="3.0"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>{title}</dc:title>'
                      '<dc:creator>港务局</dc:creator></metadata><manifest>'
                      '<item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/>'
                      '<item id="p" href="pic.png" media-type="image/png"/></manifest><spine><itemref idref="c1"/></spine></package>')
        book.writestr("OEBPS/c1.xhtml", '<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml">'
                      f'<head><title>第一章</title></head><body><h1>第一章 潮汐</h1><p>{text}</p><img src="pic.png" alt="潮"/></body></html>')
        book.writestr("OEBPS/pic.png", picture)


def book_picture(driver):
    """The address of the one book's picture in its chapter, and its width as the page loads it."""
    import re
    shelf = driver.invoke("list_books")["ok"]
    assert len(shelf) == 1, shelf
    chapter = driver.invoke("list_articles", {"scope": {"feed_id": shelf[0]["id"]}, "limit": 5, "offset": 0})["ok"]
    html = driver.invoke("get_article", {"articleId": chapter[0]["id"]})["ok"]["content_html"]
    found = re.search(r'"((?:ebook://localhost|http://ebook\.localhost)/[^"]+\.png)"', html)
    assert found, html
    # Stored bodies may keep the loop-back form; the page loads the scheme by its own name.
    src = found.group(1).replace("http://ebook.localhost/", "ebook://localhost/")
    return src, driver.run_async(IMAGE_WIDTH, src)


def open_backup_page(driver, label="Backup & restore", button="Export backup"):
    wait_for(driver, "return !!document.querySelector('button[aria-label=Settings], button[aria-label=设置]')",
             "the settings button")
    if not driver.run(DRAWER_SHOWN, label):
        driver.run(CLICK_SETTINGS)
        wait_for(driver, DRAWER_SHOWN, "the settings drawer", label)
    driver.run(CLICK_PAGE, label)
    wait_for(driver, PAGE_SHOWN, "the backup page on screen", button)


def articles_of(driver, feed_id):
    reply = driver.invoke("list_articles", {"scope": {"feed_id": feed_id}, "limit": 10000, "offset": 0})
    assert "ok" in reply, reply
    return reply["ok"]


def feed_named(driver, title):
    return next((f for f in driver.invoke("list_feeds")["ok"] if f["title"] == title), None)


def test_backup_panel_export_change_restore_restart(driver):
    work = tempfile.mkdtemp(prefix="quillmoor-backup-")
    archive = os.path.join(work, "Quillmoor-test.qmbackup")
    book = os.path.join(work, "港口手记.epub")
    epub(book, "港口手记", "潮水在黎明前退去，码头上只剩下海鸥。", png(width=7, height=5))
    items = [(f"k{i}", f"Kept article {i}", f"<p>kept body {i}</p>") for i in range(5)]
    busy = [(f"b{i}", f"Busy article {i}", f"<p>{'busy body ' * 40}{i}</p>") for i in range(BUSY_ITEMS)]
    server, base = serve_files({"/kept.xml": (rss("Kept harbour", items), "application/rss+xml"),
                                "/busy.xml": (rss("Busy harbour", busy), "application/rss+xml")})
    try:
        kept = subscribe(driver, base + "/kept.xml")
        rows = articles_of(driver, kept["id"])
        assert len(rows) == 5, rows
        starred = rows[0]["id"]
        assert "ok" in driver.invoke("set_starred", {"articleId": starred, "starred": True})
        imported = driver.invoke("import_ebook_file", {"path": book, "folderId": None})
        assert "ok" in imported, imported
        picture, width = book_picture(driver)
        assert width == 7, (picture, width)
        driver.run("localStorage.setItem('tidewell-theme', 'dark'); localStorage.setItem('col.list', '333');"
                   "localStorage.setItem('qm-not-backed-up', 'local');")
        busy_feed = driver.invoke("add_feed", {"url": base + "/busy.xml", "folderId": None})["ok"]

        # The export starts while the busy feed's first refresh writes its three thousand articles.
        open_backup_page(driver)
        driver.run(ANSWER_DIALOGS, {"plugin:dialog|save": archive})
        driver.run("""
          document.dispatchEvent(new CustomEvent('quillmoor:invoke', { detail: JSON.stringify(
            { id: 777001, cmd: 'refresh_feed_cmd', args: { feedId: arguments[0] } }) }));""", busy_feed["id"])
        assert driver.run(CLICK_TEXT, "button", "Export backup")
        wait_for(driver, "return document.body.innerText.includes('Backup exported')", "the export toast")
        asked = driver.run("return window.qmAsked")
        assert asked[0]["args"]["options"]["defaultPath"].startswith("Quillmoor-"), asked
        assert os.path.getsize(archive) > 0
        keep_screenshot(driver, "backup-en-light")
        for _ in range(600):
            if len(articles_of(driver, busy_feed["id"])) == BUSY_ITEMS:
                break
            time.sleep(0.05)
        assert len(articles_of(driver, busy_feed["id"])) == BUSY_ITEMS
    finally:
        server.shutdown()

    # Everything changes after the export.
    assert "ok" in driver.invoke("set_starred", {"articleId": starred, "starred": False})
    assert "ok" in driver.invoke("remove_feed", {"feedId": kept["id"]})
    book_id = driver.invoke("list_books")["ok"][0]["id"]
    assert "ok" in driver.invoke("remove_feed", {"feedId": book_id})
    assert driver.run_async(IMAGE_WIDTH, picture) == 0, "the book's files went with it"
    driver.run("localStorage.setItem('tidewell-theme', 'light'); localStorage.removeItem('col.list');")
    changed = driver.invoke("list_feeds")["ok"]

    # Restore through the page; its restart request is answered here, and nothing changes until the restart.
    reload(driver, "return !!document.querySelector('button[aria-label=Settings]')")
    open_backup_page(driver)
    driver.run(ANSWER_DIALOGS, {"plugin:dialog|open": archive, "restart_app": None})
    assert wait_for(driver, CLICK_TEXT, "the choose button", "button", "Choose backup file")
    wait_for(driver, "return document.body.innerText.includes(arguments[0])", "the chosen file name",
             os.path.basename(archive))
    wait_for(driver, "return !document.body.innerText.includes('Processing backup')", "the page at rest")
    keep_screenshot(driver, "backup-en-chosen")
    assert driver.run(CLICK_TEXT, "button", "Restore and restart")
    wait_for(driver, "return (window.qmAsked || []).some((c) => c.cmd === 'restart_app')", "the restart request")
    wait_for(driver, "return document.body.innerText.includes('Restart to restore')", "the pending restore")
    assert driver.invoke("backup_status")["ok"] == {"pending": True}
    assert driver.invoke("list_feeds")["ok"] == changed
    assert driver.run("return localStorage.getItem('tidewell-theme')") == "light"
    keep_screenshot(driver, "backup-en-pending")

    driver.stop()
    driver.start()
    # The interface takes the restored preferences back and reloads itself once.
    wait_for(driver, "return localStorage.getItem('tidewell-theme') === 'dark'", "the restored preferences")
    wait_for(driver, "return !!document.querySelector('button[aria-label=Settings]')", "the page after restore")
    assert driver.run("return localStorage.getItem('col.list')") == "333"
    assert driver.run("return localStorage.getItem('qm-not-backed-up')") == "local"
    assert driver.invoke("pending_localstorage")["ok"] is None
    assert driver.invoke("backup_status")["ok"] == {"pending": False}
    kept_back = feed_named(driver, "Kept harbour")
    assert kept_back, driver.invoke("list_feeds")
    rows = articles_of(driver, kept_back["id"])
    assert sorted(r["title"] for r in rows) == sorted(t for _, t, _ in items), rows
    assert [r["id"] for r in rows if r["starred"]] == [starred], rows
    books = driver.invoke("list_books")["ok"]
    assert [b["title"] for b in books] == ["港口手记"], books
    assert book_picture(driver) == (picture, 7)
    # The copy is one consistent moment of the database: the busy feed's refresh is in it wholly or not at all.
    busy_back = next((f for f in driver.invoke("list_feeds")["ok"] if f["url"] == base + "/busy.xml"), None)
    assert busy_back, driver.invoke("list_feeds")
    count = len(articles_of(driver, busy_back["id"]))
    assert count in (0, BUSY_ITEMS), count
    driver.run("['tidewell-theme', 'col.list', 'qm-not-backed-up'].forEach((k) => localStorage.removeItem(k))")


def test_backup_panel_in_both_languages_and_themes(driver):
    """Renders the page in light and dark, English and Chinese; the texts are the page's own."""
    texts = {"en": ("Backup & restore", "Export backup", "Include ebook files"),
             "zh": ("备份与恢复", "导出备份", "包含电子书文件")}
    for lang, theme in [("en", "light"), ("en", "dark"), ("zh", "light"), ("zh", "dark")]:
        title, button, box = texts[lang]
        driver.run("localStorage.setItem('tidewell-lang', arguments[0]);"
                   "localStorage.setItem('tidewell-theme', arguments[1])", lang, theme)
        reload(driver, "return !!document.querySelector('button[aria-label]')")
        open_backup_page(driver, title, button)
        wait_for(driver, "return document.body.innerText.includes(arguments[0]) && document.body.innerText.includes(arguments[1])",
                 "the page's texts", button, box)
        keep_screenshot(driver, f"backup-{lang}-{theme}")
        overflow = driver.run("""
          const root = [...document.querySelectorAll('p, label, button, h2, h3')].filter((e) => e.offsetParent);
          return root.filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent.slice(0, 40));""")
        assert overflow == [], (lang, theme, overflow)
    driver.run("localStorage.setItem('tidewell-lang', 'en'); localStorage.removeItem('tidewell-theme')")


TESTS = [test_backup_panel_export_change_restore_restart, test_backup_panel_in_both_languages_and_themes]

