"""Window tests of quitting while work runs: from the window and from the tray's quit item, during a refresh.

The program runs under a small wrapper that keeps its exit status and its standard error, which WebDriver does
not report: a quit must end with status 0, with no sanitizer report, no GLib critical or warning and no work left
running, and the database must pass its checks with every answered change in it.

A fault that shows in one quit of forty needs more than a hundred to be seen: QM_QUIT_ROUNDS (1 by default) makes
each test quit that many times, each in a fresh start, and report every round that fell short.
"""
import http.server
import os
import re
import sqlite3
import subprocess
import tempfile
import threading
import time


FAST_FEEDS = 24
ITEMS = 100

WRAPPER = """#!/bin/sh
"$0.real" "$@" 2>"$0.stderr" &
child=$!
echo $child >"$0.pid"
trap 'kill $child 2>/dev/null' TERM INT HUP
while :; do
  wait $child
  status=$?
  kill -0 $child 2>/dev/null || break
done
echo $status >"$0.status.part" && mv "$0.status.part" "$0.status"
"""

ROUNDS = max(1, int(os.environ.get("QM_QUIT_ROUNDS", "1")))

# What a sanitizer, or a quit that gave up waiting, writes to standard error; and every line that GLib writes for a
# critical or a warning ("(quillmoor:PID): WebKit-CRITICAL **: ..."), whoever logged it.
REPORTS = re.compile(r"AddressSanitizer|LeakSanitizer|ThreadSanitizer|UndefinedBehaviorSanitizer|runtime error:|"
                     r"work still running|^.*(?:CRITICAL|WARNING) \*\*.*$", re.M)


class Feeds:
    """Loopback feeds: each fast one answers at once with items it never sent before, so that every refresh
    writes; the held one answers only once `held` is cleared, so that a refresh stays under way."""

    def __init__(self):
        self.held = threading.Event()
        self.fetches = 0
        self.held_asked = threading.Event()
        self.lock = threading.Lock()
        feeds = self

        class Page(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with feeds.lock:
                    feeds.fetches += 1
                    round_ = feeds.fetches
                if self.path.startswith("/held") and feeds.held.is_set():
                    feeds.held_asked.set()
                    while feeds.held.is_set():
                        time.sleep(0.05)
                name = self.path.strip("/").split(".")[0]
                items = "".join(
                    f"<item><title>{name} item {round_}-{i}</title><link>http://127.0.0.1/{name}/{round_}/{i}</link>"
                    f"<guid>{name}-{round_}-{i}</guid><description>Harbour log {round_} entry {i} of {name}."
                    "</description></item>" for i in range(ITEMS))
                body = (f'<?xml version="1.0"?><rss version="2.0"><channel><title>{name}</title>'
                        f"<link>http://127.0.0.1/</link><description>d</description>{items}</channel></rss>").encode()
                try:
                    self.send_response(200)
                    self.send_header("Content-Type", "application/rss+xml")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                except OSError:
                    pass  # the program quit before reading it

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"

    def close(self):
        self.held.clear()
        self.server.shutdown()
        self.server.server_close()


def start_wrapped(driver):
    """Restarts the program under the wrapper; answers the wrapper's path, beside which its files appear."""
    folder = tempfile.mkdtemp(prefix="quillmoor-quit-")
    wrapper = os.path.join(folder, "quillmoor")
    os.symlink(driver.binary, wrapper + ".real")
    with open(wrapper, "w") as out:
        out.write(WRAPPER)
    os.chmod(wrapper, 0o755)
    driver.stop()
    real, driver.binary = driver.binary, wrapper
    try:
        driver.start()
    finally:
        driver.binary = real
    return wrapper


def database(driver):
    profile = driver.env["QUILLMOOR_TEST_PROFILE"]
    return os.path.join(driver.env["XDG_DATA_HOME"], f"com.tidewell.app.qa-{profile}", "tidewell.db")


def answer(driver, cmd, args):
    reply = driver.invoke(cmd, args)
    assert "ok" in reply, (cmd, reply)
    return reply["ok"]


def refresh_under_way(driver, feeds):
    """Subscribes the feeds, stars one article, starts "Refresh all" and stars another while the
    refresh writes; the held feed keeps it under way until the quit. Answers the ids of the starred articles and of the held feed."""
    # Feeds that earlier tests left point at servers that are gone or no longer answer; they would hold the
    # refresh's workers until their time-outs.
    for feed in answer(driver, "list_feeds", {}):
        if not feed["is_system"]:
            answer(driver, "remove_feed", {"feedId": feed["id"]})
    # The held feed comes first, so that the refresh asks for it early, however many feeds earlier tests left.
    held = answer(driver, "add_feed", {"url": f"{feeds.base}/held.xml"})["id"]
    ids = [answer(driver, "add_feed", {"url": f"{feeds.base}/fast{n}.xml"})["id"] for n in range(FAST_FEEDS)]
    answer(driver, "refresh_feed_cmd", {"feedId": ids[0]})
    first = answer(driver, "list_articles", {"scope": {"feed_id": ids[0]}, "limit": 1, "offset": 0})[0]["id"]
    answer(driver, "set_starred", {"articleId": first, "starred": True})
    feeds.held.set()
    before = feeds.fetches
    # "Refresh all" as the page calls it, without waiting for its answer.
    driver.run("document.dispatchEvent(new CustomEvent('quillmoor:invoke',"
               " { detail: JSON.stringify({ id: 'refresh', cmd: 'refresh_all', args: {} }) }))")
    assert feeds.held_asked.wait(30), f"the refresh never asked for the held feed ({feeds.fetches - before} asked)"
    # Some fast feeds are in, the rest are being fetched and written.
    for _ in range(300):
        if feeds.fetches - before >= 8:
            break
        time.sleep(0.01)
    listed = answer(driver, "list_articles", {"scope": {"feed_id": ids[0]}, "limit": 50, "offset": 0})
    second = next(a["id"] for a in listed if not a["starred"])
    answer(driver, "set_starred", {"articleId": second, "starred": True})
    return {first, second}, held


def ended_cleanly(driver, wrapper, starred, held):
    for _ in range(600):
        if os.path.exists(wrapper + ".status"):
            break
        time.sleep(0.05)
    else:
        raise AssertionError("the program did not end within 30 s of the quit")
    with open(wrapper + ".status") as f:
        status = int(f.read())
    with open(wrapper + ".stderr", errors="replace") as f:
        errors = f.read()
    reports = REPORTS.findall(errors)
    assert status == 0 and not reports, f"status {status}, reports {reports}:\n{errors[-4000:]}"
    db = sqlite3.connect(database(driver))
    try:
        checked = db.execute("PRAGMA integrity_check").fetchall()
        assert checked == [("ok",)], checked
        db.execute("INSERT INTO articles_fts(articles_fts, rank) VALUES ('integrity-check', 1)")
        marks = dict(db.execute(f"SELECT id, starred FROM articles WHERE id IN ({','.join('?' * len(starred))})",
                                list(starred)).fetchall())
        assert marks == {i: 1 for i in starred}, marks
        # The fetch that the quit cut short is no failure of the feed.
        fails = db.execute("SELECT fail_count FROM feeds WHERE id = ?", (held,)).fetchone()
        assert fails == (0,), fails
    finally:
        db.close()


def each_round(quit_once):
    """Runs `quit_once(round)` ROUNDS times and fails with every round that fell short, not only the first."""
    failures = []
    for round_ in range(ROUNDS):
        try:
            quit_once(round_)
        except AssertionError as error:
            failures.append(f"round {round_ + 1}: {str(error)[:1500]}")
        if ROUNDS > 1:
            print(f"  {quit_once.__name__} {round_ + 1}/{ROUNDS}: {len(failures)} fell short so far", flush=True)
    assert not failures, f"{len(failures)} of {ROUNDS} quits fell short:\n" + "\n".join(failures)


def close_with_alt_f4(wrapper):
    """Alt+F4 to the program's window, which the window manager turns into a close request."""
    with open(wrapper + ".pid") as f:
        pid = f.read().strip()
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", pid, "--name", "^Quillmoor$"],
                           capture_output=True, text=True, timeout=10).stdout.split()
    assert found, f"no window of process {pid}"
    # The window manager closes the window that has the focus: the key goes only once this one has it.
    for _ in range(50):
        subprocess.run(["xdotool", "windowactivate", "--sync", found[0]], timeout=10)
        active = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True, timeout=10).stdout
        if active.split() == [found[0]]:
            break
        time.sleep(0.1)
    else:
        raise AssertionError(f"the window {found[0]} never took the focus")
    subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+F4"], check=True, timeout=10)


def test_quit_from_the_window_during_a_refresh(driver):
    feeds = Feeds()

    def close_the_window(round_):
        wrapper = start_wrapped(driver)
        assert driver.invoke("get_close_to_tray")["ok"] is False
        starred, held = refresh_under_way(driver, feeds)
        if round_ % 2:
            close_with_alt_f4(wrapper)
        else:
            # The title bar's close button, as a person closes the window.
            # Clicked after the script has answered: the window may be gone before an answer could go out.
            driver.run("setTimeout(() => document.querySelector('button[aria-label=Minimize]').parentElement"
                       ".querySelector('button[aria-label=Close]').click(), 50)")
        ended_cleanly(driver, wrapper, starred, held)

    try:
        each_round(close_the_window)
    finally:
        feeds.close()


def gdbus(*args):
    done = subprocess.run(["gdbus", "call", "--session", *args], capture_output=True, text=True, timeout=10)
    assert done.returncode == 0, f"gdbus {' '.join(args)}: {done.stderr}"
    return done.stdout


def tray_listing():
    return gdbus("--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher", "--method",
                 "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                 "RegisteredStatusNotifierItems")


def item_path(name):
    """The object of `name` that is a tray item, for a watcher that lists bus names alone."""
    tree = subprocess.run(["gdbus", "introspect", "--session", "--dest", name, "--object-path", "/", "--recurse"],
                          capture_output=True, text=True, timeout=10, check=True).stdout
    node = "/"
    for line in tree.splitlines():
        line = line.strip()
        if line.startswith("node "):
            node = line.split()[1]
        elif line.startswith("interface org.kde.StatusNotifierItem"):
            return node
    return "/StatusNotifierItem"


def tray_item(pid):
    """The bus name and object path of the tray item that the process `pid` registered, or None."""
    for entry in re.findall(r"'([^']+)'", tray_listing()):
        name, _, path = entry.partition("/")
        path = "/" + path if path else item_path(name)
        owner = gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                      "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
        if int(re.search(r"(\d+)", owner.split(" ", 1)[-1]).group(1)) == pid:
            return name, path
    return None


def tray_menu(pid):
    """The bus name and menu path of the tray item that the process `pid` registered, or None."""
    found = tray_item(pid)
    if not found:
        return None
    name, path = found
    menu = gdbus("--dest", name, "--object-path", path, "--method", "org.freedesktop.DBus.Properties.Get",
                 "org.kde.StatusNotifierItem", "Menu")
    return name, re.search(r"'(/[^']*)'", menu).group(1)


def test_quit_from_the_tray_during_a_refresh(driver):
    feeds = Feeds()

    def quit_from_the_tray(round_):
        wrapper = start_wrapped(driver)
        with open(wrapper + ".pid") as f:
            pid = int(f.read())
        # Close-to-tray on: closing would only hide the window, and the tray's quit item must still end it.
        assert "ok" in driver.invoke("set_close_to_tray", {"enabled": True})
        try:
            name, menu = registered_item(pid)
            layout = gdbus("--dest", name, "--object-path", menu, "--method", "com.canonical.dbusmenu.GetLayout", "0",
                           "int32 -1", "@as []")
            quit_id = re.search(r"\((\d+), \{[^}]*'label': <'退出'>", layout)
            assert quit_id, layout
            starred, held = refresh_under_way(driver, feeds)
            gdbus("--dest", name, "--object-path", menu, "--method", "com.canonical.dbusmenu.Event", quit_id.group(1),
                  "clicked", "<int32 0>", "0")
            ended_cleanly(driver, wrapper, starred, held)
        finally:
            reset_close_to_tray(driver)

    try:
        each_round(quit_from_the_tray)
    finally:
        feeds.close()


def registered_item(pid):
    """The bus name and menu path of the tray item of process `pid`, once the tray host's watcher lists it."""
    for _ in range(100):
        found = tray_menu(pid)
        if found:
            return found
        time.sleep(0.1)
    raise AssertionError(f"the program's tray item is not registered: {tray_listing()}")


def reset_close_to_tray(driver):
    """As the other tests expect; written to the database, which the program may no longer have open."""
    db = sqlite3.connect(database(driver))
    with db:
        db.execute("UPDATE settings SET value = '0' WHERE key = 'close_to_tray'")
    db.close()


TESTS = [test_quit_from_the_window_during_a_refresh, test_quit_from_the_tray_during_a_refresh]
