"""Loopback servers for the benchmark and the kill test: feeds that change on every fetch, and a small
Miniflux-style sync service. Threaded; bound to 127.0.0.1 on a free port."""
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse


def rss(feed, items, generation, first, site):
    """Items `first` to `first + items - 1`. `site` is on loopback too: the icon lookup after a refresh asks it,
    and nothing may leave the machine."""
    parts = [f'<?xml version="1.0" encoding="utf-8"?><rss version="2.0"><channel><title>Feed {feed}</title>'
             f'<link>{site}</link>']
    for i in range(first, first + items):
        body = (f"<p>Article {i} of feed {feed}, edition {generation}. " + "Tide and moor, lamplight and ink. " * 12 +
                f'</p><p><a href="/p/{i}">more</a> <img src="/i/{i}.png"></p>')
        parts.append(f"<item><title>Feed {feed} article {i} edition {generation}</title>"
                     f"<link>https://feed{feed}.example/p/{i}</link><guid>f{feed}-a{i}</guid>"
                     f"<pubDate>Mon, 01 Jan 2024 {i // 3600 % 24:02d}:{i // 60 % 60:02d}:{i % 60:02d} GMT</pubDate>"
                     f"<description><![CDATA[{body}]]></description></item>")
    parts.append("</channel></rss>")
    return "".join(parts).encode()


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a killed client resets its connections; that is the point of the kill test


class Loopback:
    """With `growing`, every fetch of a feed brings one article it never served before (a window of
    `items_per_feed` that moves on by one), and every sync pass (its request for the feed list) one entry more in
    each remote feed, so that an answered refresh or sync can be told from one that stored nothing."""

    def __init__(self, items_per_feed=50, remote_feeds=3, remote_entries=60, growing=False):
        self.items_per_feed = items_per_feed
        self.generation = 0
        self.remote_feeds, self.remote_entries = remote_feeds, remote_entries
        self.growing = growing
        self.fetches = {}  # feed number -> fetches served, with `growing`
        self.lock = threading.Lock()
        owner = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def reply(self, status, body, kind="application/json"):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                url = urlparse(self.path)
                if url.path.startswith("/feed/"):
                    feed = int(url.path.split("/")[2].split(".")[0])
                    with owner.lock:
                        owner.generation += 1
                        generation = owner.generation
                        first = 0
                        if owner.growing:
                            first = owner.fetches.get(feed, 0)
                            owner.fetches[feed] = first + 1
                    site = f"http://127.0.0.1:{owner.port}/site/{feed}/"
                    return self.reply(200, rss(feed, owner.items_per_feed, generation, first, site),
                                      "application/rss+xml")
                if url.path == "/mf/v1/me":
                    return self.reply(200, b'{"id":1,"username":"u"}')
                if url.path == "/mf/v1/feeds":
                    if owner.growing:
                        with owner.lock:
                            owner.remote_entries += 1
                    feeds = [{"id": f + 1, "title": f"Remote {f}", "feed_url": f"https://remote{f}.example/rss",
                              "site_url": f"https://remote{f}.example/", "category": {"id": 1, "title": "Sync"}}
                             for f in range(owner.remote_feeds)]
                    return self.reply(200, json.dumps(feeds).encode())
                if url.path == "/mf/v1/entries":
                    query = parse_qs(url.query)
                    offset = int(query.get("offset", ["0"])[0])
                    limit = int(query.get("limit", ["100"])[0])
                    total = owner.remote_total()
                    entries = [{"id": n + 1, "feed_id": n % owner.remote_feeds + 1, "title": f"Remote entry {n}",
                                "url": f"https://remote.example/e/{n}", "content": f"<p>Remote text {n} " + "words " * 40 + "</p>",
                                "published_at": "2024-01-02T03:04:05Z", "status": "unread" if n % 3 else "read",
                                "starred": n % 7 == 0, "author": "R", "enclosures": []}
                               for n in range(offset, min(total, offset + limit))]
                    return self.reply(200, json.dumps({"total": total, "entries": entries}).encode())
                if url.path.startswith("/mf/v1/entries/"):
                    n = int(url.path.rsplit("/", 1)[1])
                    return self.reply(200, json.dumps({"id": n, "status": "read", "starred": False}).encode())
                self.reply(404, b"{}")

            def do_PUT(self):
                length = int(self.headers.get("Content-Length", "0"))
                self.rfile.read(length)
                self.reply(204, b"")

            do_POST = do_PUT

        self.server = QuietServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def remote_total(self):
        """Entries the sync service holds now; with `growing` a pass stores at least those that were there when
        it asked for the feed list."""
        with self.lock:
            return self.remote_feeds * self.remote_entries

    def newest_item(self, feed):
        """The number of the newest article served to a feed so far (with `growing`), or None before a fetch."""
        with self.lock:
            fetches = self.fetches.get(feed, 0)
        return fetches - 1 + self.items_per_feed - 1 if fetches else None

    def feed_url(self, n):
        return f"http://127.0.0.1:{self.port}/feed/{n}.xml"

    def sync_endpoint(self):
        return f"http://127.0.0.1:{self.port}/mf"

    def close(self):
        self.server.shutdown()
