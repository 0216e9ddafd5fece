#!/usr/bin/env python3
"""Window tests: the real program in a real window, driven through WebKitWebDriver.

Usage: run.py PATH/TO/quillmoor. Needs a display and a D-Bus session (scripts/test provides both). The program
runs under a test profile in a scratch data directory, so no user data is touched.

Further tests live beside this file in window_<area>.py modules, each with a TESTS list; every one is collected.
Extra arguments name the tests to run.
"""
import base64
import glob
import http.server
import importlib
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

INVOKE = """
const [cmd, args, done] = arguments;
const id = Math.floor(Math.random() * 1e9);
document.addEventListener("quillmoor:reply", function on(event) {
  const msg = JSON.parse(event.detail);
  if (msg.id !== id) return;
  document.removeEventListener("quillmoor:reply", on);
  done(msg);
});
document.dispatchEvent(new CustomEvent("quillmoor:invoke", { detail: JSON.stringify({ id, cmd, args }) }));
"""

KEEP_DRAWING = """
const mark = document.createElement('div');
mark.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none; ' +
  'background: rgba(0, 0, 0, 0)';
document.documentElement.append(mark);
let flip = false;
window.qmDrawingMark = mark;
window.qmDrawing = setInterval(() => {
  flip = !flip;
  mark.style.background = flip ? 'rgba(255, 255, 255, 0)' : 'rgba(0, 0, 0, 0)';
}, 50);
"""

FRAME_PAGE = b"""<!doctype html><html><body><script>
let top_document = "readable";
try { void window.top.document.body; } catch (e) { top_document = "refused"; }
const handler = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillmoor);
parent.postMessage(JSON.stringify({ handler, top_document }), "*");
</script></body></html>"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, binary, env):
        self.port = free_port()
        self.process = subprocess.Popen(["WebKitWebDriver", "--host=127.0.0.1", f"--port={self.port}"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.binary = binary
        self.env = env
        self.session = None
        for _ in range(200):
            try:
                self.request("GET", "/status")
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("WebKitWebDriver did not start")

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            raise AssertionError(f"{method} {path}: {error.read().decode(errors='replace')}") from None

    def start(self):
        options = {"binary": self.binary, "args": []}
        value = self.request("POST", "/session",
                             {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}})
        self.session = value["sessionId"]
        # The driver answers before the page has loaded.
        state = None
        for _ in range(400):
            try:
                state = self.run("return [location.href, document.readyState]")
            except AssertionError:  # the blank first page unloads while the script runs
                state = None
            if state and state[0].startswith("app://localhost/") and state[1] == "complete":
                return
            time.sleep(0.05)
        raise AssertionError(f"the page did not load: {state}")

    def stop(self):
        if self.session:
            try:
                self.request("DELETE", f"/session/{self.session}")
            except (AssertionError, OSError):
                pass
            self.session = None

    def run(self, script, *args):
        return self.request("POST", f"/session/{self.session}/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        return self.request("POST", f"/session/{self.session}/execute/async", {"script": script, "args": list(args)})

    def invoke(self, cmd, args=None):
        return self.run_async(INVOKE, cmd, args or {})

    def screenshot(self):
        """The window's picture as PNG bytes. The driver answers with the first frame drawn after the request, and
        the window draws without compositing, so a page at rest draws no frame and the request would wait out its
        whole timeout: while it waits, a transparent one-pixel mark changes colour, which draws a frame and no
        visible pixel."""
        self.run(KEEP_DRAWING)
        try:
            return base64.b64decode(self.request("GET", f"/session/{self.session}/screenshot"))
        finally:
            self.run("clearInterval(window.qmDrawing); window.qmDrawingMark.remove()")

    def close(self):
        self.stop()
        self.process.terminate()
        self.process.wait()


FEED = """<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0"><channel><title>港口日报</title><link>http://127.0.0.1/</link><description>d</description>
<item><title>港口的新码头开放了</title><link>http://127.0.0.1/a1</link><guid>a1</guid>
<pubDate>Mon, 05 Jan 2026 08:00:00 +0000</pubDate><description>城市的港口今天开放了新的码头。</description></item>
<item><title>River harbour report</title><link>http://127.0.0.1/a2</link><guid>a2</guid>
<pubDate>Sun, 04 Jan 2026 08:00:00 +0000</pubDate><description>The harbour report for the week.</description></item>
</channel></rss>""".encode()


def serve(body, content_type):
    """A loopback server that answers every path with `body`; the caller shuts it down."""
    return serve_files({}, fallback=(body, content_type))[0]


def keep_screenshot(driver, name):
    """Keeps a picture of the window as NAME.png in the folder that QM_SCREENSHOTS names, when it is set, for
    looking at a view by eye."""
    folder = os.environ.get("QM_SCREENSHOTS")
    if not folder:
        return
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".png"), "wb") as out:
        out.write(driver.screenshot())


def wait_for(driver, script, what, *args):
    for _ in range(300):
        value = driver.run(script, *args)
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def reload(driver, ready="return !!document.querySelector('#root button')"):
    """Reloads the page and waits until the new one (not the old one, still answering) is ready. A script may
    fail while the page is replaced; that is waited out too."""
    driver.run("window.qmOldPage = true; location.reload()")
    check = f"if (window.qmOldPage || document.readyState !== 'complete') return false; {ready}"
    for _ in range(400):
        try:
            if driver.run(check):
                return
        except AssertionError:
            pass
        time.sleep(0.05)
    raise AssertionError("the page did not reload")


def element(driver, css):
    """The first element matching `css`, waiting for it to appear (views render after their data arrives)."""
    wait_for(driver, "return !!document.querySelector(arguments[0])", css, css)
    value = driver.request("POST", f"/session/{driver.session}/element", {"using": "css selector", "value": css})
    return next(iter(value.values()))


def type_into(driver, css, text):
    driver.request("POST", f"/session/{driver.session}/element/{element(driver, css)}/value", {"text": text})


def serve_files(files, hold=None, fallback=None):
    """A loopback server answering each path in `files` with (body, content type); other paths get `fallback`
    when given, else 404. A path in `hold` answers only once the event is set, so a refresh can be kept running.
    The server's `requests` lists (path, headers) of every request, in the order they came."""
    hold = hold or {}
    requests = []

    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            path = self.path.split("?")[0]
            requests.append((path, self.headers))
            if path in hold:
                hold[path].wait(60)
            if path not in files and not fallback:
                self.send_error(404)
                return
            body, content_type = files.get(path, fallback)
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    server.requests = requests
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"


def rss(title, items):
    """items: (guid, title, html body) triples, newest first."""
    out = [f'<?xml version="1.0" encoding="utf-8"?><rss version="2.0"><channel><title>{title}</title>'
           "<link>http://127.0.0.1/</link><description>d</description>"]
    for i, (guid, item_title, body) in enumerate(items):
        day = 28 - (i // 200) % 27
        out.append(f"<item><title>{item_title}</title><link>http://127.0.0.1/{guid}</link><guid>{guid}</guid>"
                   f"<pubDate>Mon, {day:02d} Dec 2025 {i % 24:02d}:{i % 60:02d}:00 +0000</pubDate>"
                   f"<description><![CDATA[{body}]]></description></item>")
    out.append("</channel></rss>")
    return "".join(out).encode()


def png(width=4, height=3, rgb=(40, 120, 200)):
    import struct
    import zlib
    raw = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def wav(seconds=2):
    import io
    import wave
    buffer = io.BytesIO()
    with wave.open(buffer, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"\0\x10" * (8000 * seconds))
    return buffer.getvalue()


def subscribe(driver, address):
    """Adds a feed through the add-feed popover and answers its id once its articles are in."""
    driver.run("localStorage.setItem('tidewell-lang', 'en')")
    assert wait_for(driver, CLICK_TEXT, "the add button", "button", "Add feed")
    wait_for(driver, "return !!document.querySelector('input[type=url]')", "the address field")
    type_into(driver, "input[type=url]", address + "\ue007")
    return wait_feed(driver, address)


def wait_feed(driver, address):
    for _ in range(300):
        feed = next((f for f in driver.invoke("list_feeds")["ok"] if f["url"] == address), None)
        if feed and feed.get("last_fetched_at"):
            return feed
        time.sleep(0.05)
    raise AssertionError(f"the feed {address} did not arrive")


def open_feed(driver, title):
    assert wait_for(driver, CLICK_TEXT, f"the feed {title}", "aside [role=button], aside button", title)


def select_text(driver, css, word, nth, button):
    """Selects the nth (0-based) occurrence of `word` inside the element and presses a selection toolbar button.
    The selection is made again until the toolbar shows, since opening an article drops any early selection."""
    for _ in range(40):
        if driver.run(SELECT, css, word, nth):
            for _ in range(40):
                if driver.run(f"return !!document.querySelector('[data-seltools] button[aria-label={button}]')"):
                    driver.run(f"document.querySelector('[data-seltools] button[aria-label={button}]').click()")
                    return
                time.sleep(0.05)
        time.sleep(0.05)
    raise AssertionError(f"no {button} button over the selected {word}")


SELECT = """
const [css, word, nth] = arguments;
const root = document.querySelector(css);
if (!root) return false;
const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
let seen = 0;
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  for (let at = node.data.indexOf(word); at >= 0; at = node.data.indexOf(word, at + 1)) {
    if (seen++ !== nth) continue;
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + word.length);
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    window.getSelection().removeAllRanges();
    window.getSelection().addRange(range);
    document.body.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
    return true;
  }
}
return false;"""

CLICK_TEXT = """
const [selector, text] = arguments;
const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.includes(text));
if (el) el.click();
return !!el;
"""
ROWS = "[...document.querySelectorAll('.list-pane [role=button]')].map((e) => e.textContent)"
ONLY_ROW = f"const rows = {ROWS}; return rows.length == 1 && rows[0].includes(arguments[0]);"


def test_subscribe_read_star_search_and_restart(driver):
    server = serve(FEED, "application/rss+xml")
    try:
        address = f"http://127.0.0.1:{server.server_address[1]}/feed.xml"
        driver.run("localStorage.setItem('tidewell-lang', 'en')")
        assert wait_for(driver, CLICK_TEXT, "the add button", "button", "Add feed")
        type_into(driver, "input[type=url]", address + "\ue007")
        wait_for(driver, f"return {ROWS}.length == 2", "two rows")
        feed = next(f for f in driver.invoke("list_feeds")["ok"] if f["url"] == address)
        assert feed["title"] == "港口日报", feed
        # Read the Chinese article and star it from its row.
        assert driver.run(CLICK_TEXT, ".list-pane [role=button]", "港口的新码头")
        wait_for(driver, "return document.body.innerText.includes('城市的港口今天开放了新的码头')", "the reader")
        driver.run("""
          const row = [...document.querySelectorAll('.list-pane [role=button]')].find((e) => e.textContent.includes('港口的新码头'));
          row.querySelector('[aria-pressed]').click();""")
        wait_for(driver, "return !!document.querySelector('.list-pane [aria-pressed=true]')", "the star")
        # A search in Chinese finds the Chinese article alone.
        type_into(driver, ".list-pane input", "码头")
        wait_for(driver, ONLY_ROW, "the search result", "港口的新码头")
    finally:
        server.shutdown()
    driver.stop()
    driver.start()
    # After a restart the feed, the read mark and the star are still there.
    assert wait_for(driver, CLICK_TEXT, "the starred view", "button, a, [role=button]", "Starred")
    wait_for(driver, ONLY_ROW, "the starred row", "港口的新码头")
    unread = next(f for f in driver.invoke("list_feeds")["ok"] if f["title"] == "港口日报")["unread_count"]
    assert unread == 1, unread


MARKS = """
return [...document.querySelectorAll('.article-body span.qm-mark')].map((m) => {
  const range = document.createRange();
  range.setStart(document.querySelector('.article-body'), 0);
  range.setEndBefore(m);
  return [m.textContent, range.toString().split(arguments[0]).length - 1, !!m.nextElementSibling?.matches('sup.qm-note-mark')];
});"""


def test_highlight_a_repeated_word_and_note_survive_restart(driver):
    body = "<p>The tide rose over the quay. By noon the tide turned and the gulls went quiet.</p><p>Gulls again.</p>"
    server, base = serve_files({"/marks.xml": (rss("Tide log", [("m1", "Tide at noon", body)]), "application/rss+xml")})
    try:
        subscribe(driver, base + "/marks.xml")
    finally:
        server.shutdown()
    open_feed(driver, "Tide log")
    assert wait_for(driver, CLICK_TEXT, "the article", ".list-pane [role=button]", "Tide at noon")
    wait_for(driver, "return document.querySelector('.article-body')?.textContent.includes('gulls went quiet')", "the body")
    # The second "tide" is highlighted, the first "gulls" gets a note.
    select_text(driver, ".article-body", "tide", 1, "Highlight")
    wait_for(driver, "return document.querySelectorAll('.article-body span.qm-mark').length == 1", "the highlight")
    select_text(driver, ".article-body", "gulls", 0, "Annotate")
    wait_for(driver, "return !!document.querySelector('[role=dialog] textarea')", "the note editor")
    type_into(driver, "[role=dialog] textarea", "Black-headed, mostly")
    driver.run("""
      const box = document.querySelector('textarea').closest('[role=dialog]');
      [...box.querySelectorAll('button')].find((b) => b.textContent.trim() == 'Save').click();""")
    wait_for(driver, "return !!document.querySelector('.article-body sup.qm-note-mark')", "the note mark")
    before = driver.run(MARKS, "tide")
    driver.stop()
    driver.start()
    open_feed(driver, "Tide log")
    assert wait_for(driver, CLICK_TEXT, "the article", ".list-pane [role=button]", "Tide at noon")
    wait_for(driver, "return document.querySelectorAll('.article-body span.qm-mark').length == 2", "both marks")
    after = driver.run(MARKS, "tide")
    # Each mark sits on the occurrence it was made on: one "tide" before the highlight, none before the note.
    assert sorted(after) == sorted(before) == sorted([["tide", 1, False], ["gulls", 2, True]]), (before, after)


OPML = b"""<?xml version="1.0"?><opml version="2.0"><head><title>f</title></head><body>
<outline text="Harbour"><outline type="rss" text="Quay notes" xmlUrl="BASE/quay.xml"/>
<outline type="rss" text="Pier notes" xmlUrl="BASE/pier.xml"/></outline>
<outline type="rss" text="Lighthouse" xmlUrl="BASE/light.xml"/></body></opml>"""


def test_import_opml_and_move_a_feed(driver):
    files = {f"/{n}.xml": (rss(t, [(f"{n}1", f"{t} one", "<p>x</p>")]), "application/rss+xml")
             for n, t in [("quay", "Quay notes"), ("pier", "Pier notes"), ("light", "Lighthouse")]}
    server, base = serve_files(files)
    opml = os.path.join(tempfile.mkdtemp(prefix="quillmoor-opml-"), "feeds.opml")
    with open(opml, "wb") as out:
        out.write(OPML.replace(b"BASE", base.encode()))
    try:
        driver.run("localStorage.setItem('tidewell-lang', 'en')")
        wait_for(driver, "const b = document.querySelector('button[aria-label=\"Import OPML\"]'); if (b) b.click(); return !!b", "import")
        wait_for(driver, "return !!document.querySelector('input[type=file]')", "the file field")
        driver.run("document.querySelector('input[type=file]').hidden = false")
        type_into(driver, "input[type=file]", opml)
        for _ in range(300):
            feeds = {f["title"]: f for f in driver.invoke("list_feeds")["ok"]}
            if {"Quay notes", "Pier notes", "Lighthouse"} <= feeds.keys():
                break
            time.sleep(0.05)
        # The import fetches what it added, with no refresh of everything, and the sidebar follows.
        for _ in range(300):
            feeds = {f["title"]: f for f in driver.invoke("list_feeds")["ok"]}
            if all(feeds[t]["total_count"] == 1 for t in ["Quay notes", "Pier notes", "Lighthouse"]):
                break
            time.sleep(0.05)
        assert [feeds[t]["total_count"] for t in ["Quay notes", "Pier notes", "Lighthouse"]] == [1, 1, 1], feeds
        wait_for(driver, "return [...document.querySelectorAll('nav[aria-label=Feeds] [role=button]')]"
                 ".some((e) => /Lighthouse.*1$/.test(e.textContent.trim()))", "the fetched count in the sidebar")
        folders = {f["name"]: f["id"] for f in driver.invoke("list_folders")["ok"]}
        assert feeds["Quay notes"]["folder_id"] == feeds["Pier notes"]["folder_id"] == folders["Harbour"], feeds
        assert feeds["Lighthouse"]["folder_id"] is None
        # Move Lighthouse into Harbour through its menu.
        driver.run("""
          const row = [...document.querySelectorAll('nav[aria-label=Feeds] [role=button]')].find((e) => e.textContent.includes('Lighthouse'));
          row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 100, clientY: 400 }));""")
        assert wait_for(driver, CLICK_TEXT, "the move item", "[role=menuitem], [role=menu] button", "Move to folder")
        assert wait_for(driver, CLICK_TEXT, "the folder item", "[role=menuitem], [role=menu] button", "Harbour")
        for _ in range(100):
            light = next(f for f in driver.invoke("list_feeds")["ok"] if f["title"] == "Lighthouse")
            if light["folder_id"] == folders["Harbour"]:
                break
            time.sleep(0.05)
        assert light["folder_id"] == folders["Harbour"], light
    finally:
        server.shutdown()


def test_collapsing_the_sidebar_narrows_its_column(driver):
    """Collapsed, the sidebar's column is the 56 px icon strip and the list stands beside it; expanding gives the
    column its width back."""
    rect = f"/session/{driver.session}/window/rect"
    before = driver.request("GET", rect)
    driver.request("POST", rect, {"width": 1320, "height": 840})
    gap = ("const island = document.querySelector('.app-island').getBoundingClientRect();"
           "return Math.round(document.querySelector('.list-pane').getBoundingClientRect().left - island.left);")
    try:
        driver.run("localStorage.setItem('tidewell-lang', 'en')")
        reload(driver)
        full = wait_for(driver, f"const g = (() => {{ {gap} }})(); return g > 150 && g", "the three panes")
        click = "const b = document.querySelector(`[aria-label=\"${arguments[0]}\"]`); if (b) b.click(); return !!b"
        wait_for(driver, click, "the collapse button", "Collapse sidebar")
        wait_for(driver, f"const g = (() => {{ {gap} }})(); return g >= 56 && g <= 62", "the narrow column")
        wait_for(driver, click, "the expand button", "Expand sidebar")
        wait_for(driver, f"return (() => {{ {gap} }})() === arguments[0]", "the full column", full)
    finally:
        driver.request("POST", rect, {"width": before["width"], "height": before["height"]})


def test_rebind_a_key_in_the_shortcuts_panel(driver):
    driver.run("localStorage.setItem('tidewell-lang', 'en')")
    wait_for(driver, "const b = document.querySelector('button[aria-label=Settings]'); if (b) b.click(); return !!b", "settings")
    assert wait_for(driver, CLICK_TEXT, "the shortcuts page", "button", "Shortcuts")
    wait_for(driver, "return !!document.querySelector('button[aria-label=\"Edit: Next article\"]')", "the edit button")
    driver.run("document.querySelector('button[aria-label=\"Edit: Next article\"]').click()")
    wait_for(driver, CLICK_TEXT.replace("if (el) el.click();", ""), "listening", "button", "Press a key")
    # Shift alone keeps listening; Shift+N binds "N".
    driver.request("POST", f"/session/{driver.session}/actions", {"actions": [{"type": "key", "id": "kb", "actions": [
        {"type": "keyDown", "value": "\ue008"}, {"type": "keyDown", "value": "N"}, {"type": "keyUp", "value": "N"},
        {"type": "keyUp", "value": "\ue008"}]}]})
    stored = wait_for(driver, "return localStorage.getItem('tidewell-shortcuts')", "the stored map")
    assert json.loads(stored)["nextArticle"] == "N", stored
    driver.stop()
    driver.start()
    wait_for(driver, "const b = document.querySelector('button[aria-label=Settings]'); if (b) b.click(); return !!b", "settings")
    assert wait_for(driver, CLICK_TEXT, "the shortcuts page", "button", "Shortcuts")
    wait_for(driver, """
      const b = document.querySelector('button[aria-label="Edit: Next article"]');
      return b && b.closest('li').querySelector('kbd').textContent == 'N';""", "the new key after restart")


def test_five_thousand_rows_and_typing_during_a_refresh(driver):
    items = [(f"r{i}", f"Row {i:04d} about the harbour", f"<p>Body {i}</p>") for i in range(5000)]
    release = threading.Event()
    server, base = serve_files({"/big.xml": (rss("Big harbour", items), "application/rss+xml"),
                                "/slow.xml": (rss("Slow pier", [("s1", "Slow one", "<p>s</p>")]), "application/rss+xml")},
                               hold={"/slow.xml": release})
    try:
        release.set()
        subscribe(driver, base + "/big.xml")
        subscribe(driver, base + "/slow.xml")
        release.clear()
        open_feed(driver, "Big harbour")
        wait_for(driver, f"return {ROWS}.length > 5", "the rows")
        scroller = "document.querySelector('.list-pane .overflow-y-auto')"
        # Scroll to the end until every row is loaded.
        for _ in range(400):
            done = driver.run(f"""
              const s = {scroller}; s.scrollTop = s.scrollHeight; s.dispatchEvent(new Event('scroll'));
              return [...document.querySelectorAll('.list-pane [role=button]')].some((e) => e.textContent.includes('Row 0000'));""")
            if done:
                break
            time.sleep(0.05)
        assert done, "the last row never loaded"
        rows = driver.run(f"return {ROWS}.length")
        assert 5 < rows < 120, rows
        # Start a refresh that the slow feed keeps running, then type and scroll.
        assert driver.run("const b = document.querySelector('button[aria-label=\"Refresh all\"]'); b.click(); return true")
        wait_for(driver, "return document.querySelector('button[aria-label=\"Refresh all\"]').disabled", "the refresh")
        type_into(driver, ".list-pane input", "Row 1234")
        assert driver.run("return document.querySelector('.list-pane input').value") == "Row 1234"
        wait_for(driver, f"const r = {ROWS}; return r.length > 0 && r.every((t) => t.includes('Row 1234'))", "the search")
        type_into(driver, ".list-pane input", "\ue003" * 8)
        wait_for(driver, f"return {ROWS}.some((t) => !t.includes('Row 1234'))", "the whole list again")
        before = driver.run(f"return {ROWS}[0]")
        driver.run(f"const s = {scroller}; s.scrollTop = 20000; s.dispatchEvent(new Event('scroll'));")
        wait_for(driver, f"return {ROWS}[0] != arguments[0]", "the list to scroll", before)
        assert driver.run("return document.querySelector('button[aria-label=\"Refresh all\"]').disabled"), "the refresh ended early"
    finally:
        release.set()
        server.shutdown()


RICH = """<p>A code sample and a formula.</p>
<pre><code class="language-python">def tide(hours):
    return hours * 2  # twice a day
</code></pre>
<p>The height is $$h(t) = A \\cos(\\omega t)$$ at the quay.</p>
<p><img src="BASE/quay.png" alt="The quay" width="400" height="300"></p>
<audio controls src="BASE/gulls.wav"></audio>
<iframe src="https://www.youtube.com/embed/dQw4w9WgXcQ"></iframe>"""


def test_code_maths_media_and_pictures_offline(driver):
    # The feed names the server's own address, which is known once it listens.
    files = {"/quay.png": (png(40, 30), "image/png"), "/gulls.wav": (wav(), "audio/wav")}
    server, base2 = serve_files(files)
    files["/rich.xml"] = (rss("Rich quay", [("x1", "Quay in pieces", RICH.replace("BASE", base2))]), "application/rss+xml")
    try:
        subscribe(driver, base2 + "/rich.xml")
        open_feed(driver, "Rich quay")
        assert wait_for(driver, CLICK_TEXT, "the article", ".list-pane [role=button]", "Quay in pieces")
        wait_for(driver, "return !!document.querySelector('.article-body .hljs span')", "highlighted code")
        wait_for(driver, "return !!document.querySelector('.article-body .katex')", "typeset maths")
        wait_for(driver, "return document.fonts.check('16px KaTeX_Main') && [...document.fonts].some((f) => f.family.includes('KaTeX') && f.status == 'loaded')", "the maths fonts")
        wait_for(driver, "const i = document.querySelector('.article-body img'); return i && i.complete && i.naturalWidth == 40", "the picture")
        # The media player plays the loopback file.
        wait_for(driver, "return !!document.querySelector('.qm-media-player button')", "the player")
        src = driver.run("return document.querySelector('.article-body audio').currentSrc")
        assert src.startswith(base2), src
        driver.run("document.querySelector('.qm-media-player button[aria-label=Play]').click()")
        wait_for(driver, "return document.querySelector('.article-body audio').currentTime > 0", "playback")
        assert driver.run("return document.querySelector('.qm-media-player .qm-media-error').getAttribute('role')") == "status"
        driver.run("document.querySelector('.article-body audio').pause()")
        # The image viewer opens on a click.
        driver.run("document.querySelector('.article-body img').click()")
        wait_for(driver, "return [...document.querySelectorAll('[role=dialog] img')].some((i) => i.complete && i.naturalWidth == 40)", "the viewer")
        driver.run("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))")
        # The video is a card until clicked: no frame, and nothing was fetched from the video service.
        assert driver.run("return !!document.querySelector('.qm-youtube-card') && !document.querySelector('.article-body iframe')")
        asked = driver.run("return performance.getEntriesByType('resource').map((e) => e.name).filter((n) => !/^(app|rssimg|blob|data):|^http:\\/\\/127\\.0\\.0\\.1/.test(n))")
        assert asked == [], asked
    finally:
        server.shutdown()


def test_command_round_trip(driver):
    cases = [
        ("plugin:app|version", {}, {"ok": "0.2.3"}),
        ("no_such_command", {}, {"error": "Command no_such_command not found"}),
        ("plugin:window|set_title", {"title": "x"}, None),  # refused: not an operation the interface calls
    ]
    for cmd, args, expected in cases:
        reply = driver.invoke(cmd, args)
        if expected is None:
            assert "error" in reply and "ok" not in reply, (cmd, reply)
        else:
            assert {k: v for k, v in reply.items() if k != "id"} == expected, (cmd, reply)
    assert driver.invoke("get_close_to_tray").get("ok") in (True, False), "get_close_to_tray answers a boolean"


def test_local_storage_survives_restart(driver):
    driver.run("localStorage.setItem('qm-e2e', 'kept')")
    driver.stop()
    driver.start()
    assert driver.run("return localStorage.getItem('qm-e2e')") == "kept"


def test_inline_script_is_blocked(driver):
    result = driver.run("""
      const s = document.createElement('script');
      s.textContent = 'window.qmInline = 1;';
      document.body.appendChild(s);
      const d = document.createElement('div');
      d.setAttribute('style', 'width: 123px');
      document.body.appendChild(d);
      return [window.qmInline === undefined, getComputedStyle(d).width];
    """)
    assert result == [True, "123px"], result


def test_loopback_frame_reaches_no_command(driver):
    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            self.wfile.write(FRAME_PAGE)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        report = driver.run_async("""
          const [url, done] = arguments;
          window.addEventListener('message', (event) => done(JSON.parse(event.data)), { once: true });
          const frame = document.createElement('iframe');
          frame.src = url;
          document.body.appendChild(frame);
        """, f"http://127.0.0.1:{server.server_address[1]}/")
    finally:
        server.shutdown()
    assert report == {"handler": False, "top_document": "refused"}, report
    # The top frame still has its bridge, and it never left the origin.
    assert driver.invoke("plugin:app|version").get("ok") == "0.2.3"
    assert driver.run("return location.origin") == "app://localhost"


TESTS = [test_subscribe_read_star_search_and_restart, test_highlight_a_repeated_word_and_note_survive_restart,
         test_import_opml_and_move_a_feed, test_collapsing_the_sidebar_narrows_its_column,
         test_rebind_a_key_in_the_shortcuts_panel,
         test_five_thousand_rows_and_typing_during_a_refresh, test_code_maths_media_and_pictures_offline,
         test_command_round_trip, test_local_storage_survives_restart, test_inline_script_is_blocked,
         test_loopback_frame_reaches_no_command]


def collect():
    tests = list(TESTS)
    for path in sorted(glob.glob(os.path.join(os.path.dirname(os.path.abspath(__file__)), "window_*.py"))):
        tests += importlib.import_module(os.path.basename(path)[:-3]).TESTS
    return tests


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/shell/quillmoor"))
    every = collect()
    unknown = [name for name in sys.argv[2:] if name not in {t.__name__ for t in every}]
    if unknown:
        print(f"no such window test: {', '.join(unknown)}")
        return 2
    chosen = [t for t in every if not sys.argv[2:] or t.__name__ in sys.argv[2:]]
    if not os.path.exists(os.path.join(ROOT, "ui/dist/index.html")):
        print("window tests skipped: the interface is not built (ui/dist is missing); scripts/test builds it")
        print(f"0 passed, 0 failed, {len(every)} skipped")
        return 0
    scratch = tempfile.mkdtemp(prefix="quillmoor-e2e-")
    env = dict(os.environ, QUILLMOOR_TEST_PROFILE=f"e2e-{os.getpid()}", XDG_DATA_HOME=f"{scratch}/data",
               XDG_CACHE_HOME=f"{scratch}/cache", XDG_CONFIG_HOME=f"{scratch}/config")
    driver = Driver(binary, env)
    passed = failed = 0
    try:
        placement = f"{scratch}/data/com.tidewell.app.qa-{env['QUILLMOOR_TEST_PROFILE']}/window.json"
        for test in chosen:
            try:
                # The program brings its window back where the last test left it; each test starts from the default.
                if os.path.exists(placement):
                    os.remove(placement)
                driver.start()
                test(driver)
                print(f"PASS {test.__name__}")
                passed += 1
            except Exception as error:  # one failing test must not hide the others
                print(f"FAIL {test.__name__}: {error}")
                failed += 1
            finally:
                driver.stop()
    finally:
        driver.close()
        subprocess.run(["rm", "-rf", scratch])
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
