"""Window tests of the interface's shared parts: menus and the confirmations they ask, the settings drawer's width
and pages, the folder actions, popover sizes and article tables, in the real window."""
import os
import shutil
import time

from run import CLICK_TEXT, reload, rss, serve_files, subscribe, wait_for
from window_books import epub, import_book, picture, scratch, show_shelf
from window_settings import ENTRY, OPEN, key, open_drawer

FEED_ROW = """
const row = [...document.querySelectorAll('nav[aria-label=Feeds] [role=button], nav[aria-label=Feeds] button')]
  .find((e) => e.textContent.includes(arguments[0]));
if (row) row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 120, clientY: 200 }));
return !!row && !!document.querySelector('[role=menu]');"""
MENU_ROWS = """
return [...document.querySelectorAll('[role=menu] [role=menuitem]')]
  .map((b) => [b.textContent, b.offsetHeight]);"""
CONFIRM_BUTTONS = """
const d = document.querySelector('[role=alertdialog]');
return d && [...d.querySelectorAll('button')].map((b) => b.textContent.trim()).filter((t) => t);"""
# Every command the page sends, in order, from here on.
RECORD_COMMANDS = """
window.qmSent = [];
document.addEventListener('quillmoor:invoke', (e) => window.qmSent.push(JSON.parse(e.detail).cmd), true);"""


def feed_server(title, items):
    return serve_files({"/feed.xml": (rss(title, items), "application/rss+xml")})


def in_english(driver):
    """An earlier test may have left the page in Chinese; the language is read once, at load."""
    driver.run("localStorage.setItem('tidewell-lang', 'en')")
    if driver.run("return document.documentElement.lang") != "en":
        reload(driver)


def restore_window(driver):
    """Leaves the window as the other tests expect it: the default size and interface scale."""
    driver.run("localStorage.removeItem('tidewell-appearance')")
    driver.request("POST", f"/session/{driver.session}/window/rect", {"width": 1320, "height": 840})


def feed_titles(driver):
    return [f["title"] for f in driver.invoke("list_feeds")["ok"] if not f["is_system"]]


def test_menu_rows_and_a_removal_asked_in_the_interface_language(driver):
    server, base = feed_server("Tidewater", [("t1", "First tide", "<p>Low water.</p>")])
    try:
        in_english(driver)
        subscribe(driver, base + "/feed.xml")
        driver.run("localStorage.setItem('tidewell-lang', 'zh')")
        reload(driver)
        assert wait_for(driver, FEED_ROW, "the feed's menu", "Tidewater")
        rows = wait_for(driver, MENU_ROWS, "the menu rows")
        # A row is 44 px high, and 60 px with a second line (the media proxy's hint).
        assert {h for text, h in rows if "媒体代理" not in text} == {44}, rows
        assert [h for text, h in rows if "媒体代理" in text] == [60], rows
        # Removing asks in the interface's own dialog and language; cancelling keeps the feed.
        assert wait_for(driver, CLICK_TEXT, "the remove item", "[role=menu] [role=menuitem]", "删除订阅源")
        assert wait_for(driver, CONFIRM_BUTTONS, "the confirmation") == ["取消", "删除订阅源"]
        assert "Tidewater" in driver.run("return document.querySelector('[role=alertdialog]').textContent")
        key(driver, "\ue00c")
        wait_for(driver, "return !document.querySelector('[role=alertdialog]')", "Escape to answer no")
        assert "Tidewater" in feed_titles(driver)
        assert wait_for(driver, FEED_ROW, "the feed's menu again", "Tidewater")
        assert wait_for(driver, CLICK_TEXT, "the remove item", "[role=menu] [role=menuitem]", "删除订阅源")
        wait_for(driver, CONFIRM_BUTTONS, "the confirmation")
        driver.run("[...document.querySelectorAll('[role=alertdialog] button')].pop().click()")
        for _ in range(100):
            if "Tidewater" not in feed_titles(driver):
                break
            time.sleep(0.05)
        assert "Tidewater" not in feed_titles(driver)
    finally:
        server.shutdown()


def test_renaming_a_folder_to_its_own_name_is_sent(driver):
    in_english(driver)
    assert "ok" in driver.invoke("create_folder", {"name": "Breakwater"})
    reload(driver)
    driver.run(RECORD_COMMANDS)
    assert wait_for(driver, FEED_ROW, "the folder's menu", "Breakwater")
    assert wait_for(driver, CLICK_TEXT, "the rename item", "[role=menu] [role=menuitem]", "Rename folder")
    wait_for(driver, "const f = document.activeElement; return f && f.tagName === 'INPUT' && f.value === 'Breakwater'",
             "the rename field")
    key(driver, "\ue007")
    assert wait_for(driver, "return window.qmSent.includes('rename_folder')", "rename_folder to be sent")
    assert [f["name"] for f in driver.invoke("list_folders")["ok"]].count("Breakwater") == 1


def test_settings_drawer_is_one_pane_wide_outside_three_panes(driver):
    try:
        # The window is at least 960 × 640; a larger interface size gives two panes (800 × 533) or one (768 × 512).
        driver.request("POST", f"/session/{driver.session}/window/rect", {"width": 960, "height": 640})
        widths = """
          const w = (css) => Math.round(document.querySelector(css).getBoundingClientRect().width);
          return [w('.settings-overlay'), w('aside.sidebar'), w('.app-island')];"""
        for scale, separators in [(1.2, 1), (1.25, 0)]:
            driver.run("localStorage.setItem('tidewell-lang', 'en');"
                       f"localStorage.setItem('tidewell-appearance', JSON.stringify({{ uiScale: {scale} }}))")
            reload(driver)
            wait_for(driver, "return document.querySelector('.app-island').classList.contains('fullbleed') && "
                     "document.querySelectorAll('[role=separator]').length === arguments[0]", f"the layout at {scale}",
                     separators)
            open_drawer(driver)
            drawer, side, island = driver.run(widths)
            if separators:
                # Two panes: the drawer covers the sidebar's slot, half the window, not 360 px.
                assert drawer == side and drawer > 360 * scale, (drawer, side, island)
            else:
                assert drawer == island, (drawer, side, island)
    finally:
        restore_window(driver)


def test_preload_apply_waits_for_a_change_and_the_default_accent_is_marked(driver):
    try:
        in_english(driver)
        open_drawer(driver)
        driver.run(f"{ENTRY}.click()", "General")
        apply = """
          const box = [...document.querySelectorAll('label')].find((l) => l.textContent.includes('Preload recent unread'));
          if (!box) return null;
          const apply = [...box.closest('section').querySelectorAll('button')].find((b) => b.textContent === 'Apply');
          if (arguments[0] === 'tick') box.querySelector('input').click();
          if (arguments[0] === 'apply') apply.click();
          return box.querySelector('input').disabled ? null : { on: box.querySelector('input').checked, apply: !apply.disabled };"""
        # Preload is off and stored off: nothing to apply until the box changes.
        assert wait_for(driver, apply, "the preload section", "") == {"on": False, "apply": False}
        assert driver.run(apply, "tick") == {"on": True, "apply": True}
        driver.run(apply, "apply")
        assert wait_for(driver, CLICK_TEXT.replace("if (el) el.click();", ""), "the toast", "[role=status]",
                        "Preload up to 20 recent unread articles")
        assert driver.invoke("get_setting", {"key": "startup_preload_enabled"})["ok"] == "1"
        # Turning it off again is something to apply, once.
        assert driver.run(apply, "tick") == {"on": False, "apply": True}
        driver.run(apply, "apply")
        assert wait_for(driver, CLICK_TEXT.replace("if (el) el.click();", ""), "the toast", "[role=status]",
                        "Startup preload disabled")
        assert wait_for(driver, "const r = (() => {" + apply + "})(); return r && !r.apply && r", "Apply to wait", "")
        # With no accent of their own, the default swatch is the chosen one.
        driver.run(f"{ENTRY}.click()", "Appearance")
        pressed = "return [...document.querySelectorAll('button[aria-pressed=true]')].map((b) => b.getAttribute('aria-label'))"
        assert "#e0520e" in wait_for(driver, pressed, "the marked swatch")
        driver.run("document.querySelector('button[aria-label=\"#2563eb\"]').click()")
        wait_for(driver, "return document.querySelector('button[aria-label=\"#2563eb\"]').getAttribute('aria-pressed') === 'true'",
                 "the new swatch")
        assert "#e0520e" not in driver.run(pressed)
    finally:
        restore_window(driver)


def test_shortcut_capture_of_the_same_row_and_shift_alone(driver):
    in_english(driver)
    open_drawer(driver)
    driver.run(f"{ENTRY}.click()", "Shortcuts")
    edit = "document.querySelector('button[aria-label=\"Edit: Next article\"]')"
    wait_for(driver, f"return !!{edit}", "the edit button")
    listening = f"return {edit}.textContent.includes('Press a key')"
    stored = driver.run("return localStorage.getItem('tidewell-shortcuts')")
    shown = driver.run(f"return {edit}.closest('li').querySelector('kbd').textContent")
    driver.run(f"{edit}.click()")
    assert wait_for(driver, listening, "the capture")
    # The capturing row's button captures again for that row.
    driver.run(f"{edit}.click()")
    assert driver.run(listening)
    # Shift pressed and let go alone cancels; nothing is stored.
    driver.request("POST", f"/session/{driver.session}/actions", {"actions": [{"type": "key", "id": "kb", "actions": [
        {"type": "keyDown", "value": "\ue008"}, {"type": "keyUp", "value": "\ue008"}]}]})
    wait_for(driver, f"return !{edit}.textContent.includes('Press a key')", "the capture to end")
    assert driver.run("return localStorage.getItem('tidewell-shortcuts')") == stored
    assert driver.run(f"return {edit}.closest('li').querySelector('kbd').textContent") == shown


def test_article_tables_span_the_column_and_wide_ones_scroll(driver):
    narrow = "<table><tr><th>Tide</th><th>Hour</th></tr><tr><td>High</td><td>06:10</td></tr></table>"
    wide = "<table><tr>" + "".join(f"<td>c{i}</td>" for i in range(200)) + "</tr></table>"
    server, base = feed_server("Tables", [("t1", "Tide tables", f"<p>Before.</p>{narrow}<p>Between.</p>{wide}")])
    try:
        in_english(driver)
        subscribe(driver, base + "/feed.xml")
        assert wait_for(driver, CLICK_TEXT, "the feed", "aside [role=button], aside button", "Tables")
        assert wait_for(driver, CLICK_TEXT, "the article", ".list-pane [role=button]", "Tide tables")
        tables = """
          const body = document.querySelector('.article-body');
          const t = body && body.querySelectorAll('table');
          if (!t || t.length < 2) return null;
          const at = (e) => ({ display: getComputedStyle(e).display, width: Math.round(e.getBoundingClientRect().width),
                               scrolls: e.scrollWidth > e.clientWidth + 1 });
          return { body: Math.round(body.getBoundingClientRect().width), narrow: at(t[0]), wide: at(t[1]) };"""
        got = wait_for(driver, f"const got = (() => {{{tables}}})(); return got && got.wide.width <= got.body && got",
                       "the article's tables within the column")
        # The narrow table stays a table as wide as the column; the wide one scrolls inside the column.
        assert got["narrow"] == {"display": "table", "width": got["body"], "scrolls": False}, got
        assert got["wide"] == {"display": "block", "width": got["body"], "scrolls": True}, got
    finally:
        server.shutdown()


def test_add_feed_popover_fits_a_larger_interface_and_its_button_keeps_no_tooltip_over_it(driver):
    try:
        driver.run("localStorage.setItem('tidewell-lang', 'en');"
                   "localStorage.setItem('tidewell-appearance', JSON.stringify({ uiScale: 1.25 }))")
        reload(driver)
        button = "document.querySelector('button[aria-label=\"Add feed\"]')"
        assert driver.run(f"return {button}.title") == "Add feed"
        driver.run(f"{button}.click()")
        wait_for(driver, "return !!document.querySelector('input[type=url]')", "the add-feed popover")
        limit = """
          const pop = document.querySelector('input[type=url]').closest('.popover');
          return [parseFloat(getComputedStyle(pop).maxHeight), window.innerHeight * 0.7 / 1.25];"""
        shown, expected = driver.run(limit)
        assert abs(shown - expected) < 1, (shown, expected)
        # While its popover is open the button shows no tooltip over it; closed, it has its tooltip again.
        assert driver.run(f"return {button}.hasAttribute('title')") is False
        assert driver.run(f"return {button}.getAttribute('aria-label')") == "Add feed"
        driver.run(f"{button}.click()")
        wait_for(driver, f"return {button}.title === 'Add feed'", "the tooltip to come back")

    finally:
        restore_window(driver)


def test_a_one_chapter_book_is_counted_and_its_info_dialog_blurs_the_shelf(driver):
    folder = scratch()
    try:
        path = os.path.join(folder, "one-tide.epub")
        epub(path, "One Tide", "M. Pier", [("one.xhtml", "The only tide", "<p>Slack water.</p>")],
             {"cover.png": picture(300, 400, (30, 90, 160))}, cover="cover.png")
        import_book(driver, path, "One Tide")
        assert wait_for(driver, CLICK_TEXT.replace("if (el) el.click();", ""), "the toast", "[role=status]",
                        '"One Tide" added to bookshelf (1 chapter)')
        show_shelf(driver)
        driver.run("""
          const card = [...document.querySelectorAll('.book-card')].find((c) => c.textContent.includes('One Tide'));
          card.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 400, clientY: 300 }));""")
        assert wait_for(driver, CLICK_TEXT, "the edit item", "[role=menu] [role=menuitem]", "Edit info")
        # The add-feed popover that took the book is a dialog too, kept in the page while it closes.
        layer = """
          const d = document.querySelector('[role=dialog]:not([data-state=closed])');
          if (!d) return null;
          const style = getComputedStyle(d.parentElement);
          return style.backdropFilter || style.webkitBackdropFilter;"""
        assert wait_for(driver, layer, "the dialog's backdrop") == "blur(8px)"
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def test_a_confirmation_asked_in_the_drawer_leaves_the_drawer_open(driver):
    in_english(driver)
    # Profiles that earlier tests left would keep a Delete button on the page.
    for profile in driver.invoke("list_ai_profiles")["ok"]:
        assert "ok" in driver.invoke("delete_ai_profile", {"id": profile["id"]})
    assert "ok" in driver.invoke("add_ai_profile", {"name": "Local model", "protocol": "openai-chat",
                                                    "baseUrl": "http://127.0.0.1:9/v1", "apiKey": ""})
    open_drawer(driver)
    driver.run(f"{ENTRY}.click()", "AI")
    delete = "const b = document.querySelector('button[aria-label=Delete]'); if (b) b.click(); return !!b"
    assert wait_for(driver, delete, "the profile's delete button")
    assert wait_for(driver, CONFIRM_BUTTONS, "the confirmation") == ["Cancel", "Delete"]
    key(driver, "\ue00c")
    wait_for(driver, "return !document.querySelector('[role=alertdialog]')", "Escape to answer no")
    assert driver.run(OPEN) and driver.run("return !!document.querySelector('button[aria-label=Delete]')")
    assert wait_for(driver, delete, "the profile's delete button")
    wait_for(driver, CONFIRM_BUTTONS, "the confirmation")
    driver.run("[...document.querySelectorAll('[role=alertdialog] button')].pop().click()")
    wait_for(driver, "return !document.querySelector('button[aria-label=Delete]')", "the profile to go")
    assert driver.invoke("list_ai_profiles")["ok"] == []
    assert driver.run(OPEN)


TESTS = [test_menu_rows_and_a_removal_asked_in_the_interface_language, test_renaming_a_folder_to_its_own_name_is_sent,
         test_settings_drawer_is_one_pane_wide_outside_three_panes,
         test_preload_apply_waits_for_a_change_and_the_default_accent_is_marked,
         test_shortcut_capture_of_the_same_row_and_shift_alone, test_article_tables_span_the_column_and_wide_ones_scroll,
         test_add_feed_popover_fits_a_larger_interface_and_its_button_keeps_no_tooltip_over_it,
         test_a_one_chapter_book_is_counted_and_its_info_dialog_blurs_the_shelf,
         test_a_confirmation_asked_in_the_drawer_leaves_the_drawer_open]
