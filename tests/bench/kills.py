#!/usr/bin/env python3
"""Kills the test driver at random moments while it refreshes feeds, syncs an account, imports a book and answers
stars, then
checks the database: integrity, the search index, and that every star that was answered is there.

    tests/bench/kills.py [--rounds 200] [--seed N]   (QM_DRIVE names the driver; default build/tests/drive)

Long, so not part of ctest. Exits 1 on the first round whose database fails a check."""
import argparse
import random
import sqlite3
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from driver import Driver, Refused, program  # noqa: E402
from loopback import Loopback  # noqa: E402

FEEDS = 30
STARRED_SET = 40  # on local feeds: a sync may rightly overwrite the star of a synced article with the service's


def check(db_path, expected):
    """Problems found in the database after a kill; `expected` maps article id to the answered star."""
    problems = []
    connection = sqlite3.connect(db_path, timeout=30)
    try:
        result = connection.execute("PRAGMA integrity_check").fetchall()
        if result != [("ok",)]:
            problems.append(f"integrity_check: {result[:5]}")
        try:
            connection.execute("INSERT INTO articles_fts(articles_fts) VALUES('integrity-check')")
        except sqlite3.DatabaseError as error:
            problems.append(f"search index: {error}")
        for article, starred in expected.items():
            row = connection.execute("SELECT starred FROM articles WHERE id = ?", (article,)).fetchone()
            if row is None or bool(row[0]) != starred:
                problems.append(f"article {article}: answered starred={starred}, stored {row}")
    finally:
        connection.close()
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--longest", type=float, default=1.5, help="latest kill, in seconds after start")
    options = parser.parse_args()
    rng = random.Random(options.seed)
    server = Loopback()
    with tempfile.TemporaryDirectory(prefix="quillmoor-kills.") as scratch:
        data = Path(scratch) / "data"
        first = Driver(program(), data)
        for n in range(FEEDS):
            first.call("add_feed", url=server.feed_url(n), folderId=None, parseMode=None)
        first.call("refresh_all")
        account = first.call("connect_account", input={"kind": "miniflux", "name": "Sync", "endpoint":
                             server.sync_endpoint(), "username": "u", "credential": "token"}, id=None)["id"]
        first.call("sync_account", id=account)
        articles = [a["id"] for a in first.call("list_articles", scope={"local_only": True}, limit=STARRED_SET, offset=0)]
        first.close()
        expected = {}
        answered_total = refused_total = 0
        started = time.time()
        for round_number in range(options.rounds):
            driver = Driver(program(), data)
            value = round_number % 2 == 0
            work = [driver.send("refresh_all"), driver.send("sync_account", id=account)]
            book = Path(scratch) / f"book{round_number}.txt"
            book.write_text("".join(f"第{c + 1}章 潮与沼 {round_number}\n\n" + "潮水退去，沼地在灯下静默。\n" * 400
                                    for c in range(60)), encoding="utf-8")
            work.append(driver.send("import_ebook_file", path=str(book), folderId=None))
            stars = {article: driver.send("set_starred", articleId=article, starred=value) for article in articles}
            time.sleep(rng.uniform(0, options.longest))
            driver.kill()
            for article, future in stars.items():
                try:
                    future.result(5)
                    expected[article] = value
                    answered_total += 1
                except Refused:
                    refused_total += 1
                    expected.pop(article, None)  # unanswered: either value may stand
            for future in work:
                try:
                    future.result(5)
                except Refused:
                    pass
            book.unlink()
            problems = check(data / "tidewell.db", expected)
            if problems:
                print(f"round {round_number + 1} (seed {options.seed}): " + "; ".join(problems[:10]))
                return 1
            # Unanswered stars of this round are unknown; the next round sets every one again.
        elapsed = time.time() - started
        connection = sqlite3.connect(data / "tidewell.db")
        articles_total = connection.execute("SELECT count(*) FROM articles").fetchone()[0]
        books_total = connection.execute("SELECT count(*) FROM feeds WHERE url LIKE 'ebook:%' OR url LIKE 'book:%'").fetchone()[0]
        connection.close()
    print(f"{options.rounds} kills (seed {options.seed}) in {elapsed:.0f} s: integrity and search index intact "
          f"after each; {answered_total} answered stars all present, {refused_total} unanswered; "
          f"{articles_total} articles and {books_total} books at the end")
    return 0


if __name__ == "__main__":
    sys.exit(main())
