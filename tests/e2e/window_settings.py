"""Window tests of the settings drawer: how it opens and closes, its pages' frame, and the appearance page's
controls, with real pointer presses at points of the window; and what the page itself sends with its requests."""
from run import CLICK_TEXT, keep_screenshot, png, serve_files, type_into, wait_for
from window_backup import ANSWER_DIALOGS

OPEN = "const n = document.querySelector('nav[aria-label=Settings]'); return !!n && n.closest('[aria-hidden]').getAttribute('aria-hidden') === 'false';"
CLOSED = "const n = document.querySelector('nav[aria-label=Settings]'); return !n || n.closest('[aria-hidden]').getAttribute('aria-hidden') === 'true';"
# An element once its slide has ended: where it was a moment ago, and (arguments[1]) on screen or off it.
STILL = """
const r = document.querySelector(arguments[0]).getBoundingClientRect();
const still = window.qmLastLeft === r.left;
window.qmLastLeft = r.left;
return still && (arguments[1] ? r.left >= 0 && r.width > 0 : r.right <= 0);
"""
ENTRY = "[...document.querySelectorAll('nav[aria-label=Settings] li button')].find((b) => b.textContent.trim() === arguments[0])"
# The centre of an element, in viewport pixels.
CENTRE = """
const r = document.querySelector(arguments[0]).getBoundingClientRect();
return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
"""


def press(driver, x, y):
    """A real primary-button press and release of the mouse at (x, y)."""
    driver.request("POST", f"/session/{driver.session}/actions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "x": x, "y": y, "origin": "viewport", "duration": 0},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
    driver.request("DELETE", f"/session/{driver.session}/actions")


def pointer(driver, *steps):
    """Pointer actions that stay in force between calls: ("move", x, y), ("down",) or ("up",)."""
    actions = []
    for step in steps:
        if step[0] == "move":
            actions.append({"type": "pointerMove", "x": step[1], "y": step[2], "origin": "viewport", "duration": 0})
        else:
            actions.append({"type": f"pointer{step[0].capitalize()}", "button": 0})
    driver.request("POST", f"/session/{driver.session}/actions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": actions}]})


def key(driver, value):
    driver.request("POST", f"/session/{driver.session}/actions", {"actions": [{"type": "key", "id": "kb", "actions": [
        {"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]}]})


def open_drawer(driver):
    wait_for(driver, "const b = document.querySelector('button[aria-label=Settings]'); if (b) b.click(); return !!b",
             "the settings button")
    wait_for(driver, OPEN, "the drawer to open")
    wait_for(driver, STILL, "the drawer to come to rest", "nav[aria-label=Settings]", True)


def test_settings_drawer_closes_on_a_press_outside_it(driver):
    driver.run("localStorage.setItem('tidewell-lang', 'en')")
    open_drawer(driver)
    # A press on an opened page lies inside the drawer and keeps it open.
    driver.run(f"{ENTRY}.click()", "Appearance")
    wait_for(driver, f"return {ENTRY}.getAttribute('aria-expanded') === 'true'", "the opened entry", "Appearance")
    wait_for(driver, STILL, "the page to come to rest", ".settings-subpage", True)
    x, y = driver.run(CENTRE, ".settings-subpage h2")
    press(driver, x, y)
    assert driver.run(OPEN), "a press on the page closed the drawer"
    # The panes behind take no pointer events; a press over them still closes the drawer, page and all.
    x, y = driver.run(CENTRE, ".reading-pane")
    assert driver.run("return !document.querySelector('.settings-overlay').contains("
                      "document.elementFromPoint(arguments[0], arguments[1]))", x, y), "the point is inside the drawer"
    press(driver, x, y)
    wait_for(driver, CLOSED, "the drawer to close on the outside press")
    assert driver.run(f"return {ENTRY}.getAttribute('aria-expanded')", "Appearance") == "false"
    # The settings button toggles the drawer: its own press does not close it first and reopen it.
    open_drawer(driver)
    x, y = driver.run(CENTRE, "button[aria-label=Settings]")
    press(driver, x, y)
    wait_for(driver, CLOSED, "the settings button to close the drawer")
    wait_for(driver, STILL, "the drawer to rest out of view", "nav[aria-label=Settings]", False)
    assert driver.run(CLOSED), "the drawer opened again"
    # Escape closes the opened page first, then the drawer.
    open_drawer(driver)
    driver.run(f"{ENTRY}.click()", "About")
    wait_for(driver, f"return {ENTRY}.getAttribute('aria-expanded') === 'true'", "the about page", "About")
    key(driver, "\ue00c")
    wait_for(driver, f"return {ENTRY}.getAttribute('aria-expanded') === 'false'", "the page to close", "About")
    assert driver.run(OPEN), "the first Escape closed the drawer"
    key(driver, "\ue00c")
    wait_for(driver, CLOSED, "the second Escape to close the drawer")


def open_page(driver, name):
    driver.run(f"{ENTRY}.click()", name)
    wait_for(driver, f"return {ENTRY}.getAttribute('aria-expanded') === 'true'", "the page", name)


def test_about_page_versions_and_the_addresses_the_build_sets(driver):
    driver.run("localStorage.setItem('tidewell-lang', 'en')")
    open_drawer(driver)
    open_page(driver, "About")
    version = "[...document.querySelectorAll('.settings-subpage span')].find((e) => /^v\\d/.test(e.textContent))"
    wait_for(driver, f"const v = {version}; return v && v.title === 'Core 0.2.3'", "the versions")
    assert driver.run(f"return {version}.textContent") == "v0.2.3"
    # This build sets no contact address and no release page: neither shows, even after a check.
    assert wait_for(driver, CLICK_TEXT, "the check button", ".settings-subpage button", "Check for updates")
    wait_for(driver, "return document.querySelector('.settings-subpage [role=status]')?.textContent"
             ".includes('No full app update')", "the check's answer")
    text = driver.run("return document.querySelector('.settings-subpage').textContent")
    assert "Feedback" not in text and "Linux preview releases" not in text, text
    # A build that sets both: the page offers the address by mail and the release page in the browser.
    driver.run(ANSWER_DIALOGS, {"project_links": {"contact": "harbour@example.org",
                                                  "releases": "https://code.example.org/q/releases/"},
                                "plugin:opener|open_url": None})
    open_page(driver, "Thanks")
    open_page(driver, "About")
    assert wait_for(driver, CLICK_TEXT, "the feedback address", ".settings-subpage button", "harbour@example.org")
    driver.run(ANSWER_DIALOGS, {"plugin:opener|open_url": None})
    assert wait_for(driver, CLICK_TEXT, "the check button", ".settings-subpage button", "Check for updates")
    assert wait_for(driver, CLICK_TEXT, "the release page link", ".settings-subpage button", "Linux preview releases")
    wait_for(driver, "return (window.qmAsked || []).filter((c) => c.cmd === 'plugin:opener|open_url').length === 2",
             "both addresses opened")
    opened = driver.run("return window.qmAsked.filter((c) => c.cmd === 'plugin:opener|open_url').map((c) => c.args.url)")
    assert opened == ["mailto:harbour@example.org", "https://code.example.org/q/releases/"], opened
    assert "Feedback" in driver.run("return document.querySelector('.settings-subpage').textContent")


# Answers the calls named in arguments[0] with the error text given there, before the bridge sees them.
FAIL_CALLS = """
const failing = arguments[0];
window.addEventListener("quillmoor:invoke", (event) => {
  const call = JSON.parse(event.detail);
  if (!(call.cmd in failing)) return;
  event.stopImmediatePropagation();
  setTimeout(() => document.dispatchEvent(new CustomEvent("quillmoor:reply",
    { detail: JSON.stringify({ id: call.id, error: failing[call.cmd] }) })));
}, true);
"""
# What the appearance record holds under arguments[0].
VALUE = "(JSON.parse(localStorage.getItem('tidewell-appearance') || '{}')[arguments[0]] ?? null)"
STORED = f"return {VALUE}"
# A point at a share of an element's width, on its middle line.
AT = """
const r = document.querySelector(arguments[0]).getBoundingClientRect();
return [Math.round(r.left + r.width * arguments[1]), Math.round(r.top + r.height / 2)];
"""


def test_appearance_feather_colour_font_and_list_image(driver):
    driver.run("localStorage.setItem('tidewell-lang', 'en'); localStorage.removeItem('tidewell-appearance')")
    open_drawer(driver)
    open_page(driver, "Appearance")
    wait_for(driver, STILL, "the page to come to rest", ".settings-subpage", True)
    # The feather follows the drag on screen and is stored once, rounded to a step of 5, when the button is let go.
    slider = ".settings-subpage [role=slider]"
    x0, y = driver.run(AT, slider, 0.1)
    x1, _ = driver.run(AT, slider, 0.62)
    pointer(driver, ("move", x0, y), ("down",), ("move", x1, y))
    assert driver.run(f"return document.querySelector('{slider}').getAttribute('aria-valuenow')") == "60"
    assert driver.run(STORED, "themeFeather") is None, "stored during the drag"
    pointer(driver, ("up",))
    driver.request("DELETE", f"/session/{driver.session}/actions")
    wait_for(driver, f"return {VALUE} === 60", "the feather stored at release", "themeFeather")
    # The custom colour opens the shared picker in a popover; a press in its square sets the accent at once, and a
    # press beside it closes the popover and leaves the drawer open.
    driver.run("document.querySelector('.settings-subpage button[aria-label=\"Custom color\"]').click()")
    wait_for(driver, "return document.querySelector('.popover .color-picker')?.closest('.popover').dataset.state === 'open'",
             "the colour popover")
    # The window draws overlay scroll bars above everything else, so the list's scroller, lying behind the page
    # and the popover, is not drawn while the drawer is open (its bar would cross them); its rows still are.
    assert driver.run("const s = document.querySelector('.list-pane .pane-scroller');"
                      "return [s, s.firstElementChild].map((e) => getComputedStyle(e).visibility)") == ["hidden", "visible"], \
        "the list's scroller is drawn behind the open drawer"
    x, y = driver.run(AT, ".popover .color-picker > div", 0.9)
    press(driver, x, y)
    accent = wait_for(driver, STORED, "the picked accent", "accent")
    assert accent.startswith("#") and accent != "#e0520e", accent
    assert driver.run("return getComputedStyle(document.documentElement).getPropertyValue('--accent').trim()") == accent
    x, y = driver.run(CENTRE, ".reading-pane")
    press(driver, x, y)
    wait_for(driver, "return !document.querySelector('.popover .color-picker')", "the popover to close")
    assert driver.run(OPEN), "the press beside the popover closed the drawer"
    # A custom font is stored as typed, spaces and all.
    driver.run("document.querySelector('.settings-subpage button[aria-label=\"Interface font\"]').click()")
    assert wait_for(driver, CLICK_TEXT, "the custom choice", "[role=option]", "Custom")
    type_into(driver, ".settings-subpage input[aria-label=\"Custom…\"]", "  Fira Sans  ")
    key(driver, "\ue007")
    wait_for(driver, f"return {VALUE} === '  Fira Sans  '", "the custom font", "uiFont")
    # A list image choice that cannot be saved stays chosen, and the toast says why.
    driver.run(FAIL_CALLS, {"set_image_preview_default": "database is locked"})
    driver.run("document.querySelector('.settings-subpage button[aria-label=\"Image preview\"]').click()")
    assert wait_for(driver, CLICK_TEXT, "the first-image choice", "[role=option]", "First image in body")
    wait_for(driver, "return document.body.innerText.includes('database is locked')", "the toast")
    assert "First image in body" in driver.run(
        "return document.querySelector('.settings-subpage button[aria-label=\"Image preview\"]').textContent")


def test_the_page_sends_no_referrer_with_pictures(driver):
    server, base = serve_files({"/quay.png": (png(), "image/png")})
    try:
        assert driver.run("return document.querySelector('meta[name=referrer]')?.content") == "no-referrer"
        width = driver.run_async("""
          const [src, done] = arguments;
          const img = new Image();
          img.onload = () => done(img.naturalWidth);
          img.onerror = () => done(0);
          img.src = src;""", base + "/quay.png")
        assert width == 4, width
        referrers = [headers.get("Referer") for _, headers in server.requests]
        assert referrers == [None], referrers
    finally:
        server.shutdown()


def test_the_general_page_hides_the_whole_password_of_the_proxy_in_force(driver):
    # The password holds an "@" of its own; the user information runs to the last one.
    assert "ok" in driver.invoke("set_proxy", {"url": "http://u:p@ss@127.0.0.1:7890"})
    assert "ok" in driver.invoke("set_proxy_mode", {"mode": "manual"})
    try:
        driver.run("localStorage.setItem('tidewell-lang', 'en')")
        open_drawer(driver)
        open_page(driver, "General")
        shown = wait_for(driver, "return document.querySelector('.settings-subpage span.font-mono')?.textContent",
                         "the proxy in force")
        assert shown == "http://u:••••@127.0.0.1:7890", shown
        # The manual field shows the stored address masked too; the password is nowhere on the page.
        field = "document.querySelector('.settings-subpage input.font-mono')"
        assert driver.run(f"return {field}.value") == "http://u:••••@127.0.0.1:7890"
        keep_screenshot(driver, "proxy-masked")
        page = driver.run(f"return document.body.innerText + {field}.value")
        assert "p@ss" not in page, page
    finally:
        driver.invoke("set_proxy_mode", {"mode": "off"})
        driver.invoke("set_proxy", {"url": None})


def test_a_masked_proxy_password_goes_only_to_its_own_server(driver):
    # The field shows the stored address masked. Saved with another port around the mask, it is refused with the
    # reason, and the stored address stays; with a password typed anew it is saved.
    assert "ok" in driver.invoke("set_proxy", {"url": "http://u:p@ss@127.0.0.1:7890"})
    assert "ok" in driver.invoke("set_proxy_mode", {"mode": "manual"})
    field = "document.querySelector('.settings-subpage input.font-mono')"
    alert = "(document.querySelector('.settings-subpage [role=alert]')?.textContent ?? null)"
    put = f"""const box = {field};
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(box, arguments[0]); box.dispatchEvent(new Event('input', {{ bubbles: true }}));"""
    save = "[...document.querySelectorAll('.settings-subpage button')].find((b) => b.textContent.trim() === 'Save').click()"
    try:
        driver.run("localStorage.setItem('tidewell-lang', 'en')")
        open_drawer(driver)
        open_page(driver, "General")
        wait_for(driver, f"return {field}?.value === arguments[0]", "the masked field", "http://u:••••@127.0.0.1:7890")
        driver.run(put, "http://u:••••@127.0.0.1:7891")
        driver.run(save)
        refused = wait_for(driver, f"return {alert}", "the refusal")
        assert "请重新输入密码" in refused, refused
        assert driver.invoke("get_proxy")["ok"]["manual_url"] == "http://u:••••@127.0.0.1:7890"
        driver.run(f"{field}.scrollIntoView({{ block: 'center' }})")
        keep_screenshot(driver, "proxy-mask-refused-for-another-port")
        driver.run(put, "http://u:Fresh-1@127.0.0.1:7891")
        driver.run(save)
        wait_for(driver, f"return {field}?.value === arguments[0]", "the new address, masked",
                 "http://u:••••@127.0.0.1:7891")
        assert driver.run(f"return {alert}") is None
    finally:
        driver.invoke("set_proxy_mode", {"mode": "off"})
        driver.invoke("set_proxy", {"url": None})


def test_a_settings_page_asks_again_each_time_it_is_shown(driver):
    # The switch follows the stored value each time the page comes into view, also after a change made elsewhere
    # while the page was closed or the drawer shut.
    switch = "document.querySelector('.settings-subpage [role=switch]')?.getAttribute('aria-checked')"
    driver.run("localStorage.setItem('tidewell-lang', 'en')")
    try:
        open_drawer(driver)
        for value, reopen in (("1", "page"), ("0", "drawer"), ("1", "page")):
            open_page(driver, "Labs")
            wait_for(driver, f"return {switch} === arguments[0]", "the switch", "false" if value == "1" else "true")
            if reopen == "page":
                driver.run(f"{ENTRY}.click()", "Labs")
                wait_for(driver, f"return {ENTRY}.getAttribute('aria-expanded') === 'false'", "the page to close", "Labs")
            else:
                key(driver, "\ue00c")
                key(driver, "\ue00c")
                wait_for(driver, CLOSED, "the drawer to close")
            assert "ok" in driver.invoke("set_setting", {"key": "lab_integrations", "value": value})
            if reopen == "drawer":
                open_drawer(driver)
        open_page(driver, "Labs")
        wait_for(driver, f"return {switch} === 'true'", "the switch to follow the stored value")
    finally:
        driver.invoke("set_setting", {"key": "lab_integrations", "value": "0"})


def test_only_reading_text_and_fields_are_selectable(driver):
    # Probes of each class under the page's own style sheet; the status line is not among the selectable.
    cases = [("div", "toast-line", "none"), ("div", "", "none"), ("div", "article-body", "text"),
             ("h1", "article-title-select", "text"), ("div", "sel-win", "text"), ("input", "", "text"),
             ("textarea", "", "text")]
    got = driver.run("""
      return arguments[0].map(([tag, cls]) => {
        const e = document.createElement(tag);
        if (cls) e.className = cls;
        document.body.append(e);
        const value = getComputedStyle(e).webkitUserSelect;
        e.remove();
        return value;
      });""", [[tag, cls] for tag, cls, _ in cases])
    assert got == [want for _, _, want in cases], list(zip(cases, got))


TESTS = [test_settings_drawer_closes_on_a_press_outside_it, test_the_page_sends_no_referrer_with_pictures, test_about_page_versions_and_the_addresses_the_build_sets,
         test_appearance_feather_colour_font_and_list_image, test_the_general_page_hides_the_whole_password_of_the_proxy_in_force,
         test_a_settings_page_asks_again_each_time_it_is_shown, test_only_reading_text_and_fields_are_selectable,
         test_a_masked_proxy_password_goes_only_to_its_own_server]


# The drawer's shadow and that of the page beside it, each as its colour and its four lengths.
SHADOWS = """
const parse = (css) => {
  const lengths = (css.match(/-?[\\d.]+px/g) || []).map(parseFloat);
  return [css.replace(/\\s*-?[\\d.]+px/g, '').trim(), lengths];
};
return [parse(getComputedStyle(document.querySelector('.settings-overlay')).boxShadow),
        parse(getComputedStyle(document.querySelector('.settings-subpage.shadow-on')).boxShadow)];
"""


def test_a_page_beside_the_drawer_casts_the_drawers_shadow_mirrored(driver):
    """In both themes the page opened beside the drawer casts the drawer's own shadow turned to the other side:
    the same colour, blur and spread, the offset reversed."""
    driver.run("localStorage.setItem('tidewell-lang', 'en')")
    open_drawer(driver)
    try:
        open_page(driver, "Appearance")
        for dark in (False, True):
            driver.run("document.documentElement.classList.toggle('dark', arguments[0])", dark)
            (colour, drawer), (page_colour, page) = driver.run(SHADOWS)
            assert len(drawer) == 4 and drawer[0] > 0, drawer
            assert page_colour == colour and page == [-drawer[0]] + drawer[1:], (dark, colour, drawer, page_colour, page)
    finally:
        driver.run("document.documentElement.classList.toggle('dark', localStorage.getItem('tidewell-theme') === 'dark')")
        key(driver, "\ue00c")
        key(driver, "\ue00c")
        wait_for(driver, CLOSED, "the drawer to close")


TESTS.append(test_a_page_beside_the_drawer_casts_the_drawers_shadow_mirrored)
