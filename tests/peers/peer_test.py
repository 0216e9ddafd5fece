"""The account clients against real servers, driven through the windowless driver. tests/peers/run.sh starts the
servers and passes their addresses in the environment; this serves the feed they subscribe to on 127.0.0.80:80
(one of the servers keeps only feeds on port 80).

For each kind: add the account, subscribe (not Fever), sync and see the remote feed and its articles; mark one
read and star another here and sync, then read the state on the server by its own API; change read and star on the
server, sync and read the state here; last, unsubscribe (not Fever)."""
import base64
import json
import os
import shlex
import subprocess
import sys
import threading
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "bench"))
from driver import Driver  # noqa: E402

FEED_TITLE = "Peer tide"
TITLES = ["Tide one", "Tide two", "Tide three"]
# Enough more that every kind pages: 50 items a page through Fever, 200 through the others.
FILLERS = [f"Filler {n:03d}" for n in range(250)]
FEED_URL = "http://127.0.0.80/peers.xml"


def feed_xml():
    items = "".join(f"<item><title>{title}</title><link>http://127.0.0.80/{n}</link><guid>peer-{n}</guid>"
                    f"<pubDate>Mon, 01 Jan 2024 {n // 60 % 24:02d}:{n % 60:02d}:00 GMT</pubDate>"
                    f"<description>Body of {title}</description></item>"
                    for n, title in enumerate(TITLES + FILLERS))
    return (f'<?xml version="1.0" encoding="utf-8"?><rss version="2.0"><channel><title>{FEED_TITLE}</title>'
            f"<link>http://127.0.0.80/</link>{items}</channel></rss>").encode()


def serve_feed():
    body = feed_xml()

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            self.send_response(200 if self.path == "/peers.xml" else 404)
            self.send_header("Content-Type", "application/rss+xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = ThreadingHTTPServer(("127.0.0.80", 80), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def http_json(method, url, body=None, headers=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(url, data=data, method=method, headers=dict(headers or {}))
    if data is not None:
        request.add_header("Content-Type", "application/json")
    with urllib.request.urlopen(request, timeout=60) as reply:
        text = reply.read()
    return json.loads(text) if text.strip() else None


class Miniflux:
    """The server's state through its own API: {title: (read, starred)}."""

    def __init__(self, url, user, password):
        self.url = url.rstrip("/")
        self.auth = {"Authorization": "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()}

    def call(self, method, path, body=None):
        return http_json(method, self.url + path, body, self.auth)

    def entries(self):
        return {e["title"]: e for e in self.call("GET", "/v1/entries?limit=1000")["entries"]}

    def states(self):
        return {title: (e["status"] == "read", e["starred"]) for title, e in self.entries().items()}

    def feed_urls(self):
        return [f["feed_url"] for f in self.call("GET", "/v1/feeds")]

    def change(self, title, read=None, starred=None):
        entry = self.entries()[title]
        if read is not None:
            self.call("PUT", "/v1/entries", {"entry_ids": [entry["id"]], "status": "read" if read else "unread"})
        if starred is not None and entry["starred"] != starred:
            self.call("PUT", f"/v1/entries/{entry['id']}/bookmark")


class Ttrss:
    def __init__(self, url, user, password):
        self.url = url.rstrip("/") + "/api/"
        self.sid = self.call(op="login", user=user, password=password)["session_id"]

    def call(self, **body):
        if getattr(self, "sid", None):
            body["sid"] = self.sid
        reply = http_json("POST", self.url, body)
        if reply.get("status") != 0:
            raise RuntimeError(f"the server refused {body.get('op')}: {reply}")
        return reply["content"]

    def headlines(self):
        out = []
        while True:
            page = self.call(op="getHeadlines", feed_id=-4, view_mode="all_articles", limit=200, skip=len(out))
            out += page
            if len(page) < 200:
                return out

    def states(self):
        return {h["title"]: (not h["unread"], h["marked"]) for h in self.headlines()}

    def feed_urls(self):
        return [f["feed_url"] for f in self.call(op="getFeeds", cat_id=-4) if int(f["id"]) > 0]

    def change(self, title, read=None, starred=None):
        entry = next(h for h in self.headlines() if h["title"] == title)
        if read is not None:
            self.call(op="updateArticle", article_ids=str(entry["id"]), field=2, mode=0 if read else 1)
        if starred is not None:
            self.call(op="updateArticle", article_ids=str(entry["id"]), field=0, mode=1 if starred else 0)


class Results:
    def __init__(self):
        self.passed, self.failed = [], []

    def check(self, name, ok, detail=""):
        (self.passed if ok else self.failed).append(name)
        print(f"{'PASS' if ok else 'FAIL'} {name}" + ("" if ok else f": {detail}"), flush=True)
        return ok


def local_states(drive, feed_id):
    rows = drive.call("list_articles", scope={"feed_id": feed_id}, limit=1000, offset=0)
    return {row["title"]: row for row in rows}


def exercise(results, drive, kind, account_input, server, subscribe=False, after_subscribe=None):
    """One account, both directions. The server starts with every entry unread and unstarred except where an
    earlier account left its own changes, which the first sync must bring here."""
    name = account_input["name"]
    try:
        account = drive.call("connect_account", input=account_input, id=None)
    except Exception as error:  # noqa: BLE001 - the driver's refusal text is the result
        results.check(f"{name}: add the account", False, error)
        return
    results.check(f"{name}: add the account", account["kind"] == kind, account)
    account_id = account["id"]
    try:
        if subscribe:
            drive.call("subscribe_account", id=account_id, url=FEED_URL)
            results.check(f"{name}: subscribe", True)
            if after_subscribe:
                after_subscribe()
        report = drive.call("sync_account", id=account_id)
        results.check(f"{name}: sync", report["account_id"] == account_id, report)

        feeds = [f for f in drive.call("list_feeds") if f.get("account_id") == account_id]
        if not results.check(f"{name}: the remote feed is mirrored",
                             len(feeds) == 1 and feeds[0]["title"] == FEED_TITLE, feeds):
            return
        feed_id = feeds[0]["id"]
        local = local_states(drive, feed_id)
        first_ids = {t: row["id"] for t, row in local.items()}
        if not results.check(f"{name}: all its articles arrived, over several pages",
                             sorted(local) == sorted(TITLES + FILLERS), f"{len(local)} of {len(TITLES + FILLERS)}"):
            return
        remote = server.states()
        here = {t: (row["read"], row["starred"]) for t, row in local.items()}
        results.check(f"{name}: the first sync takes the server's states", here == remote,
                      f"here {here}, server {remote}")

        # Here to the server: read one, star another (each away from its current state on the server).
        first, second, third = TITLES
        want_read, want_star = not remote[first][0], not remote[second][1]
        drive.call("set_read", articleId=local[first]["id"], read=want_read)
        drive.call("set_starred", articleId=local[second]["id"], starred=want_star)
        report = drive.call("sync_account", id=account_id)
        results.check(f"{name}: the sync uploads two changes", report["uploaded"] == 2, report)
        remote = server.states()
        results.check(f"{name}: read arrived on the server", remote[first][0] == want_read, remote)
        results.check(f"{name}: star arrived on the server", remote[second][1] == want_star, remote)

        # The server to here: undo both there and change the third.
        server.change(first, read=not want_read)
        server.change(second, starred=not want_star)
        server.change(third, read=not remote[third][0], starred=not remote[third][1])
        expected = server.states()
        drive.call("sync_account", id=account_id)
        local = local_states(drive, feed_id)
        here = {t: (row["read"], row["starred"]) for t, row in local.items()}
        results.check(f"{name}: read and star changed on the server arrived here", here == expected,
                      f"here {here}, server {expected}")
        ids = {t: row["id"] for t, row in local.items()}
        results.check(f"{name}: later syncs keep every article's id", ids == first_ids,
                      f"{sum(ids.get(t) != i for t, i in first_ids.items())} changed")
        accounts = [a for a in drive.call("list_accounts") if a["id"] == account_id]
        results.check(f"{name}: no error is left on the account", accounts and accounts[0]["last_error"] is None,
                      accounts)
        return account_id, feed_id
    except Exception as error:  # noqa: BLE001 - a refused command ends this kind's run
        results.check(f"{name}: commands", False, error)


def unsubscribe(results, drive, name, mirrored, server):
    """Cancels the subscription at the server: the local feed goes, and the server no longer lists it."""
    if not mirrored:
        return
    account_id, feed_id = mirrored
    try:
        drive.call("unsubscribe_account", id=account_id, feedId=feed_id)
        left = [f for f in drive.call("list_feeds") if f.get("account_id") == account_id]
        remote = server.feed_urls()
        results.check(f"{name}: unsubscribe", left == [] and FEED_URL not in remote, f"here {left}, server {remote}")
    except Exception as error:  # noqa: BLE001
        results.check(f"{name}: unsubscribe", False, error)


def main():
    drive_program = sys.argv[1]
    env = os.environ
    feed_server = serve_feed()
    results = Results()
    drive = Driver(drive_program, env["QM_PEER_DATA"])
    try:
        miniflux = Miniflux(env["QM_MINIFLUX_URL"], env["QM_MINIFLUX_USER"], env["QM_MINIFLUX_PASSWORD"])
        mirrored = exercise(results, drive, "miniflux",
                 {"kind": "miniflux", "name": "Miniflux", "endpoint": env["QM_MINIFLUX_URL"] + "/",
                  "username": env["QM_MINIFLUX_USER"], "credential": env["QM_MINIFLUX_PASSWORD"]},
                 miniflux, subscribe=True)
        # Miniflux's Fever side serves the same entries that the first account subscribed to.
        exercise(results, drive, "fever",
                 {"kind": "fever", "name": "Miniflux Fever", "endpoint": env["QM_MINIFLUX_URL"] + "/fever/",
                  "username": env["QM_FEVER_USER"], "credential": env["QM_FEVER_PASSWORD"]},
                 miniflux)
        unsubscribe(results, drive, "Miniflux", mirrored, miniflux)

        def refresh_ttrss():
            # Its PHP warnings are kept out of the report unless the refresh fails.
            done = subprocess.run(shlex.split(env["QM_TTRSS_UPDATE"]), capture_output=True, text=True)
            if done.returncode != 0:
                raise RuntimeError(f"the feed refresh failed: {done.stderr[-2000:]}")

        ttrss = Ttrss(env["QM_TTRSS_URL"], env["QM_TTRSS_USER"], env["QM_TTRSS_PASSWORD"])
        mirrored = exercise(results, drive, "ttrss",
                 {"kind": "ttrss", "name": "Tiny Tiny RSS", "endpoint": env["QM_TTRSS_URL"] + "/",
                  "username": env["QM_TTRSS_USER"], "credential": env["QM_TTRSS_PASSWORD"]},
                 ttrss, subscribe=True, after_subscribe=refresh_ttrss)
        unsubscribe(results, drive, "Tiny Tiny RSS", mirrored, ttrss)
    finally:
        drive.close()
        feed_server.shutdown()
    # The factory password of Tiny Tiny RSS is a common word, so only the two made for this run serve as markers.
    passwords = [env[k].encode() for k in ("QM_MINIFLUX_PASSWORD", "QM_FEVER_PASSWORD")]
    holding = []
    for folder, _, files in os.walk(env["QM_PEER_DATA"]):
        for file in files:
            with open(os.path.join(folder, file), "rb") as data:
                content = data.read()
            holding += [file for secret in passwords if secret in content]
    results.check("no file of ours holds a password in clear", holding == [], holding)
    print(f"{len(results.passed)} passed, {len(results.failed)} failed")
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
