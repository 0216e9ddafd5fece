"""Window tests of remote accounts: adding, syncing and removing one through the accounts panel, against a scripted
Miniflux server on loopback."""
import base64
import http.server
import json
import os
import threading
import time
from urllib.parse import parse_qs, urlparse

from run import CLICK_TEXT, element, keep_screenshot, type_into, wait_for
from window_settings import FAIL_CALLS

USER, PASSWORD = "harbour", "moor-pw-51"
FEED_TITLE = "Remote harbour notes"
FOLDER = "Ferry desk"
ENTRIES = [(501, "Tide tables for the week"), (502, "The ferry timetable changes")]


def serve_miniflux():
    """Miniflux's API as the client uses it: one feed, two entries, and every request refused without the account's
    basic credentials; the feed can be unsubscribed and comes back with the next sign-in. Answers the server and the
    list of (method, path) it was asked."""
    seen = []
    subscribed = [True]
    expected = "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()

    class Api(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def reply(self, status, value):
            body = b"" if value is None else json.dumps(value).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def answer(self):
            length = int(self.headers.get("Content-Length") or 0)
            if length:
                self.rfile.read(length)
            url = urlparse(self.path)
            seen.append((self.command, url.path))
            if self.headers.get("Authorization") != expected:
                return self.reply(401, {"error_message": "Access Unauthorized"})
            if self.command == "GET" and url.path == "/v1/me":
                subscribed[0] = True
                return self.reply(200, {"id": 1, "username": USER})
            if self.command == "DELETE" and url.path == "/v1/feeds/7":
                subscribed[0] = False
                return self.reply(204, None)
            if self.command == "GET" and url.path == "/v1/feeds":
                feeds = [{"id": 7, "feed_url": "https://harbour.example/feed.xml", "title": FEED_TITLE,
                          "site_url": "https://harbour.example/", "category": {"id": 3, "title": FOLDER}}]
                return self.reply(200, feeds if subscribed[0] else [])
            if self.command == "GET" and url.path == "/v1/entries":
                offset = int(parse_qs(url.query).get("offset", ["0"])[0])
                entries = [{"id": id, "feed_id": 7, "title": title, "url": f"https://harbour.example/{id}",
                            "author": "Harbour office", "content": f"<p>{title}, in full.</p>", "status": "unread",
                            "starred": False, "published_at": "2026-01-05T08:00:00Z"} for id, title in ENTRIES
                           if subscribed[0]]
                return self.reply(200, {"total": len(entries), "entries": entries[offset:]})
            if self.command == "PUT" and url.path == "/v1/entries":
                return self.reply(204, None)
            return self.reply(404, {"error_message": "Not found"})

        do_GET = do_PUT = do_POST = do_DELETE = answer

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Api)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, seen


def account_feeds(driver):
    return [f for f in driver.invoke("list_feeds")["ok"] if f.get("account_id")]


def replace_text(driver, css, text):
    # The drawer slides in first; its fields take keys once it is still.
    for _ in range(100):
        try:
            driver.request("POST", f"/session/{driver.session}/element/{element(driver, css)}/clear", {})
            break
        except AssertionError as error:
            if "not interactable" not in str(error):
                raise
            time.sleep(0.05)
    type_into(driver, css, text)


def open_accounts_panel(driver):
    wait_for(driver, "const b = document.querySelector('button[aria-label=\"Manage accounts\"]'); if (b) b.click(); "
             "return !!b", "the manage accounts button")
    wait_for(driver, "return document.body.textContent.includes('Add account')", "the accounts panel")


def close_settings(driver):
    driver.run("document.querySelector('nav button[aria-label=Back]').click()")
    wait_for(driver, "return document.querySelector('nav button[aria-label=Back]').closest('[aria-hidden]')"
             ".getAttribute('aria-hidden') == 'true'", "the settings drawer to close")


def test_add_sync_and_remove_an_account_in_the_panel(driver):
    server, seen = serve_miniflux()
    try:
        endpoint = f"http://127.0.0.1:{server.server_address[1]}/"
        driver.run("localStorage.setItem('tidewell-lang', 'en')")
        driver.stop()
        driver.start()
        open_accounts_panel(driver)
        assert driver.run(CLICK_TEXT, "button[aria-pressed]", "Miniflux")
        wait_for(driver, "return !!document.querySelector('form input[type=password]')", "the account form")
        replace_text(driver, "form input:not([type])", "Harbour office")
        type_into(driver, "form input[type=url]", endpoint)
        type_into(driver, "form input[autocomplete=username]", USER)
        type_into(driver, "form input[type=password]", PASSWORD)
        wait_for(driver, "return document.querySelector('form input[type=password]').value == arguments[0]",
                 "the typed password", PASSWORD)
        keep_screenshot(driver, "accounts-form-light")
        assert driver.run(CLICK_TEXT, "form button[type=submit]", "Validate and save")

        # The account is listed with its sync time, and its feed and articles are in the library.
        wait_for(driver, "return document.body.innerText.includes('Last sync:')", "the synced account")
        # The toast with the first sync's counts stands wholly inside the window.
        toast = wait_for(driver, """
          const line = document.querySelector('[role=status] .toast-line');
          if (!line) return null;
          const box = line.getBoundingClientRect();
          return [line.textContent, box.top >= 0 && box.bottom <= window.innerHeight];""", "the sync toast")
        assert toast == ["Synced 1 feed and 2 articles", True], toast
        assert "Harbour office" in driver.run("return document.body.innerText")
        feeds = account_feeds(driver)
        assert [f["title"] for f in feeds] == [FEED_TITLE], feeds
        assert ("GET", "/v1/entries") in seen, seen
        driver.run("document.querySelector('details summary')?.click()")
        wait_for(driver, "return document.body.innerText.includes('Manage subscriptions (1)')",
                 "the subscription count")
        keep_screenshot(driver, "accounts-panel-light")
        driver.run("document.documentElement.classList.add('dark')")
        keep_screenshot(driver, "accounts-panel-dark")
        driver.run("document.documentElement.classList.remove('dark')")

        close_settings(driver)
        # The remote category is a folder of the account; the feed is inside it.
        wait_for(driver, "const b = document.querySelector(`aside button[aria-expanded=false]"
                 "[aria-label='${arguments[0]}']`); if (b) b.click(); return !!b", "the remote folder", FOLDER)
        assert wait_for(driver, CLICK_TEXT, "the remote feed in the sidebar", "aside [role=button], aside button",
                        FEED_TITLE)
        for _, title in ENTRIES:
            wait_for(driver, "return [...document.querySelectorAll('.list-pane [role=button]')]"
                     ".some((e) => e.textContent.includes(arguments[0]))", f"the article {title}", title)
        keep_screenshot(driver, "accounts-sidebar-light")

        # The OPML import offers every feed folder the sidebar shows, the account's own among them.
        driver.run("document.querySelector('button[aria-label=\"Import OPML\"]').click()")
        wait_for(driver, "const b = document.querySelector('button[aria-label=\"Into folder\"]'); if (b) b.click(); return !!b",
                 "the folder choice")
        wait_for(driver, "return [...document.querySelectorAll('[role=listbox][aria-label=\"Into folder\"] [role=option]')]"
                 ".some((o) => o.textContent.includes(arguments[0]))", "the account's folder to import into", FOLDER)
        driver.run("document.querySelector('button[aria-label=\"Into folder\"]').click()")
        driver.run("document.querySelector('button[aria-label=\"Import OPML\"]').click()")

        # The lists narrowed to the account...
        driver.run("document.querySelector('button[aria-label=\"Current account\"]').click()")
        assert wait_for(driver, CLICK_TEXT, "the account in the filter",
                        "[role=listbox][aria-label=\"Current account\"] [role=option]", "Harbour office")
        wait_for(driver, "return document.querySelector('button[aria-label=\"Current account\"]').textContent.includes('Harbour office')",
                 "the account filter")

        # Removing the account takes its feed and articles off this device.
        open_accounts_panel(driver)
        wait_for(driver, "const b = document.querySelector('button[aria-label=Remove]'); if (b) b.click(); return !!b",
                 "the remove button")
        assert wait_for(driver, CLICK_TEXT, "the confirmation", "[role=alertdialog] button", "Remove local cache")
        wait_for(driver, "return document.body.innerText.includes('No accounts connected.')", "the empty account list")
        assert driver.invoke("list_accounts")["ok"] == []
        assert account_feeds(driver) == []
        close_settings(driver)
        wait_for(driver, "const text = document.querySelector('aside').innerText; "
                 "return !text.includes(arguments[0]) && !text.includes(arguments[1])",
                 "the feed and its folder gone from the sidebar", FEED_TITLE, FOLDER)
        # ...return to all accounts once that account, the last one, is gone.
        wait_for(driver, "return document.querySelector('button[aria-label=\"Current account\"]').textContent.includes('All accounts')",
                 "the account filter back on all accounts")
    finally:
        server.shutdown()


TESTS = [test_add_sync_and_remove_an_account_in_the_panel]


def test_removing_an_account_moves_a_selection_that_stood_on_its_feed_or_folder(driver):
    """An account removed, or one of its feeds unsubscribed, while that feed or its folder is listed: the list moves
    to all articles, with its row highlighted, as a feed removed from its own menu does."""
    server, _ = serve_miniflux()
    selected = "return [...document.querySelectorAll('aside [aria-current=true]')].map((e) => e.textContent.trim())"
    heading = "document.querySelector('.list-pane h1')?.textContent"
    try:
        endpoint = f"http://127.0.0.1:{server.server_address[1]}/"
        driver.run("localStorage.setItem('tidewell-lang', 'en')")
        driver.stop()
        driver.start()
        for remove, what in (("unsubscribe", "feed"), ("account", "folder")):
            account = driver.invoke("connect_account", {"input": {"kind": "miniflux", "name": "Harbour office",
                                                                  "endpoint": endpoint, "username": USER,
                                                                  "credential": PASSWORD}, "id": None})["ok"]
            assert "ok" in driver.invoke("sync_account", {"id": account["id"]})
            open_accounts_panel(driver)
            close_settings(driver)
            wait_for(driver, "const b = document.querySelector(`aside button[aria-expanded][aria-label='${arguments[0]}']`);"
                     "if (b && b.getAttribute('aria-expanded') === 'false') b.click(); return !!b", "the remote folder", FOLDER)
            target = FEED_TITLE if what == "feed" else FOLDER
            assert wait_for(driver, CLICK_TEXT, f"the remote {what}", "aside [role=button], aside button", target)
            wait_for(driver, f"return ({heading}) === arguments[0]", f"the {what} listed", target)
            open_accounts_panel(driver)
            if remove == "unsubscribe":
                driver.run("document.querySelector('details summary')?.click()")
                assert wait_for(driver, CLICK_TEXT, "the unsubscribe button", "details button", "Unsubscribe")
                assert wait_for(driver, CLICK_TEXT, "the confirmation", "[role=alertdialog] button", "Unsubscribe")
                wait_for(driver, "return document.body.innerText.includes('Manage subscriptions (0)')", "the feed gone")
                assert "ok" in driver.invoke("remove_account", {"id": account["id"]})
            else:
                wait_for(driver, "const b = document.querySelector('button[aria-label=Remove]'); if (b) b.click(); "
                         "return !!b", "the remove button")
                assert wait_for(driver, CLICK_TEXT, "the confirmation", "[role=alertdialog] button", "Remove local cache")
                wait_for(driver, "return document.body.innerText.includes('No accounts connected.')", "the removal")
            close_settings(driver)
            wait_for(driver, f"return ({heading}) === 'All Articles'", "the list of all articles")
            assert driver.run(selected) == ["All Articles"], (remove, driver.run(selected))
            keep_screenshot(driver, f"removed-{what}-selection")
    finally:
        server.shutdown()


TESTS.append(test_removing_an_account_moves_a_selection_that_stood_on_its_feed_or_folder)


def test_the_error_line_stays_until_an_action_or_an_edit_starts(driver):
    """A failed action's text stays in the panel's error line while a kind button opens a form; an edit or the next
    action clears it."""
    server, _ = serve_miniflux()
    alert = "(document.querySelector('.settings-subpage [role=alert]')?.textContent ?? null)"
    try:
        endpoint = f"http://127.0.0.1:{server.server_address[1]}/"
        driver.run("localStorage.setItem('tidewell-lang', 'en')")
        driver.stop()
        driver.start()
        assert "ok" in driver.invoke("connect_account", {"input": {"kind": "miniflux", "name": "Harbour office",
                                                                   "endpoint": endpoint, "username": USER,
                                                                   "credential": PASSWORD}, "id": None})
        open_accounts_panel(driver)
        driver.run(FAIL_CALLS, {"sync_account": "HTTP 状态异常: 503"})
        wait_for(driver, "const b = document.querySelector('.settings-subpage button[aria-label=Sync]'); if (b) b.click(); "
                 "return !!b", "the account's sync button")
        wait_for(driver, f"return {alert} === 'HTTP 状态异常: 503'", "the sync's error")
        assert driver.run(CLICK_TEXT, "button[aria-pressed]", "FreshRSS")
        wait_for(driver, "return !!document.querySelector('form input[type=password]')", "the account form")
        assert driver.run(f"return {alert}") == "HTTP 状态异常: 503"
        driver.run("document.querySelector('.settings-subpage button[aria-label=Edit]').click()")
        wait_for(driver, f"return {alert} === null", "the edit to clear the error line")
    finally:
        server.shutdown()


TESTS.append(test_the_error_line_stays_until_an_action_or_an_edit_starts)
