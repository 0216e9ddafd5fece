#!/usr/bin/env python3
"""Speed and memory of a large library through the test driver: 500 feeds of 50 articles (25,000) served on
loopback. Prints figures; asserts nothing about time.

    tests/bench/library.py [--feeds 500] [--items 50] [--refreshes 20] [--opens 200]
    (QM_DRIVE names the driver; default build/tests/drive)"""
import argparse
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from driver import Driver, Refused, program  # noqa: E402
from loopback import Loopback  # noqa: E402


def timed(fn, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times), max(times)


def open_article(driver, article):
    """What the reader asks for when an article is opened."""
    try:
        return driver.call("get_article", articleId=article)
    except Refused as refused:
        if "get_article" not in str(refused) and "unknown" not in str(refused).lower():
            raise
    driver.call("set_read", articleId=article, read=True)
    driver.call("list_marks", articleId=article)
    driver.call("ai_article_results", articleId=article)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--feeds", type=int, default=500)
    parser.add_argument("--items", type=int, default=50)
    parser.add_argument("--refreshes", type=int, default=20)
    parser.add_argument("--opens", type=int, default=200)
    options = parser.parse_args()
    server = Loopback(items_per_feed=options.items)
    report = []

    def line(text):
        print(text, flush=True)
        report.append(text)

    with tempfile.TemporaryDirectory(prefix="quillmoor-bench.") as scratch:
        data = Path(scratch) / "data"
        driver = Driver(program(), data)
        driver.call("list_feeds")
        line(f"empty library: resident {driver.rss_kib() / 1024:.1f} MiB")
        start = time.perf_counter()
        for n in range(options.feeds):
            driver.call("add_feed", url=server.feed_url(n), folderId=None, parseMode=None)
        line(f"adding {options.feeds} feeds: {time.perf_counter() - start:.1f} s")
        start = time.perf_counter()
        outcome = driver.call("refresh_all")
        line(f"first refresh ({outcome}): {time.perf_counter() - start:.1f} s")
        driver.close()

        # A fresh start against the full library, as after a restart.
        start = time.perf_counter()
        driver = Driver(program(), data)
        feeds = driver.call("list_feeds")
        first_page = driver.call("list_articles", scope={}, limit=50, offset=0)
        line(f"start to first page of a {len(feeds)}-feed library: {(time.perf_counter() - start) * 1000:.0f} ms; "
             f"resident {driver.rss_kib() / 1024:.1f} MiB")
        feed_id = first_page[0]["feed_id"]
        cases = [
            ("list_feeds", lambda: driver.call("list_feeds")),
            ("list_articles all, first 50", lambda: driver.call("list_articles", scope={}, limit=50, offset=0)),
            ("list_articles all, offset 20,000", lambda: driver.call("list_articles", scope={}, limit=50, offset=20000)),
            ("list_articles unread", lambda: driver.call("list_articles", scope={"unread": True}, limit=50, offset=0)),
            ("list_articles one feed", lambda: driver.call("list_articles", scope={"feed_id": feed_id}, limit=50, offset=0)),
            ("count_scope_unread all", lambda: driver.call("count_scope_unread", scope={})),
            ("search_articles 'lamplight'", lambda: driver.call("search_articles", query="lamplight", scope={})),
            ("search_titles 'article 7'", lambda: driver.call("search_titles", query="article 7", scope={})),
        ]
        for name, fn in cases:
            median, worst = timed(fn, 20)
            line(f"{name}: median {median:.1f} ms, worst {worst:.1f} ms (20 runs)")

        skip = 1000 if options.feeds * options.items > options.opens + 1000 else 0
        ids = [a["id"] for a in driver.call("list_articles", scope={}, limit=options.opens, offset=skip)]
        resident = [driver.rss_kib()]
        start = time.perf_counter()
        for article in ids:
            open_article(driver, article)
        elapsed = (time.perf_counter() - start) * 1000 / max(1, len(ids))
        resident.append(driver.rss_kib())
        line(f"opening {len(ids)} articles: {elapsed:.1f} ms each; resident {resident[0] / 1024:.1f} -> "
             f"{resident[1] / 1024:.1f} MiB")

        after = []
        for n in range(options.refreshes):
            start = time.perf_counter()
            driver.call("refresh_all")
            after.append((time.perf_counter() - start, driver.rss_kib()))
        line(f"{options.refreshes} refreshes of {len(feeds)} feeds: median {statistics.median(t for t, _ in after):.1f} s each; "
             f"resident after 1st {after[0][1] / 1024:.1f}, 5th {after[min(4, len(after) - 1)][1] / 1024:.1f}, "
             f"last {after[-1][1] / 1024:.1f} MiB")
        for article in ids:
            open_article(driver, article)
        line(f"after another {len(ids)} opens: resident {driver.rss_kib() / 1024:.1f} MiB")
        driver.close()
        size = sum(f.stat().st_size for f in data.glob("tidewell.db*"))
        line(f"database on disk: {size / 1048576:.1f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
