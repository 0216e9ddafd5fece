#!/usr/bin/env python3
"""Kills the test driver at random moments, then checks the database: integrity, the search index, and that every
change that was answered before the kill is there.

Two kinds of round alternate:
- work: the driver refreshes feeds, syncs an account, imports a book and answers stars; it is killed while they
  run. Every answered star and every answered book (its feed and all its chapters) must be there afterwards.
- restore: a backup is exported, the data changed (stars and a setting) and the backup staged with import_backup;
  the driver is then killed during the start that installs it. After another start the data must be wholly the
  backup's or wholly the changed data, nothing staged may be left over, and the checks above hold for whichever
  side stands.

    tests/bench/kills.py [--rounds 200] [--seed N]   (QM_DRIVE names the driver; default build/tests/drive)

Long, so not part of ctest. Exits 1 on the first round whose data fails a check."""
import argparse
import random
import sqlite3
import sys
import tempfile
import time
import zipfile
from collections import Counter
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from driver import Driver, Refused, program  # noqa: E402
from loopback import Loopback  # noqa: E402

FEEDS = 30
STARRED_SET = 40  # on local feeds: a sync may rightly overwrite the star of a synced article with the service's
RESTORE_EVERY = 2  # every second round is a restore round
CHAPTERS = 150
MARK = "startup_preload_count"  # an ordinary setting, given a value of its own in each restore round


def book_text(round_number):
    # Large enough that its import is still under way in much of the kill window.
    chapter = "潮水退去，沼地在灯下静默。\n" * 400
    return "".join(f"第{c + 1}章 潮与沼 {round_number}\n\n" + chapter for c in range(CHAPTERS))


def check(db_path, expected, books):
    """Problems found in the database; `expected` maps article id to the answered star, `books` maps the feed id
    of an answered book import to its chapter count."""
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
        for feed, chapters in books.items():
            row = connection.execute("SELECT url FROM feeds WHERE id = ?", (feed,)).fetchone()
            count = connection.execute("SELECT count(*) FROM articles WHERE feed_id = ?", (feed,)).fetchone()[0]
            if row is None or not row[0].startswith("ebook://") or count != chapters:
                problems.append(f"book {feed}: answered with {chapters} chapters, stored {row} with {count}")
    finally:
        connection.close()
    return problems


def fingerprint(db_path):
    """What tells the two sides of a restore apart: every feed, every article's star and the round's mark."""
    connection = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True, timeout=30)
    try:
        feeds = connection.execute("SELECT id, url FROM feeds ORDER BY id").fetchall()
        articles = connection.execute("SELECT id, feed_id, starred, title FROM articles ORDER BY id").fetchall()
        mark = connection.execute("SELECT value FROM settings WHERE key = ?", (MARK,)).fetchall()
    finally:
        connection.close()
    return feeds, articles, mark


def archive_fingerprint(archive, scratch):
    with zipfile.ZipFile(archive) as z, tempfile.TemporaryDirectory(dir=scratch) as folder:
        z.extract("data.db", folder)
        return fingerprint(Path(folder) / "data.db")


def swap_state(data):
    """Where a killed start left the staged restore."""
    previous = data / ".qmbackup-previous"
    if (previous / "committed.json").exists():
        return "committed, clean-up pending"
    if (previous / "transaction.json").exists():
        return "files being swapped"
    if (data / ".qmbackup-pending" / "restore.json").exists():
        return "not yet begun"
    return "installed"


def probe_book(books):
    return next(iter(books))


def wait_ready(driver, timeout=60):
    driver.call("backup_status", timeout=timeout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--longest", type=float, default=None,
                        help="latest kill of a work round, in seconds (default: 1.5 times a book import alone)")
    options = parser.parse_args()
    rng = random.Random(options.seed)
    server = Loopback()
    counts = Counter()
    swaps = Counter()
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
        # How long a start takes until it answers, and how long the book import takes alone: the kill windows.
        book = Path(scratch) / "probe.txt"
        book.write_text(book_text(-1), encoding="utf-8")
        began = time.monotonic()
        probe = first.call("import_ebook_file", path=str(book), folderId=None)
        book_seconds = time.monotonic() - began
        first.close()
        starts = []
        for _ in range(5):
            began = time.monotonic()
            second = Driver(program(), data)
            wait_ready(second)
            starts.append(time.monotonic() - began)
            second.close()
        start_seconds = sorted(starts)[2]
        # Where in a restoring start the swap falls: learnt from the kills themselves (see restore_round).
        swap = {"at": start_seconds, "first": None, "last": None}
        longest = options.longest or 1.5 * book_seconds
        expected = {}
        books = {probe["feed_id"]: probe["chapters"]}
        started = time.time()
        for round_number in range(options.rounds):
            if round_number % RESTORE_EVERY == RESTORE_EVERY - 1:
                problem = restore_round(data, Path(scratch), round_number, articles, expected, books, rng,
                                        swap, counts, swaps)
            else:
                problem = work_round(data, Path(scratch), round_number, account, articles, expected, books, rng,
                                     longest, counts)
            if problem:
                print(f"round {round_number + 1} (seed {options.seed}): {problem}")
                return 1
        elapsed = time.time() - started
        connection = sqlite3.connect(data / "tidewell.db")
        articles_total = connection.execute("SELECT count(*) FROM articles").fetchone()[0]
        books_total = connection.execute("SELECT count(*) FROM feeds WHERE url LIKE 'ebook://%'").fetchone()[0]
        connection.close()
    print(f"{options.rounds} kills (seed {options.seed}) in {elapsed:.0f} s; a start answers after "
          f"{start_seconds * 1000:.0f} ms, a book import alone takes {book_seconds * 1000:.0f} ms; "
          f"work rounds killed within {longest * 1000:.0f} ms, restoring starts between {swap['first'] * 1000:.0f} "
          f"and {swap['last'] * 1000:.0f} ms after they began")
    print(f"work rounds {counts['work']}: integrity and search index intact after each; {counts['stars answered']} "
          f"answered stars all present, {counts['stars unanswered']} unanswered; {counts['books answered']} answered "
          f"books all present with every chapter, {counts['books in progress']} killed while their import ran "
          f"(driver up, import unanswered), {counts['books before start']} killed before the driver answered")
    print(f"restore rounds {counts['restore']}: killed with the restore " +
          ", ".join(f"{state}: {n}" for state, n in sorted(swaps.items())) +
          f"; then wholly the backup {counts['restored']} times, wholly the data it was to replace "
          f"{counts['kept']} times, "
          f"never mixed, nothing left staged; integrity, search index and answered changes intact")
    print(f"{articles_total} articles and {books_total} books at the end")
    return 0


def work_round(data, scratch, round_number, account, articles, expected, books, rng, longest, counts):
    counts["work"] += 1
    driver = Driver(program(), data)
    # The books of earlier rounds go first, so that the database stays the same size over the run.
    for feed in [feed for feed in books if feed != probe_book(books)]:
        driver.call("remove_feed", feedId=feed)
        del books[feed]
    value = round_number % 2 == 0
    ready = driver.send("backup_status")
    work = [driver.send("refresh_all"), driver.send("sync_account", id=account)]
    book = scratch / f"book{round_number}.txt"
    book.write_text(book_text(round_number), encoding="utf-8")
    imported = driver.send("import_ebook_file", path=str(book), folderId=None)
    stars = {article: driver.send("set_starred", articleId=article, starred=value) for article in articles}
    time.sleep(rng.uniform(0, longest))
    was_ready = ready.done()  # the driver was serving, so an unanswered import was under way
    driver.kill()
    for article, future in stars.items():
        try:
            future.result(5)
            expected[article] = value
            counts["stars answered"] += 1
        except Refused:
            counts["stars unanswered"] += 1
            expected.pop(article, None)  # unanswered: either value may stand
    try:
        answer = imported.result(5)
        books[answer["feed_id"]] = answer["chapters"]
        counts["books answered"] += 1
    except Refused:
        counts["books in progress" if was_ready else "books before start"] += 1
    for future in work:
        try:
            future.result(5)
        except Refused:
            pass
    book.unlink()
    problems = check(data / "tidewell.db", expected, books)
    return "; ".join(problems[:10])


def restore_round(data, scratch, round_number, articles, expected, books, rng, swap, counts, swaps):
    counts["restore"] += 1
    archive = scratch / "round.qmbackup"
    driver = Driver(program(), data)
    driver.call("export_backup", path=str(archive), includeEbooks=False, localstorageJson=None)
    before = archive_fingerprint(archive, scratch)
    expected_before = dict(expected)
    # The other side: every star turned the other way and a mark of this round, all answered.
    value = round_number % 2 == 0
    for article in articles:
        driver.call("set_starred", articleId=article, starred=value)
    driver.call("set_setting", key=MARK, value=str(round_number + 1))
    expected_after = dict(expected)
    expected_after.update({article: value for article in articles})
    driver.call("import_backup", path=str(archive))
    driver.close()
    after = fingerprint(data / "tidewell.db")
    if before == after:
        return "the two sides of the restore do not differ"

    # The start that installs the staged backup, killed at a random moment around the swap. Most of a start goes
    # to loading the program, so the moment is drawn around an estimate of when the swap happens, which each kill
    # moves: later when the swap had not begun, earlier when it was over, so that the kills straddle it.
    delay = rng.uniform(0.7, 1.3) * swap["at"]
    driver = Driver(program(), data)
    time.sleep(delay)
    driver.kill()
    state = swap_state(data)
    swaps[state] += 1
    if state == "not yet begun":
        swap["at"] *= 1.05
    elif state == "installed":
        swap["at"] *= 0.95
    swap["first"] = delay if swap["first"] is None else min(swap["first"], delay)
    swap["last"] = delay if swap["last"] is None else max(swap["last"], delay)
    archive.unlink()

    driver = Driver(program(), data)
    wait_ready(driver)
    driver.close()
    if (data / ".qmbackup-pending").exists():
        return "a staged restore is left after two starts"
    found = fingerprint(data / "tidewell.db")
    if found == before:
        counts["restored"] += 1
        expected.clear()
        expected.update(expected_before)
    elif found == after:
        counts["kept"] += 1
        expected.clear()
        expected.update(expected_after)
    else:
        return "the data is neither wholly the backup's nor wholly the data before it"
    problems = check(data / "tidewell.db", expected, books)
    return "; ".join(problems[:10])


if __name__ == "__main__":
    sys.exit(main())
