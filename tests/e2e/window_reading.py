"""Window tests of the reading interface: feed order by drag, named, reachable controls in the main views, the
article list's thumbnails without a network, the image viewer and article videos at a larger interface size."""
import time

from run import (CLICK_TEXT, element, free_port, keep_screenshot, open_feed, reload, png, rss, select_text, serve_files,
                 subscribe, type_into, wait_feed, wait_for)

FEED_ROWS = "return [...document.querySelectorAll('nav[aria-label=Feeds] [role=button]')].map((e) => e.textContent.trim())"

# Every visible control, with the accessible name a screen reader would announce; those with none are listed.
# Names come from aria-label, aria-labelledby, a label element, the text or a picture's alt, then the title.
UNNAMED = """
const controls = 'button, a[href], input:not([type=hidden]), select, textarea, [role=button], [role=menuitem], ' +
  '[role=menuitemcheckbox], [role=switch], [role=checkbox], [role=slider], [role=tab], [role=option], [role=combobox]';
const shown = (e) => {
  const r = e.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden' && !e.closest('[aria-hidden=true], [inert]');
};
const name = (e) => {
  const label = e.getAttribute('aria-label');
  if (label && label.trim()) return label;
  const by = e.getAttribute('aria-labelledby');
  if (by && by.split(/\\s+/).some((id) => document.getElementById(id)?.textContent.trim())) return by;
  if (e.matches('input, select, textarea')) {
    const forLabel = e.id && document.querySelector(`label[for="${CSS.escape(e.id)}"]`);
    if (forLabel && forLabel.textContent.trim()) return forLabel.textContent;
    const wrap = e.closest('label');
    if (wrap && wrap.textContent.trim()) return wrap.textContent;
    if (e.placeholder && e.placeholder.trim()) return e.placeholder;
  } else {
    if (e.textContent.trim()) return e.textContent;
    if ([...e.querySelectorAll('img[alt]')].some((i) => i.alt.trim())) return 'img';
  }
  return (e.getAttribute('title') || '').trim();
};
const describe = (e) => e.outerHTML.replace(/>[\\s\\S]*$/, '>').slice(0, 200);
const all = [...document.querySelectorAll(controls)].filter(shown);
// A control drawn from a div or span must take focus itself, or the keyboard can never reach it.
const unreachable = all.filter((e) => !e.matches('button, a[href], input, select, textarea') && e.tabIndex < 0 &&
  !e.closest('[role=menu], [role=listbox], [role=radiogroup], [role=tablist]'));
return { unnamed: all.filter((e) => !name(e)).map(describe), unreachable: unreachable.map(describe) };
"""


def add_feed(driver, url, folder_id=None):
    """Subscribes without the dialog and waits for the first fetch; answers the feed."""
    reply = driver.invoke("add_feed", {"url": url, "folderId": folder_id, "parseMode": "summary"})
    assert "ok" in reply, reply
    driver.invoke("refresh_feed_cmd", {"feedId": reply["ok"]["id"]})
    return wait_feed(driver, url)


FOCUSED = """
const e = document.activeElement;
if (!e || e === document.body || e.dataset.qmTabbed) return null;
e.dataset.qmTabbed = '1';
const r = e.getBoundingClientRect();
const seen = r.width > 0 && r.height > 0 && r.right > 0 && r.bottom > 0 && r.left < innerWidth && r.top < innerHeight;
return [(e.getAttribute('aria-label') || e.textContent || e.placeholder || e.tagName).trim().slice(0, 40), seen];
"""


def keys(driver, *values):
    actions = [a for v in values for a in ({"type": "keyDown", "value": v}, {"type": "keyUp", "value": v})]
    driver.request("POST", f"/session/{driver.session}/actions", {"actions": [{"type": "key", "id": "kb", "actions": actions}]})


def tab_through(driver, most):
    """Presses Tab until the focus leaves the page or comes round again and answers the names of the controls it
    landed on, each of which must be on screen."""
    names = []
    for _ in range(most):
        keys(driver, "\ue004")
        focused = driver.run(FOCUSED)
        if focused is None and names:
            return names
        assert focused and focused[1], ("Tab landed off screen", names[-3:], focused)
        names.append(focused[0])
    raise AssertionError(f"Tab never left the page: {names[-5:]}")


def folder(driver, name):
    """The id of the folder of that name, made when missing (window tests share one profile)."""
    reply = driver.invoke("create_folder", {"name": name})
    if "ok" in reply:
        return reply["ok"]["id"]
    return next(f["id"] for f in driver.invoke("list_folders")["ok"] if f["name"] == name)


def expand(driver, name):
    """Opens the folder in the sidebar once it is shown."""
    wait_for(driver, """
      const toggle = document.querySelector(`nav[aria-label=Feeds] button[aria-expanded][aria-label="${arguments[0]}"]`);
      if (toggle && toggle.getAttribute('aria-expanded') == 'false') toggle.click();
      return toggle && toggle.getAttribute('aria-expanded') == 'true';""", f"the folder {name}", name)


def audit(driver, view):
    found = driver.run(UNNAMED)
    assert found == {"unnamed": [], "unreachable": []}, (view, found)


def feeds_in_sidebar(driver, titles):
    return wait_for(driver, FEED_ROWS.replace("return ", "const r = ") +
                    "; return arguments[0].every((t) => r.some((row) => row.includes(t))) && r", "the feeds in the sidebar", titles)


def drag_feed(driver, title, rows):
    """Drags the feed's row down by `rows` rows with the real pointer, in small steps."""
    row = driver.run("""
      const row = [...document.querySelectorAll('nav[aria-label=Feeds] [role=button]')].find((e) => e.textContent.includes(arguments[0]));
      row.id = 'qm-drag-row';
      return row.parentElement.offsetHeight;""", title)
    target = {"element-6066-11e4-a52e-4f735466cecf": element(driver, "#qm-drag-row")}
    steps = [{"type": "pointerMove", "duration": 0, "origin": target, "x": 0, "y": 0},
             {"type": "pointerDown", "button": 0}]
    # Relative moves: the row itself follows the pointer, so a move relative to it would overshoot.
    for i in range(1, 9):
        steps.append({"type": "pointerMove", "duration": 20, "origin": "pointer", "x": 0,
                      "y": round(row * rows * i / 8) - round(row * rows * (i - 1) / 8)})
    steps.append({"type": "pointerUp", "button": 0})
    driver.request("POST", f"/session/{driver.session}/actions",
                   {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": steps}]})
    driver.request("DELETE", f"/session/{driver.session}/actions")


def choose_sort(driver, text):
    driver.run("document.querySelector('button[aria-label=\"Sort feeds\"]').click()")
    assert wait_for(driver, CLICK_TEXT, text, ".popover button", text)
    driver.run("document.querySelector('button[aria-label=\"Sort feeds\"]').click()")
    wait_for(driver, "return !document.querySelector('.popover')", "the sort menu to close")


def test_reorder_feeds_by_drag_kept_after_restart(driver):
    names = ["Alder quay", "Birch pier", "Cedar dock", "Dune light"]
    files = {f"/o{i}.xml": (rss(t, [(f"o{i}", f"{t} news", "<p>x</p>")]), "application/rss+xml") for i, t in enumerate(names)}
    server, base = serve_files(files)
    try:
        # A folder of their own keeps the feeds of other tests out of the dragged group.
        group = folder(driver, "Drag harbour")
        for path in files:
            add_feed(driver, base + path, group)
    finally:
        server.shutdown()
    driver.run("localStorage.setItem('tidewell-lang', 'en')")
    driver.stop()
    driver.start()

    def restart():
        driver.stop()
        driver.start()
        expand(driver, "Drag harbour")
        feeds_in_sidebar(driver, names)

    expand(driver, "Drag harbour")
    feeds_in_sidebar(driver, names)
    choose_sort(driver, "Custom")

    def shown():
        return [next(n for n in names if n in t) for t in driver.run(FEED_ROWS) if any(n in t for n in names)]

    def settles_on(expected):
        for _ in range(100):
            if shown() == expected:
                return True
            time.sleep(0.05)
        return False

    # Ascending: the first feed goes down two places.
    order = shown()
    drag_feed(driver, order[0], 2)
    expected = [order[1], order[2], order[0], order[3]]
    assert settles_on(expected), (shown(), expected)
    restart()
    assert shown() == expected, ("after a restart", shown(), expected)
    # Descending shows the stored order turned round; a drag there moves the dropped feed alone.
    choose_sort(driver, "Descending")
    assert settles_on(expected[::-1]), (shown(), expected[::-1])
    down = shown()
    drag_feed(driver, down[0], 1)
    expected = [down[1], down[0], down[2], down[3]]
    assert settles_on(expected), ("descending", shown(), expected)
    restart()
    assert shown() == expected, ("descending after a restart", shown(), expected)


def test_main_views_name_every_control_and_tab_reaches_them(driver):
    body = ('<p>The harbour master posts the tide tables at the quay.</p><p><img src="BASE/q.png" alt="" width="40" '
            'height="30"></p><pre><code class="language-python">x = 1</code></pre>')
    files = {}
    server, base = serve_files(files)
    files["/q.png"] = (png(40, 30), "image/png")
    files["/n.xml"] = (rss("Named quay", [("n1", "Quay names", body.replace("BASE", base)),
                                          ("n2", "Second quay", "<p>y</p>")]), "application/rss+xml")
    try:
        add_feed(driver, base + "/n.xml", folder(driver, "Named harbour"))
        driver.run("localStorage.setItem('tidewell-lang', 'en')")
        driver.stop()
        driver.start()
        wait_for(driver, "return !!document.querySelector('nav[aria-label=Feeds] [role=button]')", "the sidebar")
        audit(driver, "the empty reader")
        expand(driver, "Named harbour")
        open_feed(driver, "Named quay")
        assert wait_for(driver, CLICK_TEXT, "the article", ".list-pane [role=button]", "Quay names")
        wait_for(driver, "const i = document.querySelector('.article-body img'); return i && i.complete", "the body")
        audit(driver, "the reader")
        # The toolbar follows the pane that replaced the empty state: wide enough, the AI actions come out of
        # their fold; narrow again, they go back, and nothing hangs off the pane's edge.
        toggle = "return !!document.querySelector('.reading-pane button[aria-label=\"AI actions\"]')"
        wait_for(driver, toggle, "the folded AI actions")
        driver.request("POST", f"/session/{driver.session}/window/rect", {"width": 1600, "height": 900})
        wait_for(driver, toggle.replace("!!", "!"), "the AI actions in the toolbar")
        driver.request("POST", f"/session/{driver.session}/window/rect", {"width": 1320, "height": 840})
        wait_for(driver, toggle, "the folded AI actions again")
        overflow = driver.run("""
          const pane = document.querySelector('.reading-pane').getBoundingClientRect();
          return [...document.querySelectorAll('.reading-pane button')].filter((b) => {
            const r = b.getBoundingClientRect();
            return r.width > 0 && r.top < pane.top + 60 && r.right > pane.right + 1;
          }).map((b) => b.getAttribute('aria-label') || b.textContent);""")
        assert overflow == [], overflow
        # From the title bar, Tab reaches the sidebar, the list and the reader's own controls, and nothing hidden.
        driver.run("document.activeElement?.blur()")
        reached = tab_through(driver, 200)
        for name in ["Add feed", "Named quay", "Full-text search", "Second quay", "Reading settings"]:
            assert any(name in r for r in reached), (name, reached)
        # The notes button waits for the article's first mark, then offers its export formats.
        no_notes = "button[aria-label=\"This article has no saved highlights or notes\"]"
        assert driver.run(f"return document.querySelector('{no_notes}').disabled"), "notes button without marks"
        select_text(driver, ".article-body", "tide tables", 0, "Highlight")
        wait_for(driver, "return !!document.querySelector('.article-body span.qm-mark')", "the highlight")
        notes = "button[aria-label=\"Export notes for this article\"]"
        wait_for(driver, f"const b = document.querySelector('{notes}'); return b && !b.disabled", "the notes button")
        driver.run(f"document.querySelector('{notes}').click()")
        wait_for(driver, "return !!document.querySelector('[role=menu]')", "the notes menu")
        items = driver.run("return [...document.querySelectorAll('[role=menu] [role=menuitem]')].map((e) => e.textContent.trim())")
        assert items == ["Markdown", "HTML"], items
        audit(driver, "the notes menu")
        keys(driver, "\ue00c")
        wait_for(driver, "return !document.querySelector('[role=menu]')", "the notes menu to close")
        driver.run("document.querySelector('.article-body span.qm-mark').click()")
        wait_for(driver, "return !!document.querySelector('[role=dialog]')", "the mark popup")
        audit(driver, "the mark popup")
        driver.run("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))")
        driver.run("document.querySelector('.article-body img').click()")
        wait_for(driver, "return !!document.querySelector('[role=dialog] img')", "the image viewer")
        audit(driver, "the image viewer")
        driver.run("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))")
        wait_for(driver, "return !document.querySelector('[role=dialog] img')", "the viewer to close")
        driver.run("document.querySelector('button[aria-label=\"Reading settings\"]').click()")
        wait_for(driver, "return !!document.querySelector('[role=dialog]')", "the typography dialog")
        audit(driver, "the typography dialog")
        driver.run("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))")
        for menu in ["Named quay", "Named harbour"]:
            driver.run("""
              const row = [...document.querySelectorAll('nav[aria-label=Feeds] [role=button], nav[aria-label=Feeds] button')]
                .find((e) => e.textContent.includes(arguments[0]));
              row.focus();
              row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 100, clientY: 300 }));""", menu)
            wait_for(driver, "return !!document.querySelector('[role=menu]')", "the menu")
            audit(driver, f"the menu of {menu}")
            # The keyboard reaches the items, and Escape gives the focus back to the row.
            keys(driver, "\ue015", "\ue015", "\ue015", "\ue013")
            assert driver.run("return document.activeElement === document.querySelectorAll('[role=menu] [role=menuitem]')[1]"), menu
            keys(driver, "\ue00c")
            wait_for(driver, "return !document.querySelector('[role=menu]')", "the menu to close")
            assert driver.run("return document.activeElement.textContent.includes(arguments[0])", menu), menu
        for opener in ["Add feed", "Import OPML", "Sort feeds"]:
            driver.run(f"document.querySelector('button[aria-label=\"{opener}\"]').click()")
            time.sleep(0.3)  # the popover's opening transition
            audit(driver, opener)
            driver.run(f"document.querySelector('button[aria-label=\"{opener}\"]').click()")
        driver.run("document.querySelector('button[aria-label=\"Filter list\"]').click()")
        wait_for(driver, "return !!document.querySelector('[role=dialog][aria-label=\"Filter list\"]')", "the list filter")
        audit(driver, "the list filter")
        driver.run("document.querySelector('button[aria-label=\"Filter list\"]').click()")
        driver.run("document.querySelector('button[aria-label=Settings]').click()")
        for name in ["General", "Appearance", "Rules", "Shortcuts", "About", "Thanks"]:
            assert wait_for(driver, CLICK_TEXT, name, "nav button", name)
            time.sleep(0.3)  # the page's transition
            audit(driver, f"the settings page {name}")
    finally:
        server.shutdown()


# The thumbnails of the rows the list shows within its scroll area: "hidden", "shown", "broken" or "loading".
THUMBS = """
const area = document.querySelector('.list-pane .overflow-y-auto').getBoundingClientRect();
return [...document.querySelectorAll('.list-pane [role=button]')].filter((row) => {
  const r = row.getBoundingClientRect();
  return r.bottom > area.top && r.top < area.bottom;
}).map((row) => {
  const img = row.querySelector('img');
  return [row.textContent.match(/Berth \\d+/)[0], !img ? 'hidden' : !img.complete ? 'loading' : img.naturalWidth > 0 ? 'shown' : 'broken'];
});"""


def test_thumbnails_that_cannot_load_hide(driver):
    """Offline, a row's thumbnail tries the thumbnail scheme, then the picture's own address, and then hides; it
    never stays a broken picture, also in rows that scrolling brings into view. A picture that can be fetched
    still shows."""
    closed = free_port()  # nothing listens there: every fetch fails at once, as with no network
    files = {}
    server, base = serve_files(files)
    items = [(f"t{i}", f"Berth {i} at low tide", f'<p>Berth {i}.</p><p><img src="https://127.0.0.1:{closed}/berth{i}.jpg"></p>')
             for i in range(60)]
    items[30] = ("t30", "Berth 30 at low tide", f'<p>Berth 30.</p><p><img src="{base}/berth30.png"></p>')
    files["/berth30.png"] = (png(120, 90), "image/png")
    files["/offline.xml"] = (rss("Offline berths", items), "application/rss+xml")
    try:
        add_feed(driver, base + "/offline.xml")
        driver.run("localStorage.setItem('tidewell-lang', 'en')")
        open_feed(driver, "Offline berths")
        wait_for(driver, "const rows = [...document.querySelectorAll('.list-pane [role=button]')]; "
                 "return rows.length > 5 && rows.every((r) => r.textContent.includes('Berth'))", "the feed's rows")
        seen = set()
        for _ in range(40):
            for _ in range(300):
                thumbs = driver.run(THUMBS)
                if thumbs and all(state == ("shown" if name == "Berth 30" else "hidden") for name, state in thumbs):
                    break
                time.sleep(0.05)
            assert all(state == ("shown" if name == "Berth 30" else "hidden") for name, state in thumbs), thumbs
            seen.update(name for name, _ in thumbs)
            if driver.run("const s = document.querySelector('.list-pane .overflow-y-auto'); "
                          "if (s.scrollTop + s.clientHeight >= s.scrollHeight - 1) return true; s.scrollTop += 400;"):
                break
        assert len(seen) == 60, sorted(seen)
    finally:
        server.shutdown()


# How the viewer's layer enters: its animation's duration and the opacity and transform it starts from.
VIEWER_ENTRANCE = """
const layer = document.querySelector('[role=dialog][aria-label="图片查看"]');
const style = getComputedStyle(layer);
const rules = (list) => [...list].flatMap((r) => [r, ...(r.cssRules && !(r instanceof CSSKeyframesRule) ? rules(r.cssRules) : [])]);
const frames = rules([...document.styleSheets].flatMap((s) => [...s.cssRules]))
  .find((r) => r instanceof CSSKeyframesRule && r.name === style.animationName);
const from = frames && [...frames.cssRules].find((k) => k.keyText === '0%' || k.keyText === 'from');
return [style.animationDuration, from?.style.opacity ?? null, from?.style.transform ?? null];"""
VIEWER_IMAGE = """
const img = [...document.querySelectorAll('[role=dialog] img')].find((i) => i.complete && i.naturalWidth > 0);
if (!img) return null;
const r = img.getBoundingClientRect();
return [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight];"""


def test_image_viewer_at_a_larger_interface_size(driver):
    """The viewer grows in over 180 ms. At the interface size 1.25 a picture larger than the window stays within
    92 % of it, and a drag moves it as far as the pointer went."""
    rect = f"/session/{driver.session}/window/rect"
    before = driver.request("GET", rect)
    files = {}
    server, base = serve_files(files)
    files["/chart.png"] = (png(2400, 1600), "image/png")
    files["/chart.xml"] = (rss("Chart room", [("c1", "The big chart", f'<p>The chart.</p><p><img src="{base}/chart.png"></p>')]),
                           "application/rss+xml")
    try:
        add_feed(driver, base + "/chart.xml")
        driver.request("POST", rect, {"width": 1320, "height": 840})
        driver.run("localStorage.setItem('tidewell-lang', 'en');"
                   "localStorage.setItem('tidewell-appearance', JSON.stringify({ uiScale: 1.25 }))")
        reload(driver)
        open_feed(driver, "Chart room")
        assert wait_for(driver, CLICK_TEXT, "the article", ".list-pane [role=button]", "The big chart")
        wait_for(driver, "const i = document.querySelector('.article-body img'); return i && i.complete && i.naturalWidth > 0", "the picture")
        driver.run("document.querySelector('.article-body img').click()")
        wait_for(driver, VIEWER_IMAGE, "the viewer")
        duration, opacity, transform = driver.run(VIEWER_ENTRANCE)
        assert duration == "0.18s" and opacity == "0", (duration, opacity)
        assert transform.startswith("scale(") and 0 < float(transform[6:-1]) < 1, transform
        # The picture is measured where it rests, once the layer has grown in.
        driver.run_async("const done = arguments[0]; const layer = document.querySelector('[role=dialog][aria-label=\"图片查看\"]');"
                         "Promise.all(layer.getAnimations().map((a) => a.finished)).then(() => done(true), () => done(true));")
        left, top, right, bottom, width, height = driver.run(VIEWER_IMAGE)
        assert left >= 0 and top >= 0 and right <= width and bottom <= height, (left, top, right, bottom, width, height)
        assert right - left <= 0.92 * width + 1 and bottom - top <= 0.92 * height + 1, (right - left, bottom - top)
        driver.run("[...document.querySelectorAll('[role=dialog] img')].pop().id = 'qm-viewer-img'")
        target = {"element-6066-11e4-a52e-4f735466cecf": element(driver, "#qm-viewer-img")}
        steps = [{"type": "pointerMove", "duration": 0, "origin": target, "x": 0, "y": 0}, {"type": "pointerDown", "button": 0}]
        steps += [{"type": "pointerMove", "duration": 20, "origin": "pointer", "x": 20, "y": 12} for _ in range(5)]
        steps.append({"type": "pointerUp", "button": 0})
        driver.request("POST", f"/session/{driver.session}/actions",
                       {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": steps}]})
        driver.request("DELETE", f"/session/{driver.session}/actions")
        moved = driver.run(VIEWER_IMAGE)
        assert abs(moved[0] - left - 100) <= 1.5 and abs(moved[1] - top - 60) <= 1.5, (moved[:2], (left, top))
    finally:
        server.shutdown()
        driver.run("localStorage.removeItem('tidewell-appearance')")
        driver.request("POST", rect, {"width": before["width"], "height": before["height"]})


TESTS = [test_reorder_feeds_by_drag_kept_after_restart, test_main_views_name_every_control_and_tab_reaches_them,
         test_thumbnails_that_cannot_load_hide, test_image_viewer_at_a_larger_interface_size]


ZEN = "return document.querySelector('.app-island').classList.contains('zen-mode')"
VIEWER = "return !!document.querySelector('[role=dialog] img')"
ESCAPE = "\ue00c"


def click(driver, css):
    element(driver, css)
    driver.run("document.querySelector(arguments[0]).click()", css)


def test_escape_closes_the_top_layer_alone(driver):
    """In focus mode, Escape over the image viewer, the reading settings or the interpretation window closes that
    alone, and the next Escape leaves focus mode; in the two-pane layout it closes the viewer before the article.
    Escape closes the list's filter popover too."""
    rect = f"/session/{driver.session}/window/rect"
    before = driver.request("GET", rect)
    files = {}
    server, base = serve_files(files)
    files["/lamp.png"] = (png(40, 30), "image/png")
    files["/lamps.xml"] = (rss("Lamp quay", [("e1", "Lamps on the quay", f'<p>The lamps.</p><p><img src="{base}/lamp.png" width="40" height="30"></p>')]),
                           "application/rss+xml")
    try:
        add_feed(driver, base + "/lamps.xml")
        driver.request("POST", rect, {"width": 1320, "height": 840})
        driver.run("localStorage.setItem('tidewell-lang', 'en')")
        reload(driver)
        open_feed(driver, "Lamp quay")
        assert wait_for(driver, CLICK_TEXT, "the article", ".list-pane [role=button]", "Lamps on the quay")
        wait_for(driver, "const i = document.querySelector('.article-body img'); return i && i.complete", "the picture")
        click(driver, ".reading-pane button[aria-label='Focus mode']")
        wait_for(driver, ZEN, "focus mode")

        def closes_alone(what, shown):
            wait_for(driver, shown, what)
            keys(driver, ESCAPE)
            wait_for(driver, shown.replace("return ", "return !(") + ")", f"{what} to close")
            assert driver.run(ZEN), f"Escape over {what} also left focus mode"

        click(driver, ".article-body img")
        closes_alone("the image viewer", VIEWER)
        click(driver, ".reading-pane button[aria-label='Reading settings']")
        closes_alone("the reading settings", "return !!document.querySelector('[role=dialog][aria-label=\"Reading settings\"]')")
        if driver.run("return !!document.querySelector('.reading-pane button[aria-label=\"AI actions\"]')"):
            click(driver, ".reading-pane button[aria-label='AI actions']")
        click(driver, ".reading-pane button[aria-label=Interpret]")
        shown = "return !!document.querySelector('[data-interpret][data-state=open]')"
        wait_for(driver, shown, "the interpretation window")
        # Its automatic height follows its short content instead of standing at its largest.
        height = driver.run("const w = document.querySelector('[data-interpret]'); "
                            "return [w.offsetHeight, parseFloat(getComputedStyle(w).maxHeight)]")
        assert height[0] < height[1] - 100, height
        closes_alone("the interpretation window", shown)
        keys(driver, ESCAPE)
        wait_for(driver, ZEN.replace("return ", "return !"), "focus mode to end")
        click(driver, "button[aria-label='Filter list']")
        wait_for(driver, "return !!document.querySelector('[role=dialog][aria-label=\"Filter list\"]')", "the list filter")
        keys(driver, ESCAPE)
        wait_for(driver, "return !document.querySelector('[role=dialog][aria-label=\"Filter list\"]')", "the list filter to close")
        assert driver.run("return !!document.querySelector('.article-body')"), "Escape over the filter closed the article"

        # Two panes: 800 × 544 interface pixels.
        driver.run("localStorage.setItem('tidewell-appearance', JSON.stringify({ uiScale: 1.25 }))")
        driver.request("POST", rect, {"width": 1000, "height": 680})
        reload(driver)
        open_feed(driver, "Lamp quay")
        assert wait_for(driver, CLICK_TEXT, "the article", ".list-pane [role=button]", "Lamps on the quay")
        wait_for(driver, "const i = document.querySelector('.article-body img'); return i && i.complete", "the picture")
        wait_for(driver, ZEN, "the reader over the list")
        click(driver, ".article-body img")
        closes_alone("the image viewer", VIEWER)
        keys(driver, ESCAPE)
        wait_for(driver, ZEN.replace("return ", "return !"), "the reader to close")
    finally:
        server.shutdown()
        driver.run("localStorage.removeItem('tidewell-appearance')")
        driver.request("POST", rect, {"width": before["width"], "height": before["height"]})


TESTS.append(test_escape_closes_the_top_layer_alone)


# Where the footnote sits in the reader's scroller, and whether anything but that scroller moved.
FOOTNOTE = """
const box = document.querySelector('.reading-pane .pane-scroller').getBoundingClientRect();
const note = document.querySelector('.article-body [data-qm-anchor=fn1]').getBoundingClientRect();
const list = document.querySelector('.list-pane').getBoundingClientRect();
const island = document.querySelector('.app-island');
return { seen: note.top >= box.top && note.bottom <= box.bottom, list: [list.left, list.top],
         moved: island.scrollLeft + island.scrollTop + document.scrollingElement.scrollTop };"""


def test_footnote_link_scrolls_to_its_note(driver):
    """A footnote link ("#fn1", resolved against the article's address) scrolls the article to its note, asks
    nothing even with confirmation of external links on, and moves nothing else."""
    files = {}
    server, base = serve_files(files)
    filler = "".join(f"<p>Tide line {i} of the long report on the harbour walls.</p>" for i in range(80))
    body = f'<p>The wall was raised<sup><a href="#fn1" id="r1">1</a></sup>.</p>{filler}<ol><li id="fn1">In the spring.</li></ol>'
    files["/notes.xml"] = (rss("Footnote quay", [("f1", "Walls with notes", body)]), "application/rss+xml")
    try:
        add_feed(driver, base + "/notes.xml")
        driver.run("localStorage.setItem('tidewell-lang', 'en');"
                   "localStorage.setItem('tidewell-reading', JSON.stringify({ confirmExternalLink: true }))")
        reload(driver)
        open_feed(driver, "Footnote quay")
        assert wait_for(driver, CLICK_TEXT, "the article", ".list-pane [role=button]", "Walls with notes")
        element(driver, ".article-body [data-qm-anchor=fn1]")
        start = driver.run(FOOTNOTE)
        assert not start["seen"] and start["moved"] == 0, start
        click(driver, ".article-body sup a")
        wait_for(driver, FOOTNOTE.replace("return {", "const r = {") + " return r.seen;", "the note in view")
        end = driver.run(FOOTNOTE)
        assert end["list"] == start["list"] and end["moved"] == 0, (start, end)
        assert not driver.run("return !!document.querySelector('[role=dialog]')"), "a footnote asked to open a page"
    finally:
        server.shutdown()
        driver.run("localStorage.removeItem('tidewell-reading')")


TESTS.append(test_footnote_link_scrolls_to_its_note)


READER_FIT = """
const pane = document.querySelector('.reading-pane');
const r = pane.getBoundingClientRect();
const scroller = pane.querySelector('.pane-scroller');
const cut = [...pane.querySelectorAll('.reader-toolbar button')].filter((b) => {
  const x = b.getBoundingClientRect();
  return x.width > 0 && (x.right > r.right + 1 || x.left < r.left - 1);
}).map((b) => b.getAttribute('aria-label'));
return { width: r.width / 1.25, sideways: scroller ? scroller.scrollWidth - scroller.clientWidth : -1, cut };"""


def test_reader_keeps_a_readable_width_at_the_large_interface_size(driver):
    """At 1000 × 760 with the interface size "Large" the open article gets a reader at least 340 interface pixels
    wide, with its whole toolbar and no sideways scrolling; at the smallest window (one pane) the toolbar keeps its
    focus-mode button."""
    rect = f"/session/{driver.session}/window/rect"
    before = driver.request("GET", rect)
    server, base = serve_files({"/wide.xml": (rss("Width quay", [("w1", "Reading at a large size", "<p>" + "Words of the harbour. " * 60 + "</p>")]),
                                              "application/rss+xml")})
    try:
        add_feed(driver, base + "/wide.xml")
        driver.run("localStorage.setItem('tidewell-lang', 'en');"
                   "localStorage.setItem('tidewell-appearance', JSON.stringify({ uiScale: 1.25 }))")
        driver.request("POST", rect, {"width": 1000, "height": 760})
        reload(driver)
        open_feed(driver, "Width quay")
        assert wait_for(driver, CLICK_TEXT, "the article", ".list-pane [role=button]", "Reading at a large size")
        element(driver, ".article-body p")
        fit = wait_for(driver, READER_FIT.replace("return {", "const f = {") + " return f.width >= 340 && f;", "a readable reader")
        assert fit["sideways"] == 0 and fit["cut"] == [], fit
        # One pane (768 × 512): the narrow toolbar still offers focus mode, and nothing in it is cut off.
        driver.request("POST", rect, {"width": 960, "height": 640})
        wait_for(driver, "return document.querySelector('.app-island').classList.contains('fullbleed') && "
                 "!document.querySelector('.app-island .col-resizer')", "the one-pane layout")
        wait_for(driver, "return !!document.querySelector('.reading-pane .reader-toolbar button[aria-label=\"Focus mode\"]')",
                 "the focus-mode button in the one-pane toolbar")
        fit = driver.run(READER_FIT)
        assert fit["sideways"] == 0 and fit["cut"] == [], fit
    finally:
        server.shutdown()
        driver.run("localStorage.removeItem('tidewell-appearance')")
        driver.request("POST", rect, {"width": before["width"], "height": before["height"]})


TESTS.append(test_reader_keeps_a_readable_width_at_the_large_interface_size)


def test_switching_the_open_articles_feed_to_full_text_shows_the_page(driver):
    """With an article of a summary feed open, choosing full-text parsing for that feed replaces the summary on
    screen with the page's text."""
    files = {}
    server, base = serve_files(files)
    words = "".join(f"<p>The full page tells of berth {i} and the long history of the outer harbour wall.</p>" for i in range(12))
    files["/page"] = (f"<html><head><title>P</title></head><body><nav><a href='/'>Home</a></nav><article>{words}</article></body></html>".encode(),
                      "text/html; charset=utf-8")
    files["/full.xml"] = (rss("Switch quay", [("page", "A page worth reading", "<p>Only a teaser.</p>")]).replace(
        b"http://127.0.0.1/page", (base + "/page").encode()), "application/rss+xml")
    try:
        add_feed(driver, base + "/full.xml")
        driver.run("localStorage.setItem('tidewell-lang', 'en')")
        reload(driver)
        open_feed(driver, "Switch quay")
        assert wait_for(driver, CLICK_TEXT, "the article", ".list-pane [role=button]", "A page worth reading")
        wait_for(driver, "return document.querySelector('.article-body')?.textContent.includes('Only a teaser')", "the teaser")
        driver.run("""
          const row = [...document.querySelectorAll('nav[aria-label=Feeds] [role=button]')].find((e) => e.textContent.includes('Switch quay'));
          row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 100, clientY: 300 }));""")
        assert wait_for(driver, CLICK_TEXT, "the parsing modes", "[role=menu] [role=menuitem]", "Parsing mode")
        assert wait_for(driver, CLICK_TEXT, "full-text parsing", "[role=menu] [role=menuitem]", "Full-text parsing")
        wait_for(driver, "return document.querySelector('.article-body')?.textContent.includes('history of the outer harbour wall')",
                 "the page's text in the open article")
    finally:
        server.shutdown()


TESTS.append(test_switching_the_open_articles_feed_to_full_text_shows_the_page)


def test_page_down_scrolls_the_article_opened_from_the_list(driver):
    """A row clicked in the list opens its article, and Page Down then scrolls the article, not the list; the
    panes do not move."""
    files = {}
    server, base = serve_files(files)
    long_body = "".join(f"<p>Paragraph {i} about the tides along the quay and the ships that wait for them.</p>" for i in range(90))
    items = [(f"p{i}", f"Tide page {i}", long_body) for i in range(30)]
    files["/pages.xml"] = (rss("Page quay", items), "application/rss+xml")
    try:
        add_feed(driver, base + "/pages.xml")
        driver.run("localStorage.setItem('tidewell-lang', 'en')")
        reload(driver)
        open_feed(driver, "Page quay")
        wait_for(driver, "return document.querySelectorAll('.list-pane [role=button]').length > 3", "the rows")
        driver.run("document.querySelectorAll('.list-pane [role=button]')[1].id = 'qm-page-row'")
        driver.request("POST", f"/session/{driver.session}/element/{element(driver, '#qm-page-row')}/click", {})
        wait_for(driver, "return document.querySelector('.article-body')?.textContent.includes('Paragraph 89')", "the article")
        list_top = driver.run("return document.querySelector('.list-pane .pane-scroller').scrollTop")
        keys(driver, "\ue00f")
        wait_for(driver, "return document.querySelector('.reading-pane .pane-scroller').scrollTop > 100", "the article to scroll")
        assert driver.run("return document.querySelector('.list-pane .pane-scroller').scrollTop") == list_top, "the list scrolled"
        assert driver.run("const i = document.querySelector('.app-island'); return i.scrollLeft + i.scrollTop") == 0
    finally:
        server.shutdown()


TESTS.append(test_page_down_scrolls_the_article_opened_from_the_list)


def test_an_article_video_fits_the_window_at_the_large_interface_size(driver):
    """At the interface size "Large" (1.25) a video of an article is at most 70 % of the window high, as at the
    normal size: its cap is a share of the window, not of the window scaled up."""
    rect = f"/session/{driver.session}/window/rect"
    before = driver.request("GET", rect)
    files = {}
    server, base = serve_files(files)
    files["/still.png"] = (png(1600, 2400, (30, 60, 90)), "image/png")
    files["/film.xml"] = (rss("Film quay", [("v1", "A tall film", f'<p>The film.</p><video controls src="{base}/film.mp4" '
                                           f'poster="{base}/still.png"></video><p>After the film.</p>')]),
                          "application/rss+xml")
    tall = """
      const v = document.querySelector('.qm-video-player video');
      if (!v) return false;
      v.style.height = '3000px';
      return [v.getBoundingClientRect().height, window.innerHeight];"""
    try:
        add_feed(driver, base + "/film.xml")
        driver.request("POST", rect, {"width": 1320, "height": 840})
        for scale in (1, 1.25):
            driver.run("localStorage.setItem('tidewell-lang', 'en');"
                       f"localStorage.setItem('tidewell-appearance', JSON.stringify({{ uiScale: {scale} }}))")
            reload(driver)
            open_feed(driver, "Film quay")
            assert wait_for(driver, CLICK_TEXT, "the article", ".list-pane [role=button]", "A tall film")
            height, window = wait_for(driver, tall, "the video player")
            assert height <= 0.7 * window + 1, (scale, height, window)
            keep_screenshot(driver, f"video-{scale}")
    finally:
        server.shutdown()
        driver.run("localStorage.removeItem('tidewell-appearance')")
        driver.request("POST", rect, {"width": before["width"], "height": before["height"]})


TESTS.append(test_an_article_video_fits_the_window_at_the_large_interface_size)


# Holds back the calls of the commands named in arguments[0] until `qmRelease(cmd)`, as a busy database would;
# records every call and which of them were answered, in `qmCalls` and `qmAnswered`.
HOLD_CALLS = """
const held = arguments[0];
window.qmCalls = [];
window.qmAnswered = new Set();
window.qmHeld = [];
document.addEventListener("quillmoor:reply", (event) => window.qmAnswered.add(JSON.parse(event.detail).id));
window.addEventListener("quillmoor:invoke", (event) => {
  const call = JSON.parse(event.detail);
  if (call.qmReleased) return;
  window.qmCalls.push(call);
  if (!held.includes(call.cmd)) return;
  event.stopImmediatePropagation();
  window.qmHeld.push(call);
}, true);
window.qmRelease = (cmd) => {
  for (const call of window.qmHeld.filter((c) => c.cmd === cmd))
    document.dispatchEvent(new CustomEvent("quillmoor:invoke", { detail: JSON.stringify({ ...call, qmReleased: true }) }));
  window.qmHeld = window.qmHeld.filter((c) => c.cmd !== cmd);
};
"""


def test_a_mark_saved_after_the_reader_moved_on_stays_with_its_own_article(driver):
    """A highlight whose save is answered only once another article is open shows on its own article alone: the
    new article never shows, nor lets one edit, the old one's marks."""
    items = [("q1", "Tide at noon", "<p>The tide rose over the quay at noon.</p>"),
             ("q2", "Tide at dusk", "<p>The tide fell from the quay at dusk.</p>")]
    server, base = serve_files({"/quay.xml": (rss("Quay log", items), "application/rss+xml")})
    try:
        subscribe(driver, base + "/quay.xml")
    finally:
        server.shutdown()
    open_feed(driver, "Quay log")
    assert wait_for(driver, CLICK_TEXT, "the first article", ".list-pane [role=button]", "Tide at noon")
    wait_for(driver, "return document.querySelector('.article-body')?.textContent.includes('at noon')", "its body")
    driver.run(HOLD_CALLS, ["add_mark"])
    select_text(driver, ".article-body", "tide", 0, "Highlight")
    wait_for(driver, "return window.qmHeld.length === 1", "the held save")
    assert wait_for(driver, CLICK_TEXT, "the second article", ".list-pane [role=button]", "Tide at dusk")
    wait_for(driver, "return document.querySelector('.article-body')?.textContent.includes('at dusk')", "its body")
    before = driver.run("return window.qmCalls.length")
    driver.run("window.qmRelease('add_mark')")
    # The save is answered, and the reload it asks for is answered too, while the second article is shown.
    wait_for(driver, """
      const later = window.qmCalls.slice(arguments[0]);
      return later.some((c) => c.cmd === 'list_marks' && window.qmAnswered.has(c.id));""", "the reload", before)
    driver.run("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))")
    assert driver.run("return document.querySelectorAll('.article-body .qm-mark').length") == 0, \
        driver.run("return document.querySelector('.article-body').innerHTML")
    keep_screenshot(driver, "mark-stays-with-its-article")
    assert wait_for(driver, CLICK_TEXT, "the first article", ".list-pane [role=button]", "Tide at noon")
    wait_for(driver, "return document.querySelectorAll('.article-body .qm-mark').length === 1", "its own highlight")


TESTS.append(test_a_mark_saved_after_the_reader_moved_on_stays_with_its_own_article)


def test_a_late_mark_reload_for_the_last_article_leaves_the_shown_articles_marks(driver):
    """A highlight saved on one article, answered once another is open: the reload it asks for its own article does
    not drop the marks that the open article asked for meanwhile, so those still show."""
    items = [("s1", "Swell at noon", "<p>The swell broke over the mole at noon.</p>"),
             ("s2", "Swell at dusk", "<p>The swell eased along the mole at dusk.</p>")]
    server, base = serve_files({"/swell.xml": (rss("Swell log", items), "application/rss+xml")})
    try:
        subscribe(driver, base + "/swell.xml")
    finally:
        server.shutdown()
    open_feed(driver, "Swell log")
    painted = "return document.querySelectorAll('.article-body .qm-mark').length"
    assert wait_for(driver, CLICK_TEXT, "the second article", ".list-pane [role=button]", "Swell at dusk")
    wait_for(driver, "return document.querySelector('.article-body')?.textContent.includes('at dusk')", "its body")
    select_text(driver, ".article-body", "mole", 0, "Highlight")
    wait_for(driver, f"{painted} === 1", "the second article's own highlight")
    assert wait_for(driver, CLICK_TEXT, "the first article", ".list-pane [role=button]", "Swell at noon")
    wait_for(driver, "return document.querySelector('.article-body')?.textContent.includes('at noon')", "its body")
    driver.run(HOLD_CALLS, ["add_mark", "list_marks"])
    select_text(driver, ".article-body", "swell", 0, "Highlight")
    wait_for(driver, "return window.qmHeld.some((c) => c.cmd === 'add_mark')", "the held save")
    assert wait_for(driver, CLICK_TEXT, "the second article", ".list-pane [role=button]", "Swell at dusk")
    wait_for(driver, "return window.qmHeld.filter((c) => c.cmd === 'list_marks').length === 1", "its held marks")
    # The save is answered while the second article's marks are still out; its reload of the first goes out after.
    driver.run("window.qmRelease('add_mark')")
    wait_for(driver, "return window.qmHeld.filter((c) => c.cmd === 'list_marks').length === 2", "the save's reload")
    driver.run("window.qmRelease('list_marks')")
    wait_for(driver, "return window.qmCalls.filter((c) => c.cmd === 'list_marks').every((c) => window.qmAnswered.has(c.id))",
             "both lists answered")
    driver.run("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))")
    assert driver.run(painted) == 1, driver.run("return document.querySelector('.article-body').innerHTML")
    keep_screenshot(driver, "late-reload-keeps-shown-marks")


TESTS.append(test_a_late_mark_reload_for_the_last_article_leaves_the_shown_articles_marks)


def test_a_note_saved_late_leaves_the_next_note_open_with_what_was_typed(driver):
    """A note whose save is answered only once the reader moved to another article and a note was begun there: the
    old save's end closes nothing, so the new note keeps what was typed in it."""
    items = [("b1", "Buoy at noon", "<p>The buoy rang off the point at noon.</p>"),
             ("b2", "Buoy at dusk", "<p>The buoy swung past the point at dusk.</p>")]
    server, base = serve_files({"/buoy.xml": (rss("Buoy log", items), "application/rss+xml")})
    try:
        subscribe(driver, base + "/buoy.xml")
    finally:
        server.shutdown()
    open_feed(driver, "Buoy log")
    note = ".float-win[role=dialog] textarea"
    assert wait_for(driver, CLICK_TEXT, "the first article", ".list-pane [role=button]", "Buoy at noon")
    wait_for(driver, "return document.querySelector('.article-body')?.textContent.includes('at noon')", "its body")
    select_text(driver, ".article-body", "buoy", 0, "Annotate")
    type_into(driver, note, "Rang twice")
    driver.run(HOLD_CALLS, ["add_mark"])
    assert wait_for(driver, CLICK_TEXT, "the note's save", ".float-win[role=dialog] button", "Save")
    wait_for(driver, "return window.qmHeld.length === 1", "the held save")
    assert wait_for(driver, CLICK_TEXT, "the second article", ".list-pane [role=button]", "Buoy at dusk")
    wait_for(driver, "return document.querySelector('.article-body')?.textContent.includes('at dusk')", "its body")
    select_text(driver, ".article-body", "point", 0, "Annotate")
    type_into(driver, note, "Swung wide")
    driver.run("window.qmRelease('add_mark')")
    wait_for(driver, "return window.qmCalls.filter((c) => c.cmd === 'add_mark').every((c) => window.qmAnswered.has(c.id))",
             "the first note's save")
    driver.run("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))")
    typed = driver.run(f"return document.querySelector('{note}')?.value ?? null")
    assert typed == "Swung wide", f"the note on screen holds {typed!r}"
    keep_screenshot(driver, "late-note-save-keeps-next-note")
    assert wait_for(driver, CLICK_TEXT, "the second note's save", ".float-win[role=dialog] button", "Save")
    wait_for(driver, "return window.qmHeld.length === 1", "the second save held")
    driver.run("window.qmRelease('add_mark')")
    wait_for(driver, f"return !document.querySelector('{note}')", "the second note saved")
    assert wait_for(driver, CLICK_TEXT, "the first article", ".list-pane [role=button]", "Buoy at noon")
    wait_for(driver, "return document.querySelectorAll('.article-body .qm-mark').length === 1", "its own note")


TESTS.append(test_a_note_saved_late_leaves_the_next_note_open_with_what_was_typed)
