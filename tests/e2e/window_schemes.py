"""Window tests of the custom schemes: they answer the interface alone."""
import base64
import http.server
import threading

from run import CLICK_TEXT, INVOKE, element, open_feed, png, rss, subscribe, wait_for

# Tries every way a page has to read an answer of the schemes, and posts what it got to the top frame. A page
# loaded with "?nested" is the opaque frame that the first one embeds; the first also embeds the interface's own
# page, app://localhost/, which must get no bridge there.
ATTACK = """<!doctype html><html><body><script>
const nested = location.search === "?nested";
const secret = "SERVER/secret.png";
const targets = {
  rssimg: "rssimg://localhost/?u=" + encodeURIComponent(secret),
  rssthumb: "rssthumb://localhost/?u=" + encodeURIComponent(secret),
  ebook: "COVER",
  redirect: "SERVER/redirect",
};
async function viaFetch(url, mode) {
  try {
    const r = await fetch(url, { mode });
    const bytes = (await r.arrayBuffer()).byteLength;
    return bytes || r.status || [...r.headers].length ? `read ${r.status} ${bytes} bytes` : "opaque";
  } catch (e) { return "refused"; }
}
function viaXhr(url) {
  return new Promise((done) => {
    const x = new XMLHttpRequest();
    x.open("GET", url);
    x.responseType = "arraybuffer";
    x.onload = () => done(`read ${x.status} ${x.response ? x.response.byteLength : 0} bytes`);
    x.onerror = () => done("refused");
    x.send();
  });
}
function viaCanvas(url, crossOrigin) {
  return new Promise((done) => {
    const image = new Image();
    if (crossOrigin) image.crossOrigin = "anonymous";
    image.onload = () => {
      const canvas = document.createElement("canvas");
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const g = canvas.getContext("2d");
      g.drawImage(image, 0, 0);
      try { done("pixels " + g.getImageData(0, 0, 1, 1).data.join(",")); } catch (e) { done(`shown ${image.naturalWidth}x${image.naturalHeight}`); }
    };
    image.onerror = () => done("refused");
    image.src = url;
  });
}
(async () => {
  const got = { frame: nested ? "opaque" : location.origin };
  for (const [name, url] of Object.entries(targets)) {
    got[name + " fetch"] = await viaFetch(url, "cors");
    got[name + " fetch no-cors"] = await viaFetch(url, "no-cors");
    got[name + " xhr"] = await viaXhr(url);
    got[name + " picture"] = await viaCanvas(url, false);
    got[name + " cross-origin picture"] = await viaCanvas(url, true);
  }
  top.postMessage(JSON.stringify(got), "*");
  if (nested) return;
  const opaque = document.createElement("iframe");
  opaque.sandbox = "allow-scripts";
  opaque.src = "?nested";
  document.body.appendChild(opaque);
  const own = document.createElement("iframe");
  own.src = "app://localhost/";
  document.body.appendChild(own);
})();
</script></body></html>"""

PICTURE = png(6, 4, (51, 102, 153))
COVER = png(30, 40, (200, 60, 20))


def serve_attack(cover):
    """The loopback site: its own private picture, the page above, a feed that links to it and a redirect to the
    picture through the media scheme. Counts the media proxy's fetches of the picture."""
    seen = {"proxied": 0}

    class Site(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            path = self.path.split("?")[0]
            if path == "/redirect":
                self.send_response(302)
                self.send_header("Location", "rssimg://localhost/?u=" + base + "/secret.png")
                self.end_headers()
                return
            if path == "/secret.png" and "Quillmoor" in self.headers.get("User-Agent", ""):
                seen["proxied"] += 1
            body, kind = {
                "/secret.png": (PICTURE, "image/png"),
                "/attack": (ATTACK.replace("SERVER", base).replace("COVER", cover).encode(), "text/html"),
                "/feed.xml": (rss("Harbour web", [("w1", "The harbour page", "<p>see the page</p>")])
                              .replace(b"http://127.0.0.1/w1", (base + "/attack").encode()), "application/rss+xml"),
            }.get(path, (b"", "text/plain"))
            self.send_response(200 if body else 404)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Site)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, base, seen


OWN_MEDIA = """
const [urls, done] = arguments;
const load = (url) => new Promise((ok) => {
  const image = new Image();
  image.crossOrigin = "anonymous";
  image.onload = () => {
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const g = canvas.getContext("2d");
    g.drawImage(image, 0, 0);
    ok([image.naturalWidth, image.naturalHeight, [...g.getImageData(0, 0, 1, 1).data.slice(0, 3)]]);
  };
  image.onerror = () => ok("refused");
  image.src = url;
});
Promise.all(urls.map(load)).then(done);
"""


def book_cover(driver):
    book = driver.invoke("import_ebook_bytes", {"name": "quay.txt", "folderId": None,
                                                "dataBase64": base64.b64encode("第一章 码头\n潮水来了。\n".encode()).decode()})
    assert "ok" in book, book
    reply = driver.invoke("set_book_cover", {"feedId": book["ok"]["feed_id"],
                                             "dataBase64": base64.b64encode(COVER).decode()})
    assert "error" not in reply, reply
    url = next(f["url"] for f in driver.invoke("list_feeds")["ok"] if f["id"] == book["ok"]["feed_id"])
    return "ebook://localhost/" + url.rsplit("/", 1)[1] + "/cover.jpg"


def test_an_embedded_page_and_its_frames_read_nothing_through_the_schemes(driver):
    cover = book_cover(driver)
    server, base, seen = serve_attack(cover)
    try:
        feed = subscribe(driver, base + "/feed.xml")
        assert driver.invoke("set_feed_parse_mode", {"feedId": feed["id"], "mode": "web"}).get("ok", 0) is None
        driver.run("window.qmReports = []; window.addEventListener('message', (e) => qmReports.push(JSON.parse(e.data)))")
        open_feed(driver, "Harbour web")
        assert wait_for(driver, CLICK_TEXT, "the article", ".list-pane [role=button]", "The harbour page")
        reports = wait_for(driver, "return qmReports.length == 2 && qmReports", "both frames' reports")
        assert {r["frame"] for r in reports} == {base, "opaque"}, reports
        for report in reports:
            read = {k: v for k, v in report.items() if k != "frame" and v not in ("refused", "opaque")}
            assert read == {}, (report["frame"], read)
        # Nothing was even asked: the proxy never fetched the private picture for a frame.
        assert seen["proxied"] == 0, seen

        # The interface's page that the web page embeds has no bridge: its call gets no answer, while one made
        # after it in the top frame does (the answers come back in the order the calls were made).
        frame = element(driver, "iframe[sandbox]")
        driver.request("POST", f"/session/{driver.session}/frame", {"id": {"element-6066-11e4-a52e-4f735466cecf": frame}})
        own = element(driver, "iframe[src^='app:']")
        driver.request("POST", f"/session/{driver.session}/frame", {"id": {"element-6066-11e4-a52e-4f735466cecf": own}})
        assert driver.run("return location.href") == "app://localhost/"
        driver.run("""
          window.qmAnswered = false;
          document.addEventListener('quillmoor:reply', () => { window.qmAnswered = true; });
          document.dispatchEvent(new CustomEvent('quillmoor:invoke',
            { detail: JSON.stringify({ id: 1, cmd: 'plugin:app|version', args: {} }) }));""")
        driver.request("POST", f"/session/{driver.session}/frame", {"id": None})
        assert driver.invoke("plugin:app|version").get("ok") == "0.2.3"
        driver.request("POST", f"/session/{driver.session}/frame", {"id": {"element-6066-11e4-a52e-4f735466cecf": frame}})
        driver.request("POST", f"/session/{driver.session}/frame", {"id": {"element-6066-11e4-a52e-4f735466cecf": own}})
        assert driver.run("return window.qmAnswered") is False
        driver.request("POST", f"/session/{driver.session}/frame", {"id": None})
        assert driver.run("return location.origin") == "app://localhost"

        # The interface's own media still load, the loopback picture included, and it may read their pixels.
        own_media = driver.run_async(OWN_MEDIA, ["rssimg://localhost/?u=" + base + "/secret.png",
                                                 "rssthumb://localhost/?u=" + base + "/secret.png", cover])
        assert own_media[0] == [6, 4, [51, 102, 153]], own_media
        assert own_media[1] != "refused" and own_media[2] != "refused", own_media
        assert seen["proxied"] >= 1, seen
    finally:
        server.shutdown()


TESTS = [test_an_embedded_page_and_its_frames_read_nothing_through_the_schemes]
