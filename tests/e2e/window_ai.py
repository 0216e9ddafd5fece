"""Window tests of the AI features against a scripted provider on loopback that speaks the chat-completions
protocol: streamed where the feature streams, one-shot for the connection test, and real audio for speech."""
import http.server
import json
import threading
import time
from email.utils import formatdate

from run import CLICK_TEXT, open_feed, select_text, serve_files, subscribe, type_into, wait_for, wav

KEY = "sk-e2e-MARKER-5150"
ARTICLE = ("<p>The new quay opens at dawn. Ships wait in the harbour while the pilots check the tide.</p>"
           "<p>Gulls circle the cranes.</p>")

# Each task is known by a phrase of its own instructions; its reply is streamed in these pieces.
TASKS = [
    ("selection", "翻译选中句子", ["**码头**", "：停泊船只的地方"]),
    ("summary", "摘要助手。输出", ["- The quay opens ", "at dawn.\n- Ships wait for the tide."]),
    ("translate", "翻译引擎", ["新码头在黎明开放。", "船只在港口等候。"]),
    ("interpret", "犀利的阅读伙伴", ["A short piece ", "about a harbour morning."]),
    ("chat", "阅读助手，围绕", ["The pilots ", "check the tide."]),
    ("digest", "未读文章", ["Harbour: the quay ", "opens at dawn."]),
]


class Provider:
    """A chat-completions provider on loopback. `hold[task]` keeps a stream open after its first piece until
    the event is set, so a test can see the first piece on screen while the rest is still withheld."""

    def __init__(self):
        self.requests = []
        self.hold = {}
        self.lock = threading.Lock()
        provider = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                provider.record(self, None)
                if self.path.endswith("/models"):
                    self.reply(200, "application/json", json.dumps(
                        {"data": [{"id": "loop-chat"}, {"id": "loop-tts"}]}).encode())
                else:
                    self.reply(404, "text/plain", b"no")

            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))) or b"{}")
                provider.record(self, body)
                if self.path.endswith("/audio/speech"):
                    self.reply(200, "audio/wav", wav(3))
                    return
                task, pieces = provider.task(body)
                if not body.get("stream"):
                    self.reply(200, "application/json", json.dumps(
                        {"choices": [{"message": {"content": "ok"}}]}).encode())
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Connection", "close")
                self.end_headers()
                for i, piece in enumerate(pieces):
                    if i == 1 and task in provider.hold:
                        provider.hold[task].wait(60)
                    chunk = {"choices": [{"delta": {"content": piece}}]}
                    self.wfile.write(f"data: {json.dumps(chunk, ensure_ascii=False)}\n\n".encode())
                    self.wfile.flush()
                self.wfile.write(b"data: [DONE]\n\n")
                self.wfile.flush()
                self.close_connection = True

            def reply(self, status, content_type, data):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}/v1"

    def record(self, handler, body):
        with self.lock:
            self.requests.append((handler.command, handler.path, handler.headers.get("Authorization"), body))

    def task(self, body):
        system = next((m["content"] for m in body.get("messages", []) if m["role"] == "system"), "")
        for name, phrase, pieces in TASKS:
            if phrase in system:
                return name, pieces
        return "other", ["ok"]

    def asked(self, path):
        with self.lock:
            return [r for r in self.requests if r[1].endswith(path)]


def pieces(task):
    return next(p for name, _, p in TASKS if name == task)


def click_label(driver, label, within="document"):
    script = f"const b = {within}.querySelector('button[aria-label=\"' + arguments[0] + '\"]'); const ok = !!b && !b.disabled; if (ok) b.click(); return ok"
    assert wait_for(driver, script, f"the {label} button", label)


def ai_action(driver, label):
    """Presses one of the reader's AI actions, unfolding their row first where the pane is too narrow for them."""
    driver.run("const t = document.querySelector('button[aria-label=\"AI actions\"]'); if (t && t.getAttribute('aria-expanded') != 'true') t.click();")
    click_label(driver, label)


def choose(driver, label, option, within="document"):
    """Opens the drop-down named `label` and picks the option whose text contains `option`."""
    click_label(driver, label, within)
    assert wait_for(driver, CLICK_TEXT, f"{option} in {label}", f"[role=listbox][aria-label=\"{label}\"] [role=option]", option)


def text_of(css):
    return f"return [...document.querySelectorAll('{css}')].map((e) => e.innerText).join('\\n')"


def shows(driver, css, text, what):
    wait_for(driver, f"{text_of(css)}.includes(arguments[0])", what, text)


def open_ai_settings(driver):
    click_label(driver, "Settings")
    wait_for(driver, "const b = [...document.querySelectorAll('nav button')].find((e) => e.textContent.trim() == 'AI'); if (b) b.click(); return !!b", "the AI page")
    wait_for(driver, "return [...document.querySelectorAll('button')].some((b) => b.textContent.includes('Add API'))", "the AI page")


def close_settings(driver):
    click_label(driver, "Back", "document.querySelector('nav[aria-label=Settings]')")
    # The drawer slides out of view and stays in the page.
    wait_for(driver, "return document.querySelector('nav[aria-label=Settings]').getBoundingClientRect().right <= 0", "settings to close")


PROVIDER = None


def provider():
    # One provider for the whole run: the profile saved by the first test points at it.
    global PROVIDER
    if PROVIDER is None:
        PROVIDER = Provider()
    return PROVIDER


def add_profile(driver, loop):
    open_ai_settings(driver)
    assert wait_for(driver, CLICK_TEXT, "Add API", "button", "Add API")
    type_into(driver, "input[aria-label=\"Name, e.g. DeepSeek\"]", "Loopback")
    type_into(driver, "input[aria-label=\"Base URL\"]", loop.base)
    type_into(driver, "input[aria-label=\"API key\"]", KEY)
    assert wait_for(driver, CLICK_TEXT, "Save", "button", "Save")
    # The card names its profile in bold.
    wait_for(driver, "return [...document.querySelectorAll('.settings-subpage span')].some((e) => e.textContent == 'Loopback' "
             "&& getComputedStyle(e).fontWeight == '700')", "the profile card")
    assert wait_for(driver, CLICK_TEXT, "Fetch models", "button", "Fetch models")
    wait_for(driver, "return !!document.querySelector('button[aria-label=\"Test model\"]')", "the fetched models")
    assert wait_for(driver, CLICK_TEXT, "Test", "button", "Test")
    shows(driver, "[role=status]", "Connection OK", "the connection test")
    for feature in ("Summarize", "Translate", "Interpret"):
        choose(driver, feature, "Loopback · loop-chat")
    wait_for(driver, "return arguments[0].every((f) => document.querySelector('button[aria-label=\"' + f + '\"]').textContent.includes('loop-chat'))",
             "the assignments", ["Summarize", "Translate", "Interpret"])
    # The key went out as a bearer token and never comes back to the window.
    assert all(r[2] == f"Bearer {KEY}" for r in loop.requests), loop.requests
    profiles = driver.invoke("list_ai_profiles")["ok"]
    assert KEY not in json.dumps(profiles) and profiles[0]["has_api_key"], profiles
    assert KEY not in driver.run("return document.body.innerHTML")


def recent_feed(title, guid):
    """Two articles of the last hours, so that the unread digest of a range finds the one left unread."""
    items = [(f"{guid}1", "Quay at dawn", ARTICLE), (f"{guid}2", "Cranes at noon", "<p>The cranes rest at noon.</p>")]
    out = [f'<?xml version="1.0" encoding="utf-8"?><rss version="2.0"><channel><title>{title}</title>'
           "<link>http://127.0.0.1/</link><description>d</description>"]
    for i, (id_, item_title, body) in enumerate(items):
        out.append(f"<item><title>{item_title}</title><link>http://127.0.0.1/{id_}</link><guid>{id_}</guid>"
                   f"<pubDate>{formatdate(time.time() - 3600 * (i + 1))}</pubDate>"
                   f"<description><![CDATA[{body}]]></description></item>")
    out.append("</channel></rss>")
    return "".join(out).encode()


def open_article(driver, name):
    server, base = serve_files({f"/{name}.xml": (recent_feed(f"Harbour {name}", name), "application/rss+xml")})
    try:
        subscribe(driver, f"{base}/{name}.xml")
    finally:
        server.shutdown()
    open_feed(driver, f"Harbour {name}")
    assert wait_for(driver, CLICK_TEXT, "the article", ".list-pane [role=button]", "Quay at dawn")
    wait_for(driver, "return document.querySelector('.article-body')?.textContent.includes('Gulls circle')", "the body")


def test_ai_profile_summary_selection_chat_and_digest(driver):
    loop = provider()
    driver.run("localStorage.setItem('tidewell-lang', 'en')")
    add_profile(driver, loop)
    close_settings(driver)
    open_article(driver, "ai")

    # The summary streams: its first piece shows while the provider still withholds the rest.
    loop.hold["summary"] = threading.Event()
    ai_action(driver, "Summarize")
    first = pieces("summary")[0]
    shows(driver, "article", first.strip(), "the first piece of the summary")
    assert "Ships wait for the tide" not in driver.run(text_of("article")), "the rest came early"
    loop.hold["summary"].set()
    shows(driver, "article", "Ships wait for the tide.", "the whole summary")
    wait_for(driver, "return !!document.querySelector('article button[aria-label=Dismiss]')", "the summary to finish")

    # The whole article is translated into the reader's target language, in the same panel.
    driver.run("document.querySelector('article button[aria-label=Dismiss]').click()")
    ai_action(driver, "Translate")
    shows(driver, "article", "Translation · English", "the translation panel")
    shows(driver, "article", "新码头在黎明开放。船只在港口等候。", "the translation")
    translated = loop.asked("/chat/completions")[-1][3]
    assert "English" in translated["messages"][0]["content"] and "Ships wait in the harbour" in translated["messages"][-1]["content"], translated

    # A selected word is translated in its own window.
    select_text(driver, ".article-body", "quay", 0, '"Translate selection"')
    wait_for(driver, "return !!document.querySelector('[aria-label=\"Selection translation\"]')", "the selection window")
    assert wait_for(driver, CLICK_TEXT, "Run", "[aria-label=\"Selection translation\"] button", "Run")
    wait_for(driver, "const w = document.querySelector('[aria-label=\"Selection translation\"]'); return w.querySelector('strong')?.textContent == '码头' && w.innerText.includes('停泊船只的地方')",
             "the selection translation")
    # Both texts of the window can be selected and copied.
    assert driver.run("return getComputedStyle(document.querySelector('[aria-label=\"Selection translation\"] strong')).webkitUserSelect") == "text"
    selection = loop.asked("/chat/completions")[-1][3]
    assert selection["messages"][-1]["content"] == "quay" and selection["stream"] is True, selection

    # Interpret opens the deep-reading window; a question asked below it is answered there.
    ai_action(driver, "Interpret")
    shows(driver, "[aria-label=\"Deep reading\"]", "about a harbour morning.", "the interpretation")
    type_into(driver, "[aria-label=\"Deep reading\"] input, [aria-label=\"Deep reading\"] textarea", "Who checks the tide?\ue007")
    shows(driver, "[aria-label=\"Deep reading\"]", "The pilots check the tide.", "the chat reply")
    chat = loop.asked("/chat/completions")[-1][3]
    assert chat["messages"][-1] == {"role": "user", "content": "Who checks the tide?"}, chat
    click_label(driver, "Close", "document.querySelector('[aria-label=\"Deep reading\"]')")

    # The digest of the unread articles streams into its dialog and is saved.
    click_label(driver, "Unread digest")
    wait_for(driver, "return [...document.querySelectorAll('[role=dialog] button')].some((b) => b.textContent.includes('Last 30 days'))", "the digest dialog")
    assert driver.run(CLICK_TEXT, "[role=dialog] button", "Last 30 days")
    assert wait_for(driver, "const b = [...document.querySelectorAll('[role=dialog] button')].find((e) => e.textContent.includes('Generate')); const ok = !!b && !b.disabled; if (ok) b.click(); return ok", "Generate")
    shows(driver, "[role=dialog]", "Harbour: the quay opens at dawn.", "the digest")
    wait_for(driver, "return !!document.querySelector('[role=dialog] button[aria-label=\"Keep forever\"]')", "the saved digest")
    saved = driver.invoke("list_digests")["ok"]
    assert [d["content"] for d in saved] == ["Harbour: the quay opens at dawn."] and saved[0]["range_hours"] == 720, saved
    assert KEY not in driver.run("return document.body.innerHTML")


def streams_of(loop, task):
    return [r for r in loop.asked("/chat/completions") if r[3] and r[3].get("stream") and loop.task(r[3])[0] == task]


def change_scope(driver, days):
    """Sets the list's time range (the rows of the last hours stay listed): the scope changes, so the reader
    empties."""
    click_label(driver, "Filter list")
    chip = "[role=dialog][aria-label=\"Filter list\"] button"
    assert wait_for(driver, CLICK_TEXT, f"the chip {days}", chip, days)
    click_label(driver, "Filter list")
    wait_for(driver, "return !document.querySelector('.article-body')", "the reader to empty")


def open_row(driver, title, body):
    assert wait_for(driver, CLICK_TEXT, title, ".list-pane [role=button]", title)
    wait_for(driver, "return document.querySelector('.article-body')?.textContent.includes(arguments[0])", title, body)


def test_interpretation_window_across_a_change_of_scope(driver):
    """Nothing is interpreted unasked: after the reader has been empty, the next article does not bring the window
    back. A pinned window waits for its own article and shows again with it, without a new stream."""
    loop = provider()
    driver.run("localStorage.setItem('tidewell-lang', 'en')")
    if not driver.invoke("list_ai_profiles")["ok"]:
        add_profile(driver, loop)
        close_settings(driver)
    open_article(driver, "scope")
    window = "[aria-label=\"Deep reading\"]"
    ai_action(driver, "Interpret")
    shows(driver, window, "about a harbour morning.", "the interpretation")
    asked = len(streams_of(loop, "interpret"))

    # Unpinned: the scope changes, the reader empties, the next article opens without the window.
    change_scope(driver, "7 days")
    open_row(driver, "Cranes at noon", "The cranes rest at noon.")
    assert not driver.run(f"return !!document.querySelector('{window}')"), "the window came back unasked"
    # A summary asked for now reaches the provider after anything the article's opening had sent.
    ai_action(driver, "Summarize")
    shows(driver, "article", "Ships wait for the tide.", "the summary")
    assert len(streams_of(loop, "interpret")) == asked, "an interpretation was streamed unasked"

    # Pinned: hidden while another article is shown, back with its own, from the same stream.
    ai_action(driver, "Interpret")
    shows(driver, window, "about a harbour morning.", "the second interpretation")
    asked = len(streams_of(loop, "interpret"))
    click_label(driver, "Pin here", f"document.querySelector('{window}')")
    change_scope(driver, "All time")
    open_row(driver, "Quay at dawn", "Gulls circle")
    assert not driver.run(f"return !!document.querySelector('{window}')"), "the pinned window showed on another article"
    open_row(driver, "Cranes at noon", "The cranes rest at noon.")
    shows(driver, window, "about a harbour morning.", "the pinned window with its article")
    assert len(streams_of(loop, "interpret")) == asked, "the pinned window streamed again"
    click_label(driver, "Close", f"document.querySelector('{window}')")


PLAYS = """
window.qmPlayed = [];
const play = HTMLMediaElement.prototype.play;
HTMLMediaElement.prototype.play = function () {
  if (!window.qmPlayed.includes(this)) {
    window.qmPlayed.push(this);
    this.addEventListener('playing', () => { this.qmPlaying = true; });
  }
  return play.call(this);
};"""


def test_read_an_article_aloud_with_audio_that_plays(driver):
    loop = provider()
    driver.run("localStorage.setItem('tidewell-lang', 'en')")
    if not driver.invoke("list_ai_profiles")["ok"]:
        add_profile(driver, loop)
    else:
        open_ai_settings(driver)
    choose(driver, "Speech provider", "Loopback")
    choose(driver, "Speech model", "loop-tts")
    assert wait_for(driver, "const b = [...document.querySelectorAll('button')].find((e) => e.textContent == 'Save' && e.closest('.mt-5')); const ok = !!b && !b.disabled; if (ok) b.click(); return ok", "Save speech")
    wait_for(driver, "return document.body.innerText.includes('Speech settings saved')", "the saved speech settings")
    close_settings(driver)
    open_article(driver, "aloud")
    driver.run(PLAYS)
    ai_action(driver, "Read article / current chapter")
    wait_for(driver, "return window.qmPlayed.some((a) => a.qmPlaying && a.currentTime > 0)", "the audio to play")
    at = driver.run("return window.qmPlayed.find((a) => a.qmPlaying).currentTime")
    wait_for(driver, "return window.qmPlayed.find((a) => a.qmPlaying).currentTime > arguments[0] + 0.2", "the position to advance", at)
    assert driver.run("return !!document.querySelector('.speech-controls button[aria-label=Pause]')")
    spoken = loop.asked("/audio/speech")[0][3]
    assert spoken["model"] == "loop-tts" and "The new quay opens at dawn." in spoken["input"], spoken
    click_label(driver, "Stop reading")
    wait_for(driver, "return !document.querySelector('.speech-controls button[aria-label=Pause]')", "the reading to stop")


TESTS = [test_ai_profile_summary_selection_chat_and_digest, test_read_an_article_aloud_with_audio_that_plays,
         test_interpretation_window_across_a_change_of_scope]
