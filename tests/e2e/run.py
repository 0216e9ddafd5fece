#!/usr/bin/env python3
"""Window tests: the real program in a real window, driven through WebKitWebDriver.

Usage: run.py PATH/TO/quillmoor. Needs a display and a D-Bus session (scripts/test provides both). The program
runs under a test profile in a scratch data directory, so no user data is touched.
"""
import http.server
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
        for _ in range(400):
            state = self.run("return [location.href, document.readyState]")
            if state[0].startswith("app://localhost/") and state[1] == "complete":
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
    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def wait_for(driver, script, what, *args):
    for _ in range(300):
        value = driver.run(script, *args)
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def element(driver, css):
    value = driver.request("POST", f"/session/{driver.session}/element", {"using": "css selector", "value": css})
    return next(iter(value.values()))


def type_into(driver, css, text):
    driver.request("POST", f"/session/{driver.session}/element/{element(driver, css)}/value", {"text": text})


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


TESTS = [test_subscribe_read_star_search_and_restart, test_command_round_trip, test_local_storage_survives_restart, test_inline_script_is_blocked,
         test_loopback_frame_reaches_no_command]


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/shell/quillmoor"))
    if not os.path.exists(os.path.join(ROOT, "ui/dist/index.html")):
        print("window tests skipped: the interface is not built (ui/dist is missing); scripts/test builds it")
        print(f"0 passed, 0 failed, {len(TESTS)} skipped")
        return 0
    scratch = tempfile.mkdtemp(prefix="quillmoor-e2e-")
    env = dict(os.environ, QUILLMOOR_TEST_PROFILE=f"e2e-{os.getpid()}", XDG_DATA_HOME=f"{scratch}/data",
               XDG_CACHE_HOME=f"{scratch}/cache", XDG_CONFIG_HOME=f"{scratch}/config")
    driver = Driver(binary, env)
    passed = failed = 0
    try:
        for test in TESTS:
            try:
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
