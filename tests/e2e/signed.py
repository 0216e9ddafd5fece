#!/usr/bin/env python3
"""Window tests of signed interface packages: a package imported through the page bridge is served after a
restart and confirmed by the page it carries; a package that never confirms is rolled back by the watchdog.

Usage: signed.py BUILD_DIR. BUILD_DIR is a build configured with -DQM_UPDATE_KEY set to the public key of
BUILD_DIR/test-signing.key (scripts/test makes both in build-signed). Each test runs in a fresh test profile
with a scratch data directory. QUILLMOOR_TEST_WATCHDOG_SECONDS shortens the watchdog's wait; the program reads
it only under a test profile.
"""
import base64
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from run import ROOT, CLICK_TEXT, Driver, wait_for

MARKER = '<div id="qm-e2e-package" hidden>signed package e2e</div>'
# No script: the page never asks for the status, so it never confirms its start.
SILENT_PAGE = b"<!doctype html><html><body><p id='qm-e2e-silent'>a page that never confirms</p></body></html>"
TIMED_OUT = "新界面启动超时，已自动恢复 / UI startup timed out; restored working version"
REFUSED = "该资源包已使用或版本较旧 / This update was already installed or is older"
BUILT_IN = "return !document.getElementById('qm-e2e-silent') && !!document.querySelector('#root button')"


class Signer:
    def __init__(self, build):
        self.tool = os.path.join(build, "tools", "quillmoor-sign")
        self.key = os.path.join(build, "test-signing.key")

    def package(self, dist, out, version, revision, shell):
        major, minor, _ = (int(p) for p in shell.split("-")[0].split("."))
        subprocess.run([self.tool, "package", self.key, dist, out, "--version", version, "--revision", str(revision),
                        "--min-shell", shell, "--max-shell", f"{major}.{minor + 1}.0"],
                       check=True, stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            return base64.b64encode(f.read()).decode()


def next_patch(shell):
    major, minor, patch = (int(p) for p in shell.split("-")[0].split("."))
    return f"{major}.{minor}.{patch + 1}"


def status(driver):
    reply = driver.invoke("ui_update_status")
    assert "ok" in reply, reply
    return reply["ok"]


def stored_state(scratch):
    (path,) = glob.glob(f"{scratch}/data/*/ui-updates/state.json")
    with open(path) as f:
        return json.load(f)


def test_signed_package_is_served_and_confirmed(driver, signer, scratch):
    shell = status(driver)["shellVersion"]
    version = next_patch(shell)
    dist = os.path.join(scratch, "dist")
    shutil.copytree(os.path.join(ROOT, "ui", "dist"), dist)
    with open(os.path.join(dist, "index.html")) as f:
        page = f.read()
    with open(os.path.join(dist, "index.html"), "w") as f:
        f.write(page.replace("<body>", "<body>" + MARKER, 1))
    data = signer.package(dist, os.path.join(scratch, "marked.qmupdate"), version, 5, shell)

    reply = driver.invoke("import_ui_update", {"dataBase64": data})
    assert reply.get("ok", {}).get("pendingVersion") == version, reply
    assert reply["ok"]["restartRequired"] and reply["ok"]["runningRevision"] == 0, reply
    assert not driver.run("return !!document.getElementById('qm-e2e-package')"), "served before the restart"

    driver.stop()
    driver.start()
    # The marked page runs the whole interface, so its own start-up confirms it.
    wait_for(driver, "return !!document.getElementById('qm-e2e-package') && !!document.querySelector('#root button')",
             "the package's page")
    now = status(driver)
    assert (now["activeVersion"], now["runningRevision"], now["pendingVersion"], now["rollbackReason"]) == \
        (version, 5, None, None), now
    for _ in range(300):
        if not stored_state(scratch)["trial"]:
            break
        time.sleep(0.05)
    assert not stored_state(scratch)["trial"], stored_state(scratch)

    # A start with an unconfirmed trial would restore the built-in page; a confirmed package is kept.
    driver.stop()
    driver.start()
    wait_for(driver, "return !!document.getElementById('qm-e2e-package')", "the package after a second restart")
    now = status(driver)
    assert (now["activeVersion"], now["runningRevision"], now["rollbackReason"]) == (version, 5, None), now


def test_unconfirmed_package_is_rolled_back_and_stays_refused(driver, signer, scratch):
    shell = status(driver)["shellVersion"]
    dist = os.path.join(scratch, "silent")
    os.makedirs(dist)
    with open(os.path.join(dist, "index.html"), "wb") as f:
        f.write(SILENT_PAGE)
    data = signer.package(dist, os.path.join(scratch, "silent.qmupdate"), next_patch(shell), 7, shell)
    reply = driver.invoke("import_ui_update", {"dataBase64": data})
    assert reply.get("ok", {}).get("pendingVersion") == next_patch(shell), reply

    driver.stop()
    driver.start()
    assert driver.run("return !!document.getElementById('qm-e2e-silent')"), "the silent package was not served"
    # The watchdog restores the built-in page and reloads the window.
    wait_for(driver, BUILT_IN, "the built-in page after the watchdog")
    now = status(driver)
    assert now["rollbackReason"] == TIMED_OUT and now["runningRevision"] == 0, now
    assert now["activeVersion"] == shell and now["pendingVersion"] is None, now
    assert stored_state(scratch)["highestRevision"] == 7, stored_state(scratch)

    # The same package again is refused, and a restart keeps the built-in page.
    reply = driver.invoke("import_ui_update", {"dataBase64": data})
    assert reply.get("error") == REFUSED, reply
    driver.stop()
    driver.start()
    wait_for(driver, BUILT_IN, "the built-in page after a restart")
    now = status(driver)
    assert (now["runningRevision"], now["pendingVersion"], now["rollbackReason"]) == (0, None, TIMED_OUT), now


# Long enough for the marked page to confirm itself, short enough to watch the silent one time out.
TESTS = [(test_signed_package_is_served_and_confirmed, 45),
         (test_unconfirmed_package_is_rolled_back_and_stays_refused, 10)]


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-signed"))
    chosen = [t for t in TESTS if not sys.argv[2:] or t[0].__name__ in sys.argv[2:]]
    if not os.path.exists(os.path.join(ROOT, "ui/dist/index.html")):
        print("signed package tests skipped: the interface is not built (ui/dist is missing)")
        return 0
    signer = Signer(build)
    passed = failed = 0
    for test, watchdog in chosen:
        scratch = tempfile.mkdtemp(prefix="quillmoor-e2e-signed-")
        env = dict(os.environ, QUILLMOOR_TEST_PROFILE=f"e2e-signed-{os.getpid()}", XDG_DATA_HOME=f"{scratch}/data",
                   XDG_CACHE_HOME=f"{scratch}/cache", XDG_CONFIG_HOME=f"{scratch}/config",
                   QUILLMOOR_TEST_WATCHDOG_SECONDS=str(watchdog))
        driver = Driver(os.path.join(build, "shell", "quillmoor"), env)
        try:
            driver.start()
            test(driver, signer, scratch)
            print(f"PASS {test.__name__}")
            passed += 1
        except Exception as error:  # one failing test must not hide the other
            print(f"FAIL {test.__name__}: {error!r}")
            failed += 1
        finally:
            driver.close()
            shutil.rmtree(scratch, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
