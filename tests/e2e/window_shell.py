"""Window tests of the desktop shell: the tray icon under the test desktop's tray host, the window's icon, where
the window comes back after a restart, and what the page's calls may reach."""
import fcntl
import json
import os
import re
import subprocess
import time

from run import Driver, wait_for
from window_ai import Provider
from window_quit import Feeds, database, gdbus, refresh_under_way, start_wrapped, tray_item

CLOSE = ("setTimeout(() => document.querySelector('button[aria-label=Minimize]').parentElement"
         ".querySelector('button[aria-label=Close]').click(), 50)")
MAXIMIZE = "const b = document.querySelector('button[aria-label=Maximize]'); if (b) b.click(); return !!b"


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10).stdout.split()


def shown_window():
    """The id of the program's window while it is shown, else None."""
    found = xdotool("search", "--onlyvisible", "--classname", "^quillmoor$")
    return found[0] if found else None


def wait_until(check, what, seconds=15):
    for _ in range(int(seconds * 20)):
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def placement_file(driver):
    profile = driver.env["QUILLMOOR_TEST_PROFILE"]
    return os.path.join(driver.env["XDG_DATA_HOME"], f"com.tidewell.app.qa-{profile}", "window.json")


def test_a_left_click_on_the_tray_icon_brings_the_window_back(driver):
    window = wait_until(shown_window, "the window")
    pid = int(xdotool("getwindowpid", window)[0])
    assert "ok" in driver.invoke("set_close_to_tray", {"enabled": True})
    try:
        name, path = wait_until(lambda: tray_item(pid), "the tray item")
        tooltip = gdbus("--dest", name, "--object-path", path, "--method", "org.freedesktop.DBus.Properties.Get",
                        "org.kde.StatusNotifierItem", "ToolTip")
        assert "'Quillmoor'" in tooltip, tooltip
        driver.run(CLOSE)
        wait_until(lambda: not shown_window(), "the window to hide")
        assert driver.run("return document.visibilityState") == "hidden"
        # A real left click on the icon, which the tray host draws first in its bar.
        host = xdotool("search", "--onlyvisible", "--classname", "^gtk-sni-tray-standalone$")
        assert host, "no tray host bar"
        subprocess.run(["xdotool", "mousemove", "--window", host[0], "15", "15", "click", "1"], check=True, timeout=10)
        back = wait_until(shown_window, "the window to come back")
        assert back == window
        wait_for(driver, "return document.visibilityState === 'visible'", "the page to be visible")
        wait_until(lambda: xdotool("getactivewindow") == [window], "the window to have the focus")
    finally:
        assert "ok" in driver.invoke("set_close_to_tray", {"enabled": False})


def icon_sizes(window):
    """The sizes of the icons that the window gives the desktop (_NET_WM_ICON: width, height, pixels, ...)."""
    text = subprocess.run(["xprop", "-len", "1048576", "-id", window, "_NET_WM_ICON"], capture_output=True, text=True, timeout=10).stdout
    drawn = re.findall(r"Icon \((\d+) x (\d+)\)", text)  # what xprop draws instead of listing the pixels
    if drawn:
        return [(int(w), int(h)) for w, h in drawn]
    values = [int(v) for v in re.findall(r"\d+", text.partition("=")[2])]
    sizes = []
    while len(values) >= 2:
        width, height = values[0], values[1]
        sizes.append((width, height))
        values = values[2 + width * height:]
    return sizes


def test_the_default_window_icon_is_the_32_pixel_bundle_icon(driver):
    # Without the interface nothing sets a theme's icon, so the window keeps the default one.
    driver.stop()
    blank = Driver(driver.binary, dict(driver.env, QUILLMOOR_TEST_BLANK_PAGE="1"))
    try:
        blank.start()
        window = wait_until(shown_window, "the window")
        assert icon_sizes(window) == [(32, 32)]
        name, path = wait_until(lambda: tray_item(int(xdotool("getwindowpid", window)[0])), "the tray item")
        pixmap = gdbus("--dest", name, "--object-path", path, "--method", "org.freedesktop.DBus.Properties.Get",
                       "org.kde.StatusNotifierItem", "IconPixmap")
        assert pixmap.startswith("(<[(32, 32, [byte "), pixmap[:80]
        assert len(re.findall(r"0x[0-9a-f]{2}", pixmap)) == 32 * 32 * 4
    finally:
        blank.close()
    # The interface then shows its theme's icon.
    driver.start()
    wait_until(lambda: icon_sizes(shown_window()) == [(256, 256)], "the theme's icon")


def rect(driver, value=None):
    path = f"/session/{driver.session}/window/rect"
    return driver.request("POST", path, value) if value else driver.request("GET", path)


def saved(driver, **expected):
    def check():
        try:
            with open(placement_file(driver)) as f:
                held = json.load(f)
        except (OSError, ValueError):
            return False
        return all(held.get(k) == v for k, v in expected.items())
    wait_until(check, f"the window's placement {expected} to be kept")


def test_the_window_comes_back_where_and_as_large_as_it_was(driver):
    rect(driver, {"x": 120, "y": 90, "width": 1100, "height": 700})
    saved(driver, x=120, y=90, width=1100, height=700, maximized=False)
    driver.stop()
    driver.start()
    assert {k: v for k, v in rect(driver).items() if k in "x y width height".split()} == {
        "x": 120, "y": 90, "width": 1100, "height": 700}

    # Maximised, it comes back maximised, and restoring it gives back the size and place it had before.
    wait_for(driver, MAXIMIZE, "the maximise button")
    wait_until(lambda: driver.invoke("plugin:window|is_maximized").get("ok") is True, "the window to maximise")
    saved(driver, maximized=True, width=1100, height=700)
    driver.stop()
    driver.start()
    wait_until(lambda: driver.invoke("plugin:window|is_maximized").get("ok") is True, "the window to start maximised")
    wait_for(driver, MAXIMIZE, "the maximise button")
    wait_until(lambda: rect(driver)["width"] == 1100, "the window to come back to its size")
    got = rect(driver)
    assert (got["x"], got["y"], got["width"], got["height"]) == (120, 90, 1100, 700), got

    # A place on a monitor that is gone: the window comes back on the screen that exists, below the tray host's
    # bar (the work area), no larger than it.
    driver.stop()
    with open(placement_file(driver), "w") as f:
        json.dump({"width": 3000, "height": 2000, "x": 5000, "y": -4000, "maximized": False}, f)
    driver.start()
    got = rect(driver)
    assert got["x"] >= 0 and got["y"] >= 30 and got["x"] + got["width"] <= 1600 and \
        got["y"] + got["height"] <= 1000, got
    assert (got["width"], got["height"]) == (1600, 970), got


def test_pipes_in_the_data_folder_never_hold_the_start(driver):
    # The runtime log and the window's placement are opened at every start on the main thread; a pipe in the place
    # of either is left alone, and the window still comes up and answers.
    profile = driver.env["QUILLMOOR_TEST_PROFILE"]
    data = os.path.join(driver.env["XDG_DATA_HOME"], f"com.tidewell.app.qa-{profile}")
    driver.stop()
    pipes = [os.path.join(data, "logs", "linux-runtime.log"), placement_file(driver)]
    for pipe in pipes:
        os.makedirs(os.path.dirname(pipe), exist_ok=True)
        if os.path.lexists(pipe):
            os.remove(pipe)
        os.mkfifo(pipe)
    try:
        driver.start()
        status = driver.invoke("backup_status")
        assert status.get("ok") == {"pending": False}, status
        # The log is only ever appended to, so its pipe stays; a placement saved later may replace the other.
        assert os.path.exists(pipes[0]) and not os.path.isfile(pipes[0])
    finally:
        driver.stop()
        for pipe in pipes:
            if os.path.lexists(pipe):
                os.remove(pipe)
        driver.start()


def test_a_start_that_cannot_set_up_says_why_and_ends_as_a_failed_start(driver):
    # A set-up step that fails set-up is said as the program's failure to run; one that stops the start says its
    # own text. Each start has a profile of its own, beside the one the driver runs.
    def junk_restore(data):
        os.makedirs(os.path.join(data, ".qmbackup-pending"))
        with open(os.path.join(data, ".qmbackup-pending", "restore.json"), "w") as out:
            out.write("not a manifest")

    cases = [
        ("database", lambda data: os.makedirs(os.path.join(data, "tidewell.db")), "打开数据库失败: "),
        ("restore", junk_restore, "Tidewell 运行失败: 备份恢复失败，原数据已保留，请重新打开应用："),
    ]
    for name, spoil, said in cases:
        profile = driver.env["QUILLMOOR_TEST_PROFILE"] + "-unset-" + name
        data = os.path.join(driver.env["XDG_DATA_HOME"], f"com.tidewell.app.qa-{profile}")
        os.makedirs(data, exist_ok=True)
        spoil(data)
        env = dict(driver.env, QUILLMOOR_TEST_PROFILE=profile)
        ran = subprocess.run([driver.binary], env=env, capture_output=True, text=True, timeout=60)
        last = ran.stderr.rstrip("\n").split("\n")[-1]
        assert ran.returncode == 101, (name, ran.returncode, ran.stderr)
        assert last.startswith(said), (name, ran.stderr)


def test_a_dialog_name_reaches_no_window_operation(driver):
    for name in ["plugin:dialog|close", "plugin:dialog|minimize", "plugin:dialog|maximize",
                 "plugin:dialog|toggle_maximize", "plugin:dialog|set_fullscreen", "plugin:dialog|is_maximized",
                 "plugin:window|open", "plugin:window|save"]:
        reply = driver.invoke(name, {"value": True})
        assert reply.get("error") == f"{name} not allowed", (name, reply)
    assert shown_window(), "the window went away"
    assert driver.invoke("plugin:window|is_maximized")["ok"] is False
    assert driver.invoke("plugin:window|is_fullscreen")["ok"] is False


def test_a_stream_without_a_channel_is_refused_before_any_request(driver):
    loop = Provider()
    try:
        profile = driver.invoke("add_ai_profile", {"name": "Loop", "protocol": "openai", "baseUrl": loop.base,
                                                   "apiKey": "sk-e2e"})["ok"]["id"]
        assert "ok" in driver.invoke("set_ai_assignment", {"feature": "translate", "profileId": profile,
                                                            "model": "loop-chat"})
        args = {"text": "quay", "lang": "中文"}
        for sent in [args, dict(args, channel=None)]:
            reply = driver.invoke("ai_translate_selection_stream", sent)
            assert reply.get("error") == ("invalid args `channel` for command `ai_translate_selection_stream`: "
                                          "command ai_translate_selection_stream missing required key channel"), reply
        assert loop.asked("/chat/completions") == []
        # With a channel the same call streams.
        reply = driver.invoke("ai_translate_selection_stream", dict(args, channel=7))
        assert reply.get("ok") is None and "error" not in reply, reply
        assert len(loop.asked("/chat/completions")) == 1
        driver.invoke("delete_ai_profile", {"id": profile})
    finally:
        loop.server.shutdown()


def test_a_restart_holds_the_instance_lock_until_the_new_process_has_it(driver):
    """From the restart's request to the new process's set-up, while a refresh's work winds down, no other start
    could take the lock alone (and so apply a staged restore under the old process's writes)."""
    feeds = Feeds()
    pid = None
    try:
        wrapper = start_wrapped(driver)
        with open(wrapper + ".pid") as f:
            pid = int(f.read())
        refresh_under_way(driver, feeds)
        lock = os.path.join(os.path.dirname(database(driver)), "instance.lock")
        driver.run("setTimeout(() => document.dispatchEvent(new CustomEvent('quillmoor:invoke', { detail:"
                   " JSON.stringify({ id: 'restart', cmd: 'restart_app', args: {} }) })), 50)")
        # The new process's window is the one named after the program itself, no longer after the wrapper's target.
        free_at = None
        deadline = time.time() + 30
        while time.time() < deadline and not shown_window():
            with open(lock, "a") as f:
                try:
                    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    free_at = free_at or time.time()
                except BlockingIOError:
                    pass
            time.sleep(0.005)
        assert shown_window(), "the new process showed no window"
        assert free_at is None, "another start could have taken the instance lock alone during the restart"
        held = [n for n in os.listdir(f"/proc/{pid}/fd") if os.path.realpath(f"/proc/{pid}/fd/{n}") == lock]
        assert len(held) == 1, f"the new process holds {len(held)} descriptors on the lock"
        with open(lock, "a") as f:
            try:
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                raise AssertionError("the new process does not hold the instance lock")
            except BlockingIOError:
                pass
        with open(wrapper + ".stderr", errors="replace") as f:
            errors = f.read()
        assert "not handed over" not in errors, errors[-2000:]
    finally:
        feeds.close()
        if pid:
            try:
                os.kill(pid, 15)
            except ProcessLookupError:
                pass


TESTS = [test_a_restart_holds_the_instance_lock_until_the_new_process_has_it,
         test_a_left_click_on_the_tray_icon_brings_the_window_back,
         test_the_default_window_icon_is_the_32_pixel_bundle_icon,
         test_the_window_comes_back_where_and_as_large_as_it_was, test_a_dialog_name_reaches_no_window_operation,
         test_a_stream_without_a_channel_is_refused_before_any_request,
         test_pipes_in_the_data_folder_never_hold_the_start,
         test_a_start_that_cannot_set_up_says_why_and_ends_as_a_failed_start]
