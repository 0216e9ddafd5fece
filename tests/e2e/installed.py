#!/usr/bin/env python3
"""The Debian package, unpacked and run: its control fields name the libraries and the run-time plug-ins, it
carries the desktop entry, the icons and the licence notices, and the installed program starts and reads a feed.

Usage: installed.py PATH/TO/quillmoor_VERSION_ARCH.deb. The package is unpacked with `dpkg -x` into a scratch root
(nothing is installed on the machine) and the program runs from there under a test profile; it needs a display
and a D-Bus session (scripts/test --package provides both and makes the package).
"""
import os
import shutil
import subprocess
import sys
import tempfile

from run import FEED, Driver, serve, subscribe, wait_for

# What the program loads without linking it, so dpkg-shlibdeps cannot find it.
RUN_TIME = ["gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good", "gstreamer1.0-libav", "webp-pixbuf-loader", "libavif-gdk-pixbuf", "librsvg2-common"]
LINKED = ["libwebkit2gtk-4.1-0", "libgtk-3-0", "libsqlite3-0", "libcurl4", "libsecret-1-0", "libsodium23",
          "libicu72", "libzip4", "libpugixml1v5", "libxml2", "libpcre2-8-0", "libuchardet0", "libssl3",
          "libgdk-pixbuf-2.0-0", "libfmt9"]
FILES = ["usr/bin/quillmoor", "usr/share/applications/quillmoor.desktop",
         "usr/share/icons/hicolor/scalable/apps/quillmoor.svg", "usr/share/icons/hicolor/32x32/apps/quillmoor.png",
         "usr/share/icons/hicolor/256x256/apps/quillmoor.png", "usr/share/doc/quillmoor/copyright",
         "usr/share/doc/quillmoor/THIRD-PARTY-NOTICES.txt", "usr/share/doc/quillmoor/THIRD-PARTY-NOTICES-NATIVE.txt"]
NOTICES = {"THIRD-PARTY-NOTICES.txt": ["react-dom 18.3.1", "katex", "pdfjs-dist", "highlight.js", "lucide-react",
                                       "@fontsource/spectral", "tailwindcss", "standard_fonts/LICENSE_LIBERATION"],
           "THIRD-PARTY-NOTICES-NATIVE.txt": ["nlohmann-json3-dev", "libhowardhinnant-date-dev", "libfmt-dev"]}


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], check=True, capture_output=True, text=True).stdout.strip()


def check_control(deb):
    depends = [d.strip().split(" ")[0] for d in field(deb, "Depends").split(",")]
    missing = [p for p in RUN_TIME + LINKED if p not in depends]
    assert not missing, f"Depends lacks {missing}: {depends}"
    assert field(deb, "Package") == "quillmoor"


def check_files(root):
    missing = [f for f in FILES if not os.path.isfile(os.path.join(root, f))]
    assert not missing, f"the package lacks {missing}"
    subprocess.run(["desktop-file-validate", os.path.join(root, FILES[1])], check=True)
    with open(os.path.join(root, FILES[1])) as entry:
        lines = entry.read().splitlines()
    assert "Exec=quillmoor" in lines and "Icon=quillmoor" in lines, lines
    for name, wanted in NOTICES.items():
        with open(os.path.join(root, "usr/share/doc/quillmoor", name)) as notices:
            text = notices.read()
        absent = [w for w in wanted if w not in text]
        assert not absent, f"{name} lacks {absent}"
        assert "Permission is hereby granted" in text, f"{name} carries no licence text"


def check_reads_a_feed(root, scratch):
    env = dict(os.environ, QUILLMOOR_TEST_PROFILE=f"installed-{os.getpid()}", XDG_DATA_HOME=f"{scratch}/data",
               XDG_CACHE_HOME=f"{scratch}/cache", XDG_CONFIG_HOME=f"{scratch}/config")
    server = serve(FEED, "application/rss+xml")
    driver = Driver(os.path.join(root, "usr/bin/quillmoor"), env)
    try:
        driver.start()
        subscribe(driver, f"http://127.0.0.1:{server.server_address[1]}/feed.xml")
        wait_for(driver, "return document.querySelectorAll('.list-pane [role=button]').length == 2", "the two articles")
        assert wait_for(driver, """const r = [...document.querySelectorAll('.list-pane [role=button]')]
            .find((e) => e.textContent.includes('River harbour report')); if (r) r.click(); return !!r""", "the row")
        wait_for(driver, "return document.querySelector('.article-body')?.textContent.includes('harbour report for the week')",
                 "the article's body")
    finally:
        driver.close()
        server.shutdown()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    deb = os.path.abspath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix="quillmoor-installed-")
    root = os.path.join(scratch, "root")
    status = 0
    try:
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        for check, args in ((check_control, (deb,)), (check_files, (root,)), (check_reads_a_feed, (root, scratch))):
            try:
                check(*args)
                print(f"PASS {check.__name__}")
            except Exception as error:  # one failing check must not hide the others
                print(f"FAIL {check.__name__}: {error!r}")
                status = 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
