"""Window tests of the article list: what it shows once a feed has left it, reached with real input."""
import email.utils
import sqlite3
import subprocess
import time

from run import CLICK_TEXT, ROWS, keep_screenshot, reload, serve_files, wait_for
from window_quit import database
from window_reading import add_feed

SHOWN = ("[...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1]) && "
         "e.getBoundingClientRect().height > 0)")


def fresh_rss(title, items):
    """A feed whose articles came out in the last hour, so that "Today" lists them too."""
    out = [f'<?xml version="1.0" encoding="utf-8"?><rss version="2.0"><channel><title>{title}</title>'
           "<link>http://127.0.0.1/</link><description>d</description>"]
    for i, (guid, item_title, body) in enumerate(items):
        out.append(f"<item><title>{item_title}</title><link>http://127.0.0.1/{guid}</link><guid>{guid}</guid>"
                   f"<pubDate>{email.utils.formatdate(time.time() - 600 * (i + 1))}</pubDate>"
                   f"<description>{body}</description></item>")
    out.append("</channel></rss>")
    return "".join(out).encode()


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10, check=True).stdout.split()


def real_click(driver, selector, text, button):
    """Moves the pointer of the display over the element and clicks there: the events come from the X server."""
    wait_for(driver, f"return !!{SHOWN}", text, selector, text)
    where = f"""
      const target = {SHOWN};
      target.scrollIntoView({{ block: 'center' }});
      const r = target.getBoundingClientRect();
      return [Math.round((r.left + Math.min(40, r.width / 2)) * devicePixelRatio),
              Math.round((r.top + r.height / 2) * devicePixelRatio)];"""
    # A menu or dialog still growing into place would take the click beside it: wait until it stands still.
    before, x, y = None, None, None
    for _ in range(100):
        x, y = driver.run(where, selector, text)
        if before == (x, y):
            break
        before = (x, y)
        time.sleep(0.05)
    window = xdotool("search", "--onlyvisible", "--classname", "^quillmoor$")[0]
    xdotool("windowactivate", "--sync", window)
    xdotool("mousemove", "--window", window, str(x), str(y), "click", str(button))


def remove_from_its_menu(driver, title):
    # The menu and the confirmation of the feed before stay in the page while they fade out: only open ones count.
    real_click(driver, "nav[aria-label=Feeds] [role=button]", title, 3)
    real_click(driver, "[role=menu][data-state=open] [role=menuitem]", "Remove feed", 1)
    wait_for(driver, "return !!document.querySelector('[role=alertdialog][data-state=open]')?.textContent"
             ".includes(arguments[0])", f"the confirmation for {title}", f'Remove "{title}"?')
    real_click(driver, "[role=alertdialog][data-state=open] button", "Remove feed", 1)


def nav(label):
    return lambda driver: driver.run(CLICK_TEXT, "nav[aria-label=Primary] button", label)


def folder(driver):
    driver.run(CLICK_TEXT, "nav[aria-label=Feeds] button:not([aria-expanded])", "Kittiwake cliffs")


def search(driver):
    nav("All Articles")(driver)
    driver.run("""
      const box = document.querySelector('.list-pane input');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(box, 'kittiwake'); box.dispatchEvent(new Event('input', { bubbles: true }));""")


SCOPES = [("all", nav("All Articles")), ("unread", nav("Unread")), ("today", nav("Today")), ("starred", nav("Starred")),
          ("folder", folder), ("search", search)]


def test_removing_a_feed_takes_its_rows_and_open_article_out_of_every_list(driver):
    """A feed removed from its menu (a real right click, then the menu and the confirmation) leaves no row in the
    list on screen, whichever list that is, and its open article closes; the other feed's rows stay."""
    items = lambda name: [(f"{name}{i}", f"{name} kittiwake note {i}", f"<p>The kittiwakes at {name}, note {i}.</p>") for i in range(3)]
    files = {f"/{name}.xml": (fresh_rss(name, items(name)), "application/rss+xml")
             for name in ["Keeper"] + [f"Gone{scope}" for scope, _ in SCOPES]}
    server, base = serve_files(files)
    try:
        harbour = driver.invoke("create_folder", {"name": "Kittiwake cliffs"})["ok"]["id"]
        for name in ["Keeper"] + [f"Gone{scope}" for scope, _ in SCOPES]:
            add_feed(driver, f"{base}/{name}.xml", harbour)
    finally:
        server.shutdown()
    for row in driver.invoke("list_articles", {"scope": {"folder_id": harbour}, "limit": 100, "offset": 0})["ok"]:
        driver.invoke("set_starred", {"articleId": row["id"], "starred": True})
    driver.run("localStorage.setItem('tidewell-lang', 'en')")
    reload(driver)
    driver.run("const b = document.querySelector('nav[aria-label=Feeds] button[aria-label=\"Kittiwake cliffs\"][aria-expanded=false]');"
               "if (b) b.click()")
    for scope, choose in SCOPES:
        gone = f"Gone{scope}"
        choose(driver)
        wait_for(driver, f"const rows = {ROWS}; return rows.some((r) => r.includes('{gone} kittiwake')) && "
                 "rows.some((r) => r.includes('Keeper kittiwake'))", f"the rows of {scope}")
        assert wait_for(driver, CLICK_TEXT, f"a row of {gone}", ".list-pane [role=button]", f"{gone} kittiwake note 0")
        wait_for(driver, f"return !!document.querySelector('.article-body')?.textContent.includes('{gone}, note 0')",
                 f"the article of {gone}")
        remove_from_its_menu(driver, gone)
        try:
            wait_for(driver, f"const rows = {ROWS}; return !rows.some((r) => r.includes('{gone}')) && "
                     "rows.some((r) => r.includes('Keeper kittiwake')) && !document.querySelector('.article-body')",
                     f"the rows and the article of {gone} to go from {scope}")
        except AssertionError as error:
            feeds = [f["title"] for f in driver.invoke("list_feeds")["ok"]]
            shown = driver.run(f"return [{ROWS}.slice(0, 8), !!document.querySelector('.article-body'), "
                               "document.body.innerText.slice(0, 600)]")
            raise AssertionError(f"{error}; feeds {feeds}; on screen {shown}") from None
        assert not any(f["title"] == gone for f in driver.invoke("list_feeds")["ok"]), scope


TESTS = [test_removing_a_feed_takes_its_rows_and_open_article_out_of_every_list]


def test_a_search_snippet_marks_the_matches_and_not_the_articles_own_markup(driver):
    """An article whose text speaks of "<mark>" shows that text as it is in a search snippet; only the word
    searched for is highlighted."""
    body = "<p>Log &lt;mark&gt;quay&lt;/mark&gt; &amp; &lt;b&gt;x&lt;/b&gt;</p>"
    server, base = serve_files({"/log.xml": (fresh_rss("Harbour log", [("h1", "Harbour day", body)]),
                                             "application/rss+xml")})
    try:
        add_feed(driver, f"{base}/log.xml")
    finally:
        server.shutdown()
    driver.run("localStorage.setItem('tidewell-lang', 'en')")
    reload(driver)
    driver.run("""
      const box = document.querySelector('.list-pane input');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(box, 'log'); box.dispatchEvent(new Event('input', { bubbles: true }));""")
    row = "[...document.querySelectorAll('.list-pane [role=button]')].find((r) => r.textContent.includes('Harbour day'))"
    marked = wait_for(driver, f"const r = {row}; return r && r.querySelector('mark') && "
                      "[...r.querySelectorAll('mark')].map((m) => m.textContent)", "the snippet")
    assert marked == ["Log"], marked
    text = driver.run(f"return {row}.textContent")
    assert "Log <mark>quay</mark> & <b>x</b>" in text, text
    keep_screenshot(driver, "snippet-own-markup")


TESTS.append(test_a_search_snippet_marks_the_matches_and_not_the_articles_own_markup)


def test_a_tag_whose_last_articles_go_with_their_feed_moves_the_list_to_all_articles(driver):
    """A tag listed only while articles bear it: removing the feed that held them, while the tag is listed, takes the
    tag out of the sidebar and moves the list to all articles with its row highlighted, as a removed feed does."""
    items = [(f"tern{i}", f"Tern ledger entry {i}", f"<p>Terns counted, entry {i}.</p>") for i in range(2)]
    server, base = serve_files({"/terns.xml": (fresh_rss("Tern ledger", items), "application/rss+xml")})
    try:
        feed = add_feed(driver, f"{base}/terns.xml")
    finally:
        server.shutdown()
    db = sqlite3.connect(database(driver), timeout=30)
    try:
        with db:
            db.execute("UPDATE articles SET ai_tag = 'Seabirds' WHERE feed_id = ?", (feed["id"],))
    finally:
        db.close()
    driver.run("localStorage.setItem('tidewell-lang', 'en')")
    reload(driver)
    heading = "document.querySelector('.list-pane h1')?.textContent"
    tag_row = "aside [role=button]"
    assert wait_for(driver, CLICK_TEXT, "the tag's row", tag_row, "Seabirds")
    wait_for(driver, f"return ({heading})?.includes('Seabirds') && {ROWS}.some((r) => r.includes('Tern ledger'))",
             "the tag listed")
    remove_from_its_menu(driver, "Tern ledger")
    wait_for(driver, f"return ({heading}) === 'All Articles'", "the list of all articles")
    selected = "return [...document.querySelectorAll('aside [aria-current=true]')].map((e) => e.textContent.trim())"
    assert driver.run(selected) == ["All Articles"], driver.run(selected)
    assert not driver.run(f"return [...document.querySelectorAll('{tag_row}')].some((e) => e.textContent.includes("
                          "'Seabirds'))")
    keep_screenshot(driver, "tag-gone-with-its-feed")


TESTS.append(test_a_tag_whose_last_articles_go_with_their_feed_moves_the_list_to_all_articles)
