#!/usr/bin/env python3
"""Peak resident memory of a large backup: one driver process writes it, another stages it for restore.

Usage: backup.py [--mib 1024] [--books 8]. The books are random bytes (they do not compress), split over as many
book folders, in a scratch folder under the system's temporary folder that is removed afterwards. Each step runs
in a process of its own, so that its peak is its own; an idle driver gives the baseline.
"""
import argparse
import json
import os
import shutil
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def peak_of(program, data_dir, command, args):
    """Runs one command in a fresh driver; answers (reply, peak resident KiB of that process, seconds)."""
    line = json.dumps({"id": 1, "command": command, "args": args}) + "\n"
    started = time.monotonic()
    child = subprocess.Popen([program, data_dir], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
    child.stdin.write(line.encode())
    child.stdin.close()
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    seconds = time.monotonic() - started
    reply = json.loads(out.splitlines()[-1]) if out else {}
    return reply, usage.ru_maxrss, seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--books", type=int, default=8)
    parser.add_argument("--drive", default=os.environ.get("QM_DRIVE", os.path.join(ROOT, "build/tests/drive")))
    options = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="quillmoor-backup-bench-")
    try:
        source, target, idle = (os.path.join(scratch, n) for n in ("source", "target", "idle"))
        for folder in (source, target, idle):
            os.makedirs(folder)
        each = options.mib * 1024 * 1024 // options.books
        for i in range(options.books):
            os.makedirs(os.path.join(source, "ebooks", f"book{i}"))
            with open(os.path.join(source, "ebooks", f"book{i}", "book.bin"), "wb") as out:
                for _ in range(each // (1 << 20)):
                    out.write(os.urandom(1 << 20))
        archive = os.path.join(scratch, "large.qmbackup")
        _, base, _ = peak_of(options.drive, idle, "list_feeds", {})
        written, export_peak, export_s = peak_of(options.drive, source, "export_backup",
                                                 {"path": archive, "includeEbooks": True, "localstorageJson": "{}"})
        assert "ok" in written, written
        staged, import_peak, import_s = peak_of(options.drive, target, "import_backup", {"path": archive})
        assert "ok" in staged, staged
        print(f"archive: {os.path.getsize(archive) / (1 << 20):.1f} MiB")
        print(f"idle driver: {base / 1024:.1f} MiB")
        print(f"export: {export_peak / 1024:.1f} MiB peak, {export_s:.1f} s")
        print(f"staging: {import_peak / 1024:.1f} MiB peak, {import_s:.1f} s")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
