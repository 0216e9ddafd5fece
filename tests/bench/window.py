#!/usr/bin/env python3
"""Speed and memory of the real window with a large library: 500 feeds of 50 articles (25,000) served on
loopback, the program started through WebKitWebDriver. Prints figures; asserts nothing about time.

    scripts/test --bench [--feeds 500] [--items 50] [--starts 5] [--refreshes 20] [--opens 200]

scripts/test gives it its desktop (Xvfb, openbox, a D-Bus session, scratch HOME). Run by hand inside such a
desktop: tests/bench/window.py [options] [PATH/TO/quillmoor] (QM_DRIVE names the driver that fills the library).

What it compares, always in the same process and window:
  - start: from asking WebKitWebDriver for a session (which starts the program) to the interface's performance
    mark "quillmoor:list-filled", against the same start with QUILLMOOR_TEST_BLANK_PAGE=1, where the window
    loads an empty document instead of the interface (to its load event);
  - memory: resident set of the program and its web process with an article open, against the empty page's;
  - growth: the same after every few of 20 refreshes (the "Refresh all" button) and over 200 opened articles.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from driver import Driver as Drive, program as drive_program  # noqa: E402
from loopback import Loopback  # noqa: E402
from run import Driver as WebDriver  # noqa: E402

PROFILE = f"bench-{os.getpid()}"
ROWS = "document.querySelectorAll('.list-pane [role=button]').length"
BODY = "return document.querySelector('.article-body')?.textContent || ''"


def wait(driver, script, what, *args, seconds=120):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = driver.run(script, *args)
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError(f"timed out waiting for {what}")


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                with open(f"/proc/{entry}/comm") as comm:
                    found.append((int(entry), comm.read().strip()))
        except OSError:
            continue
    return found


def memory_kib(pid, key):
    """VmRSS from status, or Pss from smaps_rollup."""
    path = f"/proc/{pid}/status" if key == "VmRSS" else f"/proc/{pid}/smaps_rollup"
    try:
        with open(path) as source:
            for line in source:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Window:
    """One start of the program under WebDriver; `processes` finds it and its WebKit helpers."""

    def __init__(self, binary, env):
        self.driver = WebDriver(binary, env)

    def start(self):
        started = time.time() * 1000
        value = self.driver.request("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": self.driver.binary, "args": []}}}})
        self.driver.session = value["sessionId"]
        self.driver.request("POST", f"/session/{self.driver.session}/timeouts", {"script": 900000})
        wait(self.driver, "return location.href.startsWith('app://localhost/') && document.readyState == 'complete'",
             "the page")
        return started

    def loaded_at(self):
        # Navigation Timing, which an empty document loaded from a string also has (the newer entry it lacks).
        return wait(self.driver, "return performance.timing.loadEventEnd", "the load event")

    def filled_at(self):
        return wait(self.driver, """const m = performance.getEntriesByName('quillmoor:list-filled')[0];
            return m ? performance.timeOrigin + m.startTime : 0""", "the filled list")

    def processes(self):
        name = os.path.basename(self.driver.binary)[:15]
        programs = [p for p in children(self.driver.process.pid) if p[1] == name]
        assert len(programs) == 1, programs
        program = programs[0][0]
        # /proc's names are cut at 15 characters.
        helpers = {name[:len("WebKitWebProces")]: pid for pid, name in children(program)}
        return {"program": program, "web": helpers.get("WebKitWebProces", 0), "network": helpers.get("WebKitNetworkPr", 0)}

    def memory(self, key="VmRSS"):
        """(program + web process, network process) in MiB."""
        p = self.processes()
        main = memory_kib(p["program"], key) + memory_kib(p["web"], key)
        return main / 1024, memory_kib(p["network"], key) / 1024

    def parts(self):
        """(program, web process, network process) resident, in MiB."""
        p = self.processes()
        return tuple(memory_kib(p[k], "VmRSS") / 1024 for k in ("program", "web", "network"))

    def close(self):
        try:
            program = self.processes()["program"]
        except (AssertionError, OSError):
            program = None
        self.driver.close()
        # The next start opens the same library; it must not meet this process still holding it.
        end = time.monotonic() + 30
        while program and os.path.exists(f"/proc/{program}") and time.monotonic() < end:
            time.sleep(0.05)


def open_next(driver, previous):
    """Presses the next-article key and waits for another article's body; at the end of the loaded rows it scrolls
    the list so that more load."""
    for _ in range(3):
        driver.run("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'j', bubbles: true}))")
        end = time.monotonic() + 5
        while time.monotonic() < end:
            body = driver.run(BODY)
            if body and body != previous:
                return body
            time.sleep(0.02)
        driver.run("const s = document.querySelector('.list-pane .overflow-y-auto'); s.scrollTop = s.scrollHeight;"
                   "s.dispatchEvent(new Event('scroll'))")
    raise AssertionError("the next article did not open")


def refresh(driver):
    button = "document.querySelector('button[aria-label=\"Refresh all\"]')"
    driver.run(f"{button}.click()")
    wait(driver, f"return {button}.disabled", "the refresh to start", seconds=30)
    wait(driver, f"return !{button}.disabled", "the refresh to end", seconds=900)


def fill_library(data, server, feeds):
    drive = Drive(drive_program(), data)
    start = time.perf_counter()
    for n in range(feeds):
        drive.call("add_feed", url=server.feed_url(n), folderId=None, parseMode=None)
    report = drive.call("refresh_all")
    drive.close()
    return report, time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=str(ROOT / "build" / "shell" / "quillmoor"))
    parser.add_argument("--feeds", type=int, default=500)
    parser.add_argument("--items", type=int, default=50)
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--refreshes", type=int, default=20)
    parser.add_argument("--opens", type=int, default=200)
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds to let the processes settle before each memory reading")
    parser.add_argument("--compare", metavar="BINARY",
                        help="another build of the program (its file named quillmoor too), started in turn with the "
                             "others against the same library; its start and memory are printed apart")
    options = parser.parse_args()
    if not os.path.exists(ROOT / "ui" / "dist" / "index.html"):
        print("the interface is not built (ui/dist is missing)")
        return 2

    def line(text):
        print(text, flush=True)

    server = Loopback(items_per_feed=options.items)
    with tempfile.TemporaryDirectory(prefix="quillmoor-window-bench.") as scratch:
        base = dict(os.environ, QUILLMOOR_TEST_PROFILE=PROFILE, XDG_DATA_HOME=f"{scratch}/data",
                    XDG_CACHE_HOME=f"{scratch}/cache", XDG_CONFIG_HOME=f"{scratch}/config")
        data = Path(scratch) / "data" / f"com.tidewell.app.qa-{PROFILE}"
        report, seconds = fill_library(data, server, options.feeds)
        line(f"library: {options.feeds} feeds, {report}, filled through the driver in {seconds:.0f} s")
        blank_env = dict(base, QUILLMOOR_TEST_BLANK_PAGE="1")

        # Starts alternate between the empty page and the interface (and the compared build), so that a busy
        # machine slows all alike.
        blank_ms, full_ms, full_load_ms, blank_mem, full_mem, other_ms, other_mem = [], [], [], [], [], [], []
        kinds = [("blank", options.binary), ("full", options.binary)] + ([("other", options.compare)] if options.compare else [])
        for run in range(options.starts):
            for kind, binary in kinds:
                window = Window(binary, blank_env if kind == "blank" else base)
                try:
                    started = window.start()
                    if kind == "blank":
                        blank_ms.append(window.loaded_at() - started)
                        time.sleep(options.settle)
                        blank_mem.append(window.memory() + window.memory("Pss"))
                        continue
                    (full_ms if kind == "full" else other_ms).append(window.filled_at() - started)
                    if kind == "full":
                        full_load_ms.append(window.loaded_at() - started)
                    if run == 0:
                        window.driver.run("localStorage.setItem('tidewell-lang', 'en')")
                    window.driver.run("document.querySelector('.list-pane [role=button]').click()")
                    wait(window.driver, BODY, "the article")
                    time.sleep(options.settle)
                    (full_mem if kind == "full" else other_mem).append(window.memory() + window.memory("Pss"))
                finally:
                    window.close()

        def mib(rows, i):
            return statistics.median(r[i] for r in rows)

        line(f"start, empty page (load event): median {statistics.median(blank_ms):.0f} ms "
             f"({', '.join(f'{t:.0f}' for t in blank_ms)})")
        line(f"start, interface to a filled list: median {statistics.median(full_ms):.0f} ms "
             f"({', '.join(f'{t:.0f}' for t in full_ms)}); its load event at {statistics.median(full_load_ms):.0f} ms")
        line(f"ratio: {statistics.median(full_ms) / statistics.median(blank_ms):.2f}")
        line(f"memory, empty page: program + web process resident {mib(blank_mem, 0):.1f} MiB (PSS {mib(blank_mem, 2):.1f}), "
             f"network process {mib(blank_mem, 1):.1f} MiB")
        line(f"memory, an article open: program + web process resident {mib(full_mem, 0):.1f} MiB "
             f"(PSS {mib(full_mem, 2):.1f}), network process {mib(full_mem, 1):.1f} MiB")
        line(f"ratio: {mib(full_mem, 0) / mib(blank_mem, 0):.2f} resident, {mib(full_mem, 2) / mib(blank_mem, 2):.2f} PSS")

        if options.compare:
            line(f"compared build, start to a filled list: median {statistics.median(other_ms):.0f} ms "
                 f"({', '.join(f'{t:.0f}' for t in other_ms)}); ratio {statistics.median(other_ms) / statistics.median(blank_ms):.2f}")
            line(f"compared build, memory with an article open: resident {mib(other_mem, 0):.1f} MiB "
                 f"(PSS {mib(other_mem, 2):.1f}); ratio {mib(other_mem, 0) / mib(blank_mem, 0):.2f} resident, "
                 f"{mib(other_mem, 2) / mib(blank_mem, 2):.2f} PSS")

        # Growth: one window through the refreshes and the opened articles.
        window = Window(options.binary, base)
        try:
            window.start()
            window.filled_at()
            window.driver.run("document.querySelector('.list-pane [role=button]').click()")
            body = wait(window.driver, BODY, "the article")
            time.sleep(options.settle)
            readings = [("first article open", window.parts())]
            for n in range(1, options.refreshes + 1):
                refresh(window.driver)
                if n in (1, 5, 10) or n == options.refreshes:
                    time.sleep(options.settle)
                    readings.append((f"after refresh {n}", window.parts()))
            for n in range(1, options.opens + 1):
                body = open_next(window.driver, body)
                if n % 50 == 0 or n == options.opens:
                    time.sleep(options.settle)
                    readings.append((f"after {n} opened articles", window.parts()))
            for what, (program_mib, web_mib, network_mib) in readings:
                line(f"{what}: program + web process {program_mib + web_mib:.1f} MiB (program {program_mib:.1f}, "
                     f"web {web_mib:.1f}), network process {network_mib:.1f} MiB")
        finally:
            window.close()
    server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
