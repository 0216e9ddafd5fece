#!/usr/bin/env python3
"""Screenshots of every view, for looking at: light and dark, English and Chinese, at 1320 x 840, at 960 x 640 and
at 1320 x 840 with the large interface size.

Usage: screens.py PATH/TO/quillmoor OUT_DIR [VIEW ...]. Needs a display and a D-Bus session, like the window tests
(`scripts/test --screens` provides both and writes to build/screens). A loopback feed server fills a scratch
library first; nothing but the scratch profile is touched. Files are named VIEW-SIZE-THEME-LANG.png, and one
contact sheet per view (VIEW.sheet.png) puts all twelve side by side when ImageMagick's montage is installed.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from run import CLICK_TEXT, Driver, free_port, open_feed, reload, rss, select_text, serve_files, wait_for
from window_reading import UNNAMED, add_feed

SIZES = [("wide", 1320, 840, None), ("small", 960, 640, None), ("large", 1320, 840, 1.25)]
THEMES = ["light", "dark"]
LANGS = ["en", "zh"]

LONG = "".join(
    f"<h2>Section {n}: the tide tables</h2><p>The harbour master posts the tide tables every morning at the quay. "
    "Boats wait for the flood before they cross the bar, and the pilots read the water from the lighthouse. "
    "A long paragraph keeps going so that the reader pane must scroll, wrap and keep its measure at every size "
    "of the window, in both themes.</p>"
    "<blockquote>Keep the channel clear between the red and green buoys.</blockquote>"
    "<ul><li>High water 06:12</li><li>Low water 12:30</li><li>High water 18:41</li></ul>"
    for n in range(1, 7))
ZH_LONG = "".join(
    f"<h2>第{n}节 港口的一天</h2><p>清晨，港务长在码头张贴当天的潮汐表。船只等待涨潮后才穿过沙洲，领航员在灯塔上观察水色。"
    "这一段文字足够长，使阅读区必须滚动、换行，并在各种窗口大小和两种主题下保持合适的行宽。</p>"
    "<blockquote>请保持红色与绿色浮标之间的航道畅通。</blockquote>"
    for n in range(1, 5))
CODE = ('<pre><code class="language-python">def tide(hours):\n    return hours * 2  # twice a day\n</code></pre>'
        "<p>The height is $$h(t) = A \\cos(\\omega t)$$ at the quay.</p>")


def gradient_png(width, height):
    """A dusk-coloured diagonal gradient, kinder to look at in a screenshot than a flat block."""
    import struct
    import zlib
    rows = []
    for y in range(height):
        row = bytearray(b"\0")
        for x in range(width):
            t = (x / width + y / height) / 2
            row += bytes((int(224 - 150 * t), int(140 - 40 * t), int(110 + 90 * t)))
        rows.append(bytes(row))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


def library_files(base):
    picture = f'<p><img src="{base}/quay.png" alt="The quay" width="640" height="360"></p>'
    zh_items = [("z1", "港口的新码头今天开放了", picture + ZH_LONG),
                ("z2", "渔船在台风前回港", "<p>渔民们在台风到来之前把船开回了港口。</p>"),
                ("z3", "灯塔修缮完工", "<p>经过半年的修缮，老灯塔重新亮起。</p>"),
                ("z4", "潮汐表：本周大潮", "<p>本周将迎来大潮，请注意码头水位。</p>")]
    en_items = [("e1", "The long read: a year at the harbour mouth", picture + LONG + CODE),
                ("e2", "Ferry timetable changes for the winter", "<p>The winter timetable starts on Monday.</p>"),
                ("e3", "Gulls, terns and the people who count them", "<p>The annual count is in.</p>"),
                ("e4", "A very long headline that goes on and on about the breakwater repairs and the new crane",
                 "<p>Repairs continue through the spring.</p>")]
    pier = [(f"p{i}", f"Pier notice {i}: berth {i % 7 + 1} is closed for painting", f"<p>Notice {i}.</p>")
            for i in range(30)]
    light = [("l1", "灯塔周刊 · Lighthouse weekly, bilingual issue", "<p>灯塔 lighthouse 双语 bilingual.</p>")]
    # Pictures at a port where nothing listens fail at once, as they do without a network; two can be fetched.
    closed = free_port()
    ferry = [(f"f{i}", f"渡口 {i} · Ferry landing {i}",
              f'<p>Landing {i}.</p><img src="' + (f"{base}/quay.png" if i % 9 == 4 else f"https://127.0.0.1:{closed}/f{i}.jpg") + '">')
             for i in range(40)]
    return {"/quay.png": (gradient_png(640, 360), "image/png"),
            "/zh.xml": (rss("港口日报", zh_items), "application/rss+xml"),
            "/en.xml": (rss("Harbour Review", en_items), "application/rss+xml"),
            "/pier.xml": (rss("Pier notices", pier), "application/rss+xml"),
            "/light.xml": (rss("灯塔周刊", light), "application/rss+xml"),
            "/ferry.xml": (rss("渡口 Ferry landings", ferry), "application/rss+xml")}


def fill_library(driver, base):
    folder = driver.invoke("create_folder", {"name": "港区 Harbour"})["ok"]
    for path, folder_id in [("/zh.xml", None), ("/en.xml", None), ("/pier.xml", folder["id"]),
                            ("/light.xml", folder["id"]), ("/ferry.xml", None)]:
        add_feed(driver, base + path, folder_id)
    rows = driver.invoke("list_articles", {"scope": {}, "limit": 200, "offset": 0})["ok"]
    by_title = {r["title"]: r["id"] for r in rows}
    for title in ["渔船在台风前回港", "Ferry timetable changes for the winter"]:
        driver.invoke("set_starred", {"articleId": by_title[title], "starred": True})
    for title in ["灯塔修缮完工", "Gulls, terns and the people who count them", "Pier notice 3: berth 4 is closed for painting"]:
        driver.invoke("set_read", {"articleId": by_title[title], "read": True})
    # Highlights and a note, made the way a reader makes them.
    driver.run("localStorage.setItem('tidewell-lang', 'en')")
    reload_settled(driver)
    open_article(driver, "Harbour Review", "The long read")
    select_text(driver, ".article-body", "tide tables", 0, "Highlight")
    wait_for(driver, "return document.querySelectorAll('.article-body span.qm-mark').length == 1", "the highlight")
    select_text(driver, ".article-body", "lighthouse", 0, "Annotate")
    wait_for(driver, "return !!document.querySelector('[role=dialog] textarea')", "the note editor")
    driver.run("""
      const box = document.querySelector('[role=dialog] textarea');
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
      set.call(box, 'The pilots use the old lamp room.');
      box.dispatchEvent(new Event('input', { bubbles: true }));
      [...box.closest('[role=dialog]').querySelectorAll('button')].find((b) => b.textContent.trim() == 'Save').click();""")
    wait_for(driver, "return !!document.querySelector('.article-body sup.qm-note-mark')", "the note mark")


def reload_settled(driver):
    reload(driver, "return !!document.querySelector('aside, .list-pane')")
    # Let the first lists arrive and the fonts settle before anything is clicked.
    wait_for(driver, "return document.fonts.status == 'loaded'", "the fonts")


def press_escape(driver):
    driver.run("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))")


def click(driver, selector, text, what=None):
    assert wait_for(driver, CLICK_TEXT, what or text, selector, text)


def click_label(driver, label):
    wait_for(driver, "const b = document.querySelector(`[aria-label=\"${arguments[0]}\"]`); if (b) b.click(); return !!b",
             label, label)


def label(driver, en, zh):
    return zh if driver.run("return localStorage.getItem('tidewell-lang')") == "zh" else en


def open_article(driver, feed, title):
    open_feed(driver, feed)
    click(driver, ".list-pane [role=button]", title)
    wait_for(driver, "return !!document.querySelector('.article-body')?.textContent.trim()", "the body")
    wait_for(driver, "return [...document.querySelectorAll('.article-body img')].every((i) => i.complete && i.naturalWidth > 0)", "the pictures")
    # A loaded picture may still be decoding, and is then painted blank.
    driver.run_async("const done = arguments[0]; Promise.all([...document.querySelectorAll('.article-body img')]"
                     ".map((i) => i.decode().catch(() => {}))).then(() => requestAnimationFrame(() => done(true)))")


def settings(driver, page_en, page_zh):
    click_label(driver, label(driver, "Settings", "设置"))
    click(driver, "[role=dialog] button, aside button, nav button", label(driver, page_en, page_zh), "the page")
    time.sleep(0.3)  # the drawer slides in; a screenshot during the slide shows half a page


def context_menu(driver, selector, text):
    wait_for(driver, "return [...document.querySelectorAll(arguments[0])].some((e) => e.textContent.includes(arguments[1]))",
             text, selector, text)
    driver.run("""
      const [sel, text] = arguments;
      const row = [...document.querySelectorAll(sel)].find((e) => e.textContent.includes(text));
      const r = row.getBoundingClientRect();
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: r.left + 40, clientY: r.top + r.height / 2 }));""",
               selector, text)
    wait_for(driver, "return !!document.querySelector('[role=menu]')", "the menu")


def view_main(driver):
    open_article(driver, "Harbour Review", "The long read")


def view_main_zh_article(driver):
    open_article(driver, "港口日报", "港口的新码头")


def view_offline_list(driver):
    """The list without a network, scrolled so that rows come into view after the first ones."""
    open_feed(driver, "渡口 Ferry landings")
    wait_for(driver, "const rows = [...document.querySelectorAll('.list-pane [role=button]')]; "
             "return rows.length > 5 && rows.every((r) => r.textContent.includes('Ferry landing'))", "the feed's rows")
    driver.run("document.querySelector('.list-pane .overflow-y-auto').scrollTop = 1100")
    # Settled: every thumbnail in view has loaded, failed or gone.
    wait_for(driver, """
      const area = document.querySelector('.list-pane .overflow-y-auto').getBoundingClientRect();
      return [...document.querySelectorAll('.list-pane [role=button] img')].every((i) => {
        const r = i.getBoundingClientRect();
        return r.bottom < area.top || r.top > area.bottom || i.complete;
      });""", "the thumbnails to settle")
    time.sleep(0.5)


def only_rows(driver, what, check):
    """Waits until the list shows rows and every one passes `check` (a function of the row element), so that the
    rows of the list before are gone."""
    wait_for(driver, f"const rows = [...document.querySelectorAll('.list-pane [role=button]')]; "
             f"return rows.length > 1 && rows.every({check})", what)


def view_nothing_selected(driver):
    open_feed(driver, "港口日报")
    only_rows(driver, "the feed's rows", "(r) => r.textContent.includes('港口日报')")


def nav(driver, en, zh):
    click(driver, "nav[aria-label=Primary] button", label(driver, en, zh))


def view_empty_list(driver):
    nav(driver, "Today", "今日")
    time.sleep(0.3)


def view_starred(driver):
    nav(driver, "Starred", "星标")
    only_rows(driver, "the starred rows", "(r) => !!r.querySelector('[aria-pressed=true]')")


def view_add_feed(driver):
    click_label(driver, label(driver, "Add feed", "添加订阅"))
    wait_for(driver, "return !!document.querySelector('input[type=url]')", "the address field")


def view_import_opml(driver):
    click_label(driver, label(driver, "Import OPML", "导入 OPML"))
    time.sleep(0.3)


def view_search(driver):
    nav(driver, "All Articles", "全部文章")
    driver.run("""
      const box = document.querySelector('.list-pane input');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(box, '港口'); box.dispatchEvent(new Event('input', { bubbles: true }));""")
    only_rows(driver, "the search hits", "(r) => !!r.querySelector('mark')")


def view_highlights(driver):
    open_article(driver, "Harbour Review", "The long read")
    wait_for(driver, "return document.querySelectorAll('.article-body span.qm-mark').length >= 2", "the marks")
    driver.run("document.querySelector('.article-body span.qm-mark').scrollIntoView({ block: 'center' })")


def view_mark_popup(driver):
    view_highlights(driver)
    driver.run("document.querySelector('.article-body span.qm-mark').click()")
    wait_for(driver, "return !!document.querySelector('[role=dialog]')", "the mark popup")


def view_note_editor(driver):
    view_highlights(driver)
    select_text(driver, ".article-body", "harbour master", 0, label(driver, "Annotate", "批注"))
    wait_for(driver, "return !!document.querySelector('[role=dialog] textarea')", "the note editor")


def view_selection_tools(driver):
    view_highlights(driver)
    driver.run("""
      const body = document.querySelector('.article-body');
      const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const at = n.data.indexOf('pilots read');
        if (at < 0) continue;
        n.parentElement.scrollIntoView({ block: 'center' });
        const range = document.createRange(); range.setStart(n, at); range.setEnd(n, at + 11);
        document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
        getSelection().removeAllRanges(); getSelection().addRange(range);
        document.body.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
        break;
      }""")
    wait_for(driver, "return !!document.querySelector('[data-seltools] button')", "the selection tools")


def view_pen(driver):
    view_highlights(driver)
    click_label(driver, label(driver, "Highlight", "高亮"))
    time.sleep(0.3)


def view_typography(driver):
    view_main(driver)
    click_label(driver, label(driver, "Reading settings", "阅读设置"))
    time.sleep(0.3)


def view_image_viewer(driver):
    view_main(driver)
    driver.run("document.querySelector('.article-body img').click()")
    wait_for(driver, "return [...document.querySelectorAll('[role=dialog] img')].some((i) => i.complete)", "the viewer")


def view_code(driver):
    view_main(driver)
    driver.run("document.querySelector('.article-body pre').scrollIntoView({ block: 'center' })")
    time.sleep(0.3)


def view_feed_menu(driver):
    context_menu(driver, "nav[aria-label=Feeds] [role=button]", "Harbour Review")


def view_remove_confirm(driver):
    view_feed_menu(driver)
    click(driver, "[role=menu] [role=menuitem]", label(driver, "Remove feed", "删除订阅源"))
    wait_for(driver, "return !!document.querySelector('[role=alertdialog]')", "the confirmation")
    time.sleep(0.3)  # the dialog's opening transition


def view_folder_menu(driver):
    context_menu(driver, "nav[aria-label=Feeds] button", "港区")


def view_sort(driver):
    click_label(driver, label(driver, "Sort feeds", "订阅源排序"))
    time.sleep(0.3)


def view_list_filter(driver):
    open_feed(driver, "Harbour Review")
    only_rows(driver, "the feed's rows", "(r) => r.textContent.includes('Harbour Review')")
    click_label(driver, label(driver, "Filter list", "筛选列表"))
    time.sleep(0.3)


def view_sidebar_collapsed(driver):
    # Only the three-pane layout can collapse the sidebar; the others show it as it is.
    if not driver.run("return !!document.querySelector(`[aria-label=\"${arguments[0]}\"]`)",
                      label(driver, "Collapse sidebar", "收起侧栏")):
        return
    click_label(driver, label(driver, "Collapse sidebar", "收起侧栏"))
    wait_for(driver, "return !!document.querySelector(`[aria-label=\"${arguments[0]}\"]`)", "the collapsed sidebar",
             label(driver, "Expand sidebar", "展开侧栏"))


def view_batch(driver):
    click_label(driver, label(driver, "Batch select", "批量选择"))
    click(driver, "nav[aria-label=Feeds] [role=button]", "Harbour Review")
    wait_for(driver, "return !!document.querySelector('nav[aria-label=Feeds] input[type=checkbox]:checked')", "a ticked feed")


def page(en, zh):
    def view(driver):
        settings(driver, en, zh)
    view.__name__ = f"view_settings_{en.lower().replace(' ', '_')}"
    return view


def view_settings_colour_picker(driver):
    settings(driver, "Appearance", "外观")
    click_label(driver, label(driver, "Custom color", "自定义颜色"))
    time.sleep(0.3)  # the popover's opening transition


# The account, AI, book and backup panels are looked at with their own areas.
VIEWS = [view_main, view_main_zh_article, view_offline_list, view_nothing_selected, view_empty_list, view_starred, view_add_feed,
         view_import_opml, view_search, view_highlights, view_mark_popup, view_note_editor, view_selection_tools,
         view_pen, view_typography, view_image_viewer, view_code, view_feed_menu, view_remove_confirm, view_folder_menu, view_sort,
         view_list_filter, view_sidebar_collapsed, view_batch, page("General", "通用"), page("Appearance", "外观"),
         page("Rules", "规则"), page("Shortcuts", "快捷键"), page("Lab", "实验性内容"), page("About", "关于"),
         page("Thanks", "致谢"), view_settings_colour_picker]


def empty_library(driver):
    time.sleep(0.3)


def add_feed_empty(driver):
    view_add_feed(driver)


EMPTY_VIEWS = [empty_library, add_feed_empty]


def shoot(driver, out, name):
    with open(os.path.join(out, name + ".png"), "wb") as f:
        f.write(driver.screenshot())


def combos():
    for size, width, height, scale in SIZES:
        for theme in THEMES:
            for lang in LANGS:
                yield f"{size}-{theme}-{lang}", width, height, scale, theme, lang


def set_combo(driver, width, height, scale, theme, lang):
    driver.request("POST", f"/session/{driver.session}/window/rect", {"width": width, "height": height})
    appearance = {"accent": None, "uiFont": None, "bodyFont": None, "uiScale": scale, "themeFeather": None}
    driver.run("""
      const [theme, lang, appearance] = arguments;
      localStorage.setItem('tidewell-theme', theme);
      localStorage.setItem('tidewell-lang', lang);
      localStorage.setItem('tidewell-appearance', JSON.stringify(appearance));""", theme, lang, appearance)


def take(driver, out, views, wanted):
    failures = []
    for tag, width, height, scale, theme, lang in combos():
        set_combo(driver, width, height, scale, theme, lang)
        for view in views:
            name = view.__name__.removeprefix("view_")
            if wanted and name not in wanted:
                continue
            try:
                reload_settled(driver)
                view(driver)
                time.sleep(0.25)  # transitions of popovers and menus last 0.2 s
                shoot(driver, out, f"{name}-{tag}")
                found = driver.run(UNNAMED)
                for kind in ("unnamed", "unreachable"):
                    for control in found[kind]:
                        print(f"{kind} in {name}-{tag}: {control}", flush=True)
            except Exception as error:  # one view that cannot be reached must not hide the rest
                failures.append(f"{name}-{tag}: {error}")
                print(f"FAIL {name}-{tag}: {error}", flush=True)
    return failures


def sheets(out):
    if not shutil.which("montage"):
        return
    names = sorted({f.split("-")[0] for f in os.listdir(out) if f.endswith(".png") and ".sheet" not in f})
    for name in names:
        files = [os.path.join(out, f"{name}-{tag}.png") for tag, *_ in combos()]
        files = [f for f in files if os.path.exists(f)]
        subprocess.run(["montage", *files, "-tile", "4x", "-geometry", "660x420>+4+4", "-label", "%t",
                        os.path.join(out, f"{name}.sheet.png")], check=False)


def main():
    binary = os.path.abspath(sys.argv[1])
    out = os.path.abspath(sys.argv[2])
    wanted = set(sys.argv[3:])
    os.makedirs(out, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="quillmoor-screens-")
    env = dict(os.environ, QUILLMOOR_TEST_PROFILE=f"screens-{os.getpid()}", XDG_DATA_HOME=f"{scratch}/data",
               XDG_CACHE_HOME=f"{scratch}/cache", XDG_CONFIG_HOME=f"{scratch}/config")
    driver = Driver(binary, env)
    server = None
    try:
        driver.start()
        failures = take(driver, out, EMPTY_VIEWS, {n.removeprefix("view_") for n in wanted})
        files = {}
        server, base = serve_files(files)
        files.update(library_files(base))
        fill_library(driver, base)
        failures += take(driver, out, VIEWS, wanted)
        sheets(out)
    finally:
        if server:
            server.shutdown()
        driver.close()
        subprocess.run(["rm", "-rf", scratch])
    print(f"screenshots in {out}; {len(failures)} views could not be reached")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
