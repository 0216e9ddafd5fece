#!/usr/bin/env python3
"""Kills the test driver at random moments, then checks the database: integrity, the search index against the
articles, and that every change that was answered before the kill is there.

Two kinds of round alternate:
- work: the driver removes the books of earlier rounds, refreshes feeds, syncs an account, imports a book and
  turns stars, read states and marks of some articles the other way from what is stored; it is killed while
  they run. Every answered change must be stored afterwards: each star, read state and mark, each removal (the
  feed and its chapters gone), the articles that an answered refresh or sync was served, and each answered book
  with all its chapters. The feeds and the sync service bring something new on every fetch and every pass, and
  every change differs from the stored state, so a change that was answered and never stored shows.
- restore: a backup is exported, the data changed (stars, read states, marks and a setting) and the backup
  staged with import_backup; the driver is then killed during the start that installs it. After another start
  the data must be wholly the backup's or wholly the changed data, nothing staged may be left over, and the
  checks of the database hold.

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
from concurrent.futures import wait
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from driver import Driver, Refused, program  # noqa: E402
from loopback import Loopback  # noqa: E402

FEEDS = 30
STARRED_SET = 40  # on local feeds: a sync may rightly overwrite the star of a synced article with the service's
MARKED_SET = 20  # of those, the articles whose mark is added and removed in turn
RESTORE_EVERY = 2  # every second round is a restore round
CHAPTERS = 150
MARK = "startup_preload_count"  # an ordinary setting, given a value of its own in each restore round
SEARCHED = 20  # articles looked up through the search index after each kill


def book_text(round_number):
    # Large enough that its import is still under way in much of the kill window.
    chapter = "潮水退去，沼地在灯下静默。\n" * 400
    return "".join(f"第{c + 1}章 潮与沼 {round_number}\n\n" + chapter for c in range(CHAPTERS))


def new_mark(article):
    return {"article_id": article, "kind": "highlight", "color": "#ffd54f", "style": "marker", "note": "",
            "start_path": "p:0", "start_offset": 0, "end_path": "p:0", "end_offset": 4, "quote": "Tide"}


def stored_states(db_path, articles):
    """Star, read state and mark ids of each article, as stored."""
    connection = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True, timeout=30)
    try:
        marks = {article: [] for article in articles}
        for mark, article in connection.execute("SELECT id, article_id FROM marks ORDER BY id"):
            if article in marks:
                marks[article].append(mark)
        states = {}
        for article in articles:
            row = connection.execute("SELECT starred, read FROM articles WHERE id = ?", (article,)).fetchone()
            states[article] = {"starred": bool(row[0]), "read": bool(row[1]), "marks": marks[article]}
        return states
    finally:
        connection.close()


def send_flips(driver, states, marked):
    """Turns every star and read state the other way, removes each mark of a marked article and gives one to a
    marked article without. Returns (kind, article, what must be stored, future of the answer) for each."""
    changes = []
    for article, state in states.items():
        changes.append(("star", article, not state["starred"],
                        driver.send("set_starred", articleId=article, starred=not state["starred"])))
        changes.append(("read", article, not state["read"],
                        driver.send("set_read", articleId=article, read=not state["read"])))
    for article in marked:
        if states[article]["marks"]:
            for mark in states[article]["marks"]:
                changes.append(("mark removed", article, mark, driver.send("delete_mark", id=mark)))
        else:
            changes.append(("mark added", article, None, driver.send("add_mark", mark=new_mark(article))))
    return changes


def change_problems(connection, changes, counts):
    """Each answered change must be stored; an unanswered one may or may not be."""
    problems = []
    for kind, article, value, future in changes:
        try:
            answer = future.result(5)
        except Refused:
            counts[f"{kind} unanswered"] += 1
            continue
        counts[f"{kind} answered"] += 1
        if kind in ("star", "read"):
            column = "starred" if kind == "star" else "read"
            row = connection.execute(f"SELECT {column} FROM articles WHERE id = ?", (article,)).fetchone()
            if row is None or bool(row[0]) != value:
                problems.append(f"article {article}: answered {column}={value}, stored {row}")
        else:
            mark = answer["id"] if kind == "mark added" else value
            present = connection.execute("SELECT count(*) FROM marks WHERE id = ? AND article_id = ?",
                                         (mark, article)).fetchone()[0]
            if present != (kind == "mark added"):
                problems.append(f"article {article}: {kind} {mark} answered, stored {present}")
    return problems


def search_problems(connection, rng, known_feeds):
    """The index against the articles, and a search by title for a sample of articles and for the first article
    of each of `known_feeds`."""
    problems = []
    try:
        # With rank 1 the check compares the index with the articles it indexes; without it, only with itself.
        connection.execute("INSERT INTO articles_fts(articles_fts, rank) VALUES('integrity-check', 1)")
    except sqlite3.DatabaseError as error:
        problems.append(f"search index: {error}")
    # The index is made of trigrams: a title of fewer than three characters cannot be searched for.
    ids = [row[0] for row in connection.execute("SELECT id FROM articles WHERE length(title) >= 3 ORDER BY id")]
    sample = rng.sample(ids, min(SEARCHED, len(ids)))
    for feed in known_feeds:
        first = connection.execute("SELECT min(id) FROM articles WHERE feed_id = ?", (feed,)).fetchone()[0]
        if first is not None:
            sample.append(first)
    missed = []
    for article in sample:
        title = connection.execute("SELECT title FROM articles WHERE id = ?", (article,)).fetchone()[0]
        phrase = '"' + title.replace('"', '""') + '"'
        found = connection.execute("SELECT count(*) FROM articles_fts WHERE articles_fts MATCH ? AND rowid = ?",
                                   (phrase, article)).fetchone()[0]
        if not found:
            missed.append(article)
    if missed:
        problems.append(f"search finds {len(sample) - len(missed)} of {len(sample)} articles by title "
                        f"(missed {missed[:5]})")
    return problems


def check(db_path, books, rng, known_feeds=(), more=None):
    """Problems found in the database: integrity, the search index (`known_feeds` are searched for too), every
    book in `books` (feed id to chapter count) with all its chapters, and what `more` finds on the connection."""
    problems = []
    connection = sqlite3.connect(db_path, timeout=30)
    try:
        result = connection.execute("PRAGMA integrity_check").fetchall()
        if result != [("ok",)]:
            problems.append(f"integrity_check: {result[:5]}")
        orphans = connection.execute("PRAGMA foreign_key_check").fetchall()
        if orphans:
            problems.append(f"foreign_key_check: {orphans[:5]}")
        problems += search_problems(connection, rng, known_feeds)
        for feed, chapters in books.items():
            row = connection.execute("SELECT url FROM feeds WHERE id = ?", (feed,)).fetchone()
            count = connection.execute("SELECT count(*) FROM articles WHERE feed_id = ?", (feed,)).fetchone()[0]
            if row is None or not row[0].startswith("ebook://") or count != chapters:
                problems.append(f"book {feed}: answered with {chapters} chapters, stored {row} with {count}")
        if more:
            problems += more(connection)
    finally:
        connection.rollback()
        connection.close()
    return problems


def fingerprint(db_path):
    """What tells the two sides of a restore apart: every feed, every article's star and read state, every mark
    and the round's setting."""
    connection = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True, timeout=30)
    try:
        feeds = connection.execute("SELECT id, url FROM feeds ORDER BY id").fetchall()
        articles = connection.execute("SELECT id, feed_id, starred, read, title FROM articles ORDER BY id").fetchall()
        marks = connection.execute("SELECT id, article_id FROM marks ORDER BY id").fetchall()
        mark = connection.execute("SELECT value FROM settings WHERE key = ?", (MARK,)).fetchall()
    finally:
        connection.close()
    return feeds, articles, marks, mark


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
                        help="latest kill of a work round, in seconds after its start or after the answer of its "
                             "refresh (default: 1.5 times a book import alone)")
    options = parser.parse_args()
    rng = random.Random(options.seed)
    server = Loopback(growing=True)
    counts = Counter()
    swaps = Counter()
    with tempfile.TemporaryDirectory(prefix="quillmoor-kills.") as scratch:
        data = Path(scratch) / "data"
        first = Driver(program(), data)
        feeds = {first.call("add_feed", url=server.feed_url(n), folderId=None, parseMode=None)["id"]: n
                 for n in range(FEEDS)}
        first.call("refresh_all")
        account = first.call("connect_account", input={"kind": "miniflux", "name": "Sync", "endpoint":
                             server.sync_endpoint(), "username": "u", "credential": "token"}, id=None)["id"]
        first.call("sync_account", id=account)
        articles = [a["id"] for a in first.call("list_articles", scope={"local_only": True}, limit=STARRED_SET, offset=0)]
        marked = articles[:MARKED_SET]
        # Mixed states to begin with, so that every round turns some of each one way and some the other.
        for n, article in enumerate(articles):
            first.call("set_starred", articleId=article, starred=n % 2 == 0)
            first.call("set_read", articleId=article, read=n % 3 == 0)
        for article in marked[::2]:
            first.call("add_mark", mark=new_mark(article))
        # How long a start takes until it answers, and how long the book import takes alone: the kill windows.
        book = Path(scratch) / "probe.txt"
        book.write_text(book_text(-1), encoding="utf-8")
        began = time.monotonic()
        probe = first.call("import_ebook_file", path=str(book), folderId=None)
        book_seconds = time.monotonic() - began
        first.close()
        books = {probe["feed_id"]: probe["chapters"]}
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
        # Half the work rounds are killed within 1.5 times the import alone, most of them while it runs; the
        # other half as long after the refresh of everything has answered, so that its answer is checked too.
        longest = options.longest or 1.5 * book_seconds
        site = {"server": server, "account": account, "feeds": feeds, "articles": articles, "marked": marked}
        started = time.time()
        for round_number in range(options.rounds):
            if round_number % RESTORE_EVERY == RESTORE_EVERY - 1:
                problem = restore_round(data, Path(scratch), round_number, site, books, rng, swap, counts, swaps)
            else:
                problem = work_round(data, Path(scratch), round_number, site, books, rng, longest, counts)
            if problem:
                print(f"round {round_number + 1} (seed {options.seed}): {problem}")
                return 1
        elapsed = time.time() - started
        connection = sqlite3.connect(data / "tidewell.db")
        articles_total = connection.execute("SELECT count(*) FROM articles").fetchone()[0]
        books_total = connection.execute("SELECT count(*) FROM feeds WHERE url LIKE 'ebook://%'").fetchone()[0]
        connection.close()

    def both(kind):
        return f"{counts[kind + ' answered']} answered ({counts[kind + ' unanswered']} unanswered)"
    print(f"{options.rounds} kills (seed {options.seed}) in {elapsed:.0f} s; a start answers after "
          f"{start_seconds * 1000:.0f} ms, a book import alone takes {book_seconds * 1000:.0f} ms; "
          f"work rounds killed within {longest * 1000:.0f} ms of their start or of the refresh's answer, restoring "
          f"starts between {swap['first'] * 1000:.0f} "
          f"and {swap['last'] * 1000:.0f} ms after they began")
    print(f"work rounds {counts['work']}: integrity, search index and {counts['searched']} title searches intact; "
          f"present after the kill: star changes {both('star')}, read changes {both('read')}, marks added "
          f"{both('mark added')}, marks removed {both('mark removed')}; removals {both('removal')}; "
          f"refreshes {both('refresh')}; syncs {both('sync')}; books {counts['books answered']} answered, "
          f"{counts['books in progress']} killed while their import ran (driver up, import unanswered), "
          f"{counts['books before start']} killed before the driver answered")
    print(f"restore rounds {counts['restore']}: killed with the restore " +
          ", ".join(f"{state}: {n}" for state, n in sorted(swaps.items())) +
          f"; then wholly the backup {counts['restored']} times, wholly the data it was to replace "
          f"{counts['kept']} times, never mixed, nothing left staged; integrity and search index intact")
    print(f"{articles_total} articles and {books_total} books at the end")
    return 0


def served_problems(connection, site, refresh, sync, counts):
    """An answered refresh stored the newest article served to each feed (all but as many feeds as it reports
    failed); an answered sync stored every entry the service held when it was sent, and the one its own pass
    added to each remote feed."""
    problems = []
    server = site["server"]
    needed = 0  # remote entries that must be stored
    for kind, (future, total_at_send) in (("refresh", refresh), ("sync", sync)):
        try:
            answer = future.result(5)
        except Refused:
            counts[f"{kind} unanswered"] += 1
            continue
        counts[f"{kind} answered"] += 1
        if kind == "refresh":
            missing = []
            for feed, n in site["feeds"].items():
                newest = server.newest_item(n)
                stored = connection.execute("SELECT count(*) FROM articles WHERE feed_id = ? AND guid = ?",
                                            (feed, f"f{n}-a{newest}")).fetchone()[0]
                if not stored:
                    missing.append(n)
            if len(missing) > answer["failed"]:
                problems.append(f"refresh answered {answer}, the newest article of feeds {missing[:5]} is missing")
            if answer["failed"] == 0:
                needed = max(needed, total_at_send + server.remote_feeds)
        else:
            needed = max(needed, total_at_send + server.remote_feeds)
    if needed:
        titles = {row[0] for row in connection.execute(
            "SELECT a.title FROM articles a JOIN feeds f ON f.id = a.feed_id WHERE f.account_id = ?",
            (site["account"],))}
        absent = [n for n in range(needed) if f"Remote entry {n}" not in titles]
        if absent:
            problems.append(f"sync answered, {len(absent)} of the {needed} entries it was served are missing "
                            f"(first {absent[:5]})")
    return problems


def book_url(db_path, feed):
    connection = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True, timeout=30)
    try:
        return connection.execute("SELECT url FROM feeds WHERE id = ?", (feed,)).fetchone()[0]
    finally:
        connection.close()


def removal_problems(connection, removals, books, counts):
    """An answered removal took the feed and every chapter; an unanswered one did all of that or nothing. The
    book is looked for by its address: the id of a removed feed may go to the next one imported."""
    problems = []
    for url, (future, chapters) in removals.items():
        row = connection.execute("SELECT id FROM feeds WHERE url = ?", (url,)).fetchone()
        count = connection.execute("SELECT count(*) FROM articles WHERE feed_id = ?",
                                   (row[0] if row else -1,)).fetchone()[0]
        feed = row[0] if row else url
        try:
            future.result(5)
            counts["removal answered"] += 1
            if row is not None or count:
                problems.append(f"book {feed}: removal answered, stored {row} with {count} chapters")
        except Refused:
            counts["removal unanswered"] += 1
            if row is not None and count == chapters:
                books[feed] = chapters  # still there: removed in the next round
            elif row is not None or count:
                problems.append(f"book {feed}: removal unanswered, half done: {row} with {count} chapters")
    return problems


def work_round(data, scratch, round_number, site, books, rng, longest, counts):
    counts["work"] += 1
    server = site["server"]
    states = stored_states(data / "tidewell.db", site["articles"])
    earlier = {feed: book_url(data / "tidewell.db", feed) for feed in books if feed != probe_book(books)}
    driver = Driver(program(), data)
    # The books of earlier rounds go first, so that the database stays the same size over the run.
    removals = {url: (driver.send("remove_feed", feedId=feed), books.pop(feed)) for feed, url in earlier.items()}
    ready = driver.send("backup_status")
    refresh = (driver.send("refresh_all"), server.remote_total())
    sync = (driver.send("sync_account", id=site["account"]), server.remote_total())
    book = scratch / f"book{round_number}.txt"
    book.write_text(book_text(round_number), encoding="utf-8")
    imported = driver.send("import_ebook_file", path=str(book), folderId=None)
    changes = send_flips(driver, states, site["marked"])
    if round_number // RESTORE_EVERY % 2:
        wait([refresh[0]], timeout=60)
    time.sleep(rng.uniform(0, longest))
    was_ready = ready.done()  # the driver was serving, so an unanswered import was under way
    driver.kill()
    known = []
    try:
        answer = imported.result(5)
        books[answer["feed_id"]] = answer["chapters"]
        counts["books answered"] += 1
        known.append(answer["feed_id"])
    except Refused:
        counts["books in progress" if was_ready else "books before start"] += 1
    book.unlink()

    def answered(connection):
        return (change_problems(connection, changes, counts) +
                removal_problems(connection, removals, books, counts) +
                served_problems(connection, site, refresh, sync, counts))
    problems = check(data / "tidewell.db", books, rng, known_feeds=known, more=answered)
    counts["searched"] += SEARCHED
    return "; ".join(problems[:10])


def restore_round(data, scratch, round_number, site, books, rng, swap, counts, swaps):
    counts["restore"] += 1
    archive = scratch / "round.qmbackup"
    states = stored_states(data / "tidewell.db", site["articles"])
    driver = Driver(program(), data)
    driver.call("export_backup", path=str(archive), includeEbooks=False, localstorageJson=None)
    before = archive_fingerprint(archive, scratch)
    # The other side: every star and read state turned the other way, the marks changed and a mark of this
    # round, all answered.
    for _, _, _, future in send_flips(driver, states, site["marked"]):
        future.result(600)
    driver.call("set_setting", key=MARK, value=str(round_number + 1))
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
    elif found == after:
        counts["kept"] += 1
    else:
        return "the data is neither wholly the backup's nor wholly the data before it"
    problems = check(data / "tidewell.db", books, rng)
    return "; ".join(problems[:10])


if __name__ == "__main__":
    sys.exit(main())
