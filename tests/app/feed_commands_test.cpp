#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

#include "app/refresh_tasks.hpp"
#include "core/feed/proxy_setting.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/image/image.hpp"
#include "tests/support/command_test.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/refused_starts.hpp"

namespace {

using tidewell_app_lib::Json;
using namespace test_support;

class FeedCommands : public test_support::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(app->store.ensure_official_feed());
    app->fetcher = *tidewell_core::feed::Fetcher::create();
    // Icon lookups wait here until a test runs them, so that no server sees a request it did not expect.
    app->icon_queue = std::make_shared<tidewell_core::feed::IconQueue>([this](std::function<void()> worker) {
      std::lock_guard lock(icon_mutex);
      icon_workers.push_back(std::move(worker));
    });
  }

  void exec(const std::vector<std::string>& statements) {
    auto done = app->store.write<void>([&](platform::sql::Connection& c) -> platform::sql::Result<void> {
      for (const auto& statement : statements)
        if (auto ran = c.execute(statement); !ran) return platform::unexpected(ran.error());
      return {};
    });
    ASSERT_TRUE(done) << done.error().display();
  }

  // The events since `from`, by name.
  std::vector<std::string> events_since(size_t from) {
    auto all = shell.events();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }

  std::mutex icon_mutex;
  std::vector<std::function<void()>> icon_workers;

  int64_t add_article(int64_t feed_id, const std::string& link, const std::string& html, const std::string& text) {
    tidewell_core::feed::NewArticle a;
    a.guid = link + html;
    a.link = link;
    a.title = "T";
    a.content_html = html;
    a.content_text = text;
    return app->store.upsert_articles(feed_id, {a})->front();
  }
};

TEST_F(FeedCommands, ArticleViewCleansProxiesAndAdapts) {
  int64_t feed = call_json("add_feed", {{"url", "https://site.example/rss"}})["ok"]["id"];
  int64_t id = add_article(feed, "https://site.example/post/1",
                           "<p onclick=\"x()\">Hi<script>alert(1)</script><img src=\"/a.png\"></p>", "Hi");
  Json view = call_json("get_article", {{"articleId", id}})["ok"];
  EXPECT_EQ(view["sanitized_html"], "<p>Hi<img src=\"https://site.example/a.png\"></p>");
  EXPECT_EQ(view["content_html"], "<p onclick=\"x()\">Hi<script>alert(1)</script><img src=\"/a.png\"></p>");
  std::vector<std::string> keys;
  for (const auto& [k, v] : view.items()) keys.push_back(k);
  ASSERT_EQ(keys.size(), 18u);
  EXPECT_EQ(keys[16], "fulltext_fetched");
  EXPECT_EQ(keys[17], "sanitized_html");

  ASSERT_TRUE(app->store.set_feed_media_proxy(feed, true));
  EXPECT_EQ(call_json("get_article", {{"articleId", id}})["ok"]["sanitized_html"],
            "<p>Hi<img src=\"rssimg://localhost/?u=https%3A%2F%2Fsite.example%2Fa.png\"></p>");
  EXPECT_EQ(call_json("get_article", {{"articleId", 999}})["error"], "文章不存在: 999");
  EXPECT_EQ(call_json("get_article", {{"articleId", id}})["ok"]["read"], false);
}

TEST_F(FeedCommands, FullTextStoresOrFlagsTheFailure) {
  std::string paragraph = "<p>" + std::string(60, 'w') + " words of the real article, long enough to count.</p>";
  std::string page = "<html><head><title>P</title></head><body><nav><a href=/>Home</a></nav><article>";
  for (int i = 0; i < 8; ++i) page += paragraph;
  page += "</article></body></html>";
  HttpServer server([&](const HttpRequest& req) {
    HttpResponse r;
    r.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    if (req.target == "/full")
      r.body = page;
    else if (req.target == "/thin")
      r.body = "<html><body><p>short</p></body></html>";
    else
      r.status = 404;
    return r;
  });
  int64_t feed = call_json("add_feed", {{"url", server.url("/rss")}})["ok"]["id"];
  int64_t full = add_article(feed, server.url("/full"),
                             "<p>teaser</p><audio controls src=\"https://cdn.example/a.mp3\"></audio>", "teaser");
  int64_t thin =
      add_article(feed, server.url("/thin"), "<p>a longer teaser than the page</p>", "a longer teaser than the page");
  int64_t gone = add_article(feed, server.url("/gone"), "<p>x</p>", "x");
  int64_t linkless = add_article(feed, "", "<p>y</p>", "y");

  Json view = call_json("fetch_fulltext", {{"articleId", full}})["ok"];
  EXPECT_EQ(view["fulltext_fetched"], true);
  std::string body = view["content_html"];
  EXPECT_NE(body.find("words of the real article"), std::string::npos);
  EXPECT_EQ(body.find("Home"), std::string::npos);
  EXPECT_NE(body.find("https://cdn.example/a.mp3"), std::string::npos) << "the enclosure player is carried over";

  struct Case {
    int64_t id;
    std::string error;
  } cases[] = {
      {thin, "全文提取失败: 原页没有提取到正文，保留订阅源内容"},
      {linkless, "全文提取失败: 文章无原文链接"},
      {12345, "文章不存在: 12345"},
  };
  for (const auto& c : cases) EXPECT_EQ(call_json("fetch_fulltext", {{"articleId", c.id}})["error"], c.error) << c.id;
  EXPECT_NE(std::string(call_json("fetch_fulltext", {{"articleId", gone}})["error"]).find("404"), std::string::npos);
  for (int64_t id : {thin, linkless, gone}) {
    Json again = call_json("get_article", {{"articleId", id}})["ok"];
    EXPECT_EQ(again["fulltext_fetched"], true) << id;
    EXPECT_EQ(again["content_html"], id == thin ? "<p>a longer teaser than the page</p>" : again["content_html"]);
  }
  // A flagged article is answered as stored, without another fetch.
  int before = server.requests();
  EXPECT_EQ(call_json("fetch_fulltext", {{"articleId", thin}})["ok"]["content_text"], "a longer teaser than the page");
  EXPECT_EQ(server.requests(), before);
}

TEST_F(FeedCommands, OpmlImportAndExportRoundTrip) {
  // Addresses on a closed loopback port: the fetch that follows the import fails at once and changes nothing.
  std::string opml = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<opml version="2.0"><head><title>Mine & yours</title></head><body>
  <outline text="Top" title="Top" type="rss" xmlUrl="http://127.0.0.1:9/a" htmlUrl="https://a.example/"/>
  <outline text=" Tech ">
    <outline text="B" XMLURL="http://127.0.0.1:9/b"/>
    <outline text="C" xmlUrl="http://127.0.0.1:9/c"/>
  </outline>
  <outline text="Dup" xmlUrl="http://127.0.0.1:9/a"/>
</body></opml>)";
  Json report = call_json("import_opml", {{"text", opml}, {"folderId", nullptr}, {"honorOpmlFolders", true}})["ok"];
  EXPECT_EQ(report["added"], 3);
  EXPECT_EQ(report["skipped_existing"], 1);
  EXPECT_EQ(report["failed"], Json::array());
  Json folders = call_json("list_folders")["ok"];
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0]["name"], "Tech");

  Json exported = call_json("export_opml")["ok"];
  EXPECT_EQ(exported["count"], 3);
  std::string text = exported["text"];
  EXPECT_NE(text.find("Quillmoor Subscriptions"), std::string::npos);
  EXPECT_EQ(text.find("feed.xml"), std::string::npos) << "the announcements feed stays out";

  auto path = dir / "out.opml";
  EXPECT_EQ(call_json("export_opml_to", {{"path", path.string()}})["ok"], 3);
  std::ifstream in(path);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, text);

  // Into a fresh library, the export gives back the same subscriptions and folders.
  Json again = call_json("import_opml", {{"text", written}, {"folderId", nullptr}, {"honorOpmlFolders", true}})["ok"];
  EXPECT_EQ(again["added"], 0);
  EXPECT_EQ(again["skipped_existing"], 3);
  EXPECT_FALSE(call_json("export_opml_to", {{"path", (dir / "missing" / "x.opml").string()}})["error"].is_null());
}

// A blank path is no path and nothing is written; the export never touches a file of the user's beside the
// target, a failure names the target, and the live database is no target.
TEST_F(FeedCommands, OpmlExportRefusesABlankPathAndLeavesNeighboursAlone) {
  for (const char* blank : {"", "   ", "\u3000", "\u00a0\u2003 "}) {
    EXPECT_EQ(call_text("export_opml_to", {{"path", blank}}), "error: 缺少导出路径 / Export path is required") << blank;
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(blank, ec)) << blank;
  }
  auto path = dir / "subs.opml";
  std::ofstream(dir / "subs.opml.part") << "mine";
  EXPECT_EQ(call_json("export_opml_to", {{"path", path.string()}})["ok"], 0);
  std::ifstream part(dir / "subs.opml.part");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(part)), std::istreambuf_iterator<char>()), "mine");
  EXPECT_TRUE(std::filesystem::exists(path));

  auto missing = dir / "missing" / "x.opml";
  std::string error = call_json("export_opml_to", {{"path", missing.string()}}).value("error", "");
  EXPECT_EQ(error.rfind("IO 错误: " + missing.string() + ": ", 0), 0u) << error;
  EXPECT_EQ(call_text("export_opml_to", {{"path", (dir / "tidewell.db").string()}}),
            "error: 备份文件无效: 不能覆盖应用数据库或电子书资源");
}

// Muted feeds sit out the refresh of everything; their own refresh still fetches them.
TEST_F(FeedCommands, RefreshAllLeavesMutedFeedsOut) {
  std::mutex mutex;
  std::vector<std::string> asked;
  HttpServer server([&](const HttpRequest& r) {
    std::lock_guard lock(mutex);
    asked.push_back(r.target);
    HttpResponse out;
    out.body = "<rss version=\"2.0\"><channel><title>S</title><item><guid>" + r.target +
               "</guid><title>a</title></item></channel></rss>";
    return out;
  });
  int64_t kept = call_json("add_feed", {{"url", server.url("/kept")}})["ok"]["id"];
  int64_t muted = call_json("add_feed", {{"url", server.url("/muted")}})["ok"]["id"];
  ASSERT_EQ(call_text("set_feed_muted", {{"feedId", muted}, {"muted", true}}), "null");

  size_t before = shell.events().size();
  Json report = call_json("refresh_all")["ok"];
  EXPECT_EQ(report["total"], 1);
  EXPECT_EQ(report["new_articles"], 1);
  EXPECT_EQ(asked, std::vector<std::string>{"/kept"});
  EXPECT_EQ(events_since(before), std::vector<std::string>{"refresh:feed-done"});
  EXPECT_EQ(Json::parse(shell.wait_for("refresh:feed-done"))["feed_id"], kept);

  EXPECT_EQ(call_text("refresh_feed_cmd", {{"feedId", muted}}), "\"fetched:1\"");
  EXPECT_EQ(asked.back(), "/muted");
}

// The report counts every feed and every account it tried, and the failures among them.
TEST_F(FeedCommands, RefreshAllCountsFeedsAndAccountsInOneReport) {
  HttpServer server([&](const HttpRequest& r) {
    HttpResponse out;
    if (r.target == "/gone") {
      out.status = 404;
      return out;
    }
    out.body =
        "<rss version=\"2.0\"><channel><title>S</title><item><guid>1</guid><title>a</title></item></channel></rss>";
    return out;
  });
  ASSERT_FALSE(call_json("add_feed", {{"url", server.url("/kept")}})["ok"].is_null());
  exec({"INSERT INTO feeds (url, title, created_at) VALUES ('" + server.url("/gone") + "', 'Gone', 1)",
        "INSERT INTO accounts (id, kind, name, endpoint, username, credential, created_at) "
        "VALUES (1, 'miniflux', 'a', 'http://127.0.0.1:9/', 'u', 'p', 1)",
        "INSERT INTO accounts (id, kind, name, endpoint, username, credential, created_at) "
        "VALUES (2, 'fever', 'b', 'http://127.0.0.1:9/fever/', 'u', 'p', 1)"});
  Json report = call_json("refresh_all")["ok"];
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["total"], 4);
  EXPECT_EQ(report["failed"], 3);
}

// A new subscription hears its outcome before its icon is looked for: the lookup waits in the icon queue, off
// the refresh's worker, so a site that never answers holds nothing.
// An article removed while its page was fetched may have left its id to a newer one: the late page, or the
// mark of a failed fetch, must not land on the newcomer.
TEST_F(FeedCommands, AFullTextForARemovedArticleLeavesTheOneThatTookItsIdAlone) {
  std::string page = "<html><body><article>";
  for (int i = 0; i < 8; ++i) page += "<p>" + std::string(60, 'w') + " words of the old article's own page.</p>";
  page += "</article></body></html>";
  int64_t feed = 0, id = 0;
  HttpServer server([&](const HttpRequest& req) {
    exec({"DELETE FROM articles WHERE id = " + std::to_string(id),
          "INSERT INTO articles (id, feed_id, guid, link, title, content_html, content_text, created_at) VALUES (" +
              std::to_string(id) + ", " + std::to_string(feed) +
              ", 'newcomer', 'https://new.example/', 'New', '<p>new</p>', 'new', 1)"});
    HttpResponse r;
    r.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    if (req.target == "/full")
      r.body = page;
    else
      r.status = 404;
    return r;
  });
  feed = call_json("add_feed", {{"url", server.url("/rss")}})["ok"]["id"];
  for (const char* path : {"/full", "/gone"}) {
    SCOPED_TRACE(path);
    id = add_article(feed, server.url(path), "<p>teaser</p>", "teaser");
    call_json("fetch_fulltext", {{"articleId", id}});
    Json now = call_json("get_article", {{"articleId", id}})["ok"];
    EXPECT_EQ(now["title"], "New");
    EXPECT_EQ(now["content_html"], "<p>new</p>");
    EXPECT_EQ(now["fulltext_fetched"], false);
    exec({"DELETE FROM articles"});
  }
}

// A feed removed while its icon was looked for may have left its id to a newer feed, which keeps its own.
TEST_F(FeedCommands, AnIconForARemovedFeedIsNotGivenToTheFeedThatTookItsId) {
  const std::string png = *platform::image::encode_png(platform::image::solid(16, 16, 0xFF0000FFu));
  HttpServer server([&](const HttpRequest& r) {
    HttpResponse out;
    if (r.target == "/rss") {
      out.body =
          "<rss version=\"2.0\"><channel><title>S</title><image><url>/icon.png</url></image>"
          "<item><guid>1</guid><title>a</title></item></channel></rss>";
      return out;
    }
    out.headers.emplace_back("Content-Type", "image/png");
    out.body = png;
    return out;
  });
  int64_t feed = call_json("add_feed", {{"url", server.url("/rss")}})["ok"]["id"];
  EXPECT_EQ(call_text("refresh_feed_cmd", {{"feedId", feed}}), "\"fetched:1\"");
  ASSERT_EQ(icon_workers.size(), 1u);
  exec({"DELETE FROM feeds WHERE id = " + std::to_string(feed),
        "INSERT INTO feeds (id, url, title, created_at) VALUES (" + std::to_string(feed) +
            ", 'https://new.example/rss', 'New', 1)"});
  icon_workers[0]();
  auto stored = app->store.get_feed(feed);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->title, "New");
  EXPECT_FALSE((*stored)->icon);
}

TEST_F(FeedCommands, RefreshReportsBeforeTheIconIsLookedFor) {
  const std::string png = *platform::image::encode_png(platform::image::solid(16, 16, 0xFF0000FFu));
  std::atomic<int> icon_requests{0};
  HttpServer server([&](const HttpRequest& r) {
    HttpResponse out;
    if (r.target == "/rss") {
      out.body =
          "<rss version=\"2.0\"><channel><title>S</title><image><url>/icon.png</url></image>"
          "<item><guid>1</guid><title>a</title></item></channel></rss>";
      return out;
    }
    ++icon_requests;
    if (r.target != "/icon.png") out.status = 404;
    out.headers.emplace_back("Content-Type", "image/png");
    out.body = png;
    return out;
  });
  int64_t feed = call_json("add_feed", {{"url", server.url("/rss")}})["ok"]["id"];
  size_t before = shell.events().size();
  EXPECT_EQ(call_text("refresh_feed_cmd", {{"feedId", feed}}), "\"fetched:1\"");
  EXPECT_EQ(events_since(before), std::vector<std::string>{"refresh:feed-done"});
  EXPECT_EQ(icon_requests, 0) << "the outcome waited for the icon";
  ASSERT_EQ(icon_workers.size(), 1u);

  icon_workers[0]();
  EXPECT_EQ(icon_requests, 1);
  auto stored = app->store.get_feed(feed);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->icon.value_or("").rfind("data:image/png;base64,", 0), 0u);
  // The icon is looked for once per feed and run.
  EXPECT_EQ(call_text("refresh_feed_cmd", {{"feedId", feed}}), "\"fetched:0\"");
  EXPECT_EQ(icon_workers.size(), 1u);
}

// A pass that cannot read the queue of its next account fails the refresh of everything, after announcing the
// account that it already tried.
TEST_F(FeedCommands, RefreshAllFailsWhenTheAccountPassCannotReadTheDatabase) {
  HttpServer server([&](const HttpRequest&) {
    // Signing in to the first account takes the queue away from the second.
    (void)app->store.write<void>([](platform::sql::Connection& c) -> platform::sql::Result<void> {
      auto done = c.execute("ALTER TABLE account_pending_states RENAME TO gone");
      if (!done) return platform::unexpected(done.error());
      return {};
    });
    HttpResponse out;
    out.status = 500;
    return out;
  });
  exec(
      {"INSERT INTO accounts (id, kind, name, endpoint, username, credential, created_at) "
       "VALUES (1, 'miniflux', 'a', '" +
           server.url("/") + "', 'u', 'p', 1)",
       "INSERT INTO accounts (id, kind, name, endpoint, username, credential, created_at) "
       "VALUES (2, 'miniflux', 'b', 'http://127.0.0.1:9/', 'u', 'p', 1)"});
  size_t before = shell.events().size();
  std::string error = call_json("refresh_all").value("error", "");
  EXPECT_EQ(error.rfind("数据库错误: ", 0), 0u) << error;
  EXPECT_EQ(events_since(before), std::vector<std::string>{"accounts-changed"});
}

// The scheduler syncs the due accounts after its feed pass even when the due feeds cannot be read; only
// `refresh:idle` is left out then.
TEST_F(FeedCommands, SchedulerSyncsAccountsWhateverTheFeedPassGave) {
  exec(
      {"INSERT INTO accounts (id, kind, name, endpoint, username, credential, created_at) "
       "VALUES (1, 'miniflux', 'a', 'http://127.0.0.1:9/', 'u', 'p', 1)",
       "INSERT INTO feeds (id, url, title, created_at) VALUES (50, 'https://x.example/', X'00', 1)"});
  size_t before = shell.events().size();
  EXPECT_FALSE(tidewell_app_lib::scheduler_pass(*app, shell, 1'700'000'000)) << "a title stored as bytes";
  EXPECT_EQ(events_since(before), std::vector<std::string>{"accounts-changed"});

  // The failed sync leaves the account unsynced, so the next pass tries it again.
  exec({"DELETE FROM feeds WHERE id = 50"});
  before = shell.events().size();
  EXPECT_TRUE(tidewell_app_lib::scheduler_pass(*app, shell, 1'700'000'000));
  EXPECT_EQ(events_since(before), (std::vector<std::string>{"accounts-changed", "refresh:idle"}));
}

// A text that is no OPML is refused with the reader's own words; a document cut short imports what came before.
// Start-up goes on when the background work gets no thread: it is left out, and a later start runs it.
TEST_F(FeedCommands, BackgroundWorkWithoutAThreadIsLeftOutAndStartUpGoesOn) {
  ASSERT_TRUE(app->store.set_setting("startup_preload_enabled", "1"));
  {
    auto refused = RefusedStarts::all();
    EXPECT_NO_THROW(tidewell_app_lib::spawn_scheduler(*app, shell));
    EXPECT_NO_THROW(tidewell_app_lib::spawn_preload(*app, shell));
  }
  tidewell_app_lib::spawn_preload(*app, shell);
  EXPECT_EQ(shell.wait_for("preload:done"), "null");
  auto events = shell.events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "preload:done"), 1);
}

TEST_F(FeedCommands, OpmlImportRefusesWhatIsNoOpml) {
  struct Case {
    std::string text;
    std::string reply;
  } cases[] = {
      {"<html><body><a href=\"https://a.example/rss\">feed</a></body></html>", "error: 不是 OPML 文档"},
      {"just some words", "error: 不是 OPML 文档"},
      {"", "error: 不是 OPML 文档"},
      {"<opml><body><outline xmlUrl=\"http://127.0.0.1:9/a\"/><outline xmlUrl=\"http://127.0.0.1:9/cut",
       R"({"added":1,"skipped_existing":0,"failed":[["http://127.0.0.1:9/cut","文件在此条目中途结束，未导入"]]})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call_text("import_opml", {{"text", c.text}, {"folderId", nullptr}, {"honorOpmlFolders", false}}), c.reply)
        << c.text;
}

// A group whose folder cannot be looked up or made is one failure of the report; the rest of the import goes on,
// and the group's feeds are subscribed at the top level.
TEST_F(FeedCommands, OpmlImportReportsAGroupWhoseFolderFails) {
  exec({"CREATE TRIGGER no_folders BEFORE INSERT ON folders BEGIN SELECT RAISE(ABORT, 'folders are closed'); END"});
  std::string opml =
      "<opml><body><outline text=\"Tech\"><outline xmlUrl=\"http://127.0.0.1:9/b\"/>"
      "<outline xmlUrl=\"http://127.0.0.1:9/c\"/></outline><outline xmlUrl=\"http://127.0.0.1:9/a\"/></body></opml>";
  EXPECT_EQ(call_text("import_opml", {{"text", opml}, {"folderId", nullptr}, {"honorOpmlFolders", true}}),
            R"({"added":3,"skipped_existing":0,"failed":[["Tech","数据库错误: folders are closed"]]})");
  auto feeds = call_json("list_feeds");
  ASSERT_EQ(feeds["ok"].size(), 4u) << feeds.dump();  // the program's own notices feed and the three imported
  for (const auto& feed : feeds["ok"]) EXPECT_TRUE(feed["folder_id"].is_null()) << feed["url"];
}

// The proxy password stays on the native side: the page sees it masked, and the masked address it sends back
// stands for the stored one, whether it saves or tests it.
TEST_F(FeedCommands, TheProxyPasswordNeverReachesThePageAndAMaskedOneKeepsTheStoredPassword) {
  const std::string mask = "\u2022\u2022\u2022\u2022";
  std::mutex seen_mutex;
  std::vector<std::string> seen;  // the proxy credentials that the test's CONNECT carried
  HttpServer proxy([&](const HttpRequest& request) {
    std::lock_guard lock(seen_mutex);
    seen.push_back(request.header("proxy-authorization").value_or(""));
    HttpResponse refused;
    refused.status = 407;
    return refused;
  });
  const std::string port = std::to_string(proxy.port());
  const std::string stored = "http://harbour:Tide-Secret-42@127.0.0.1:" + port;
  ASSERT_EQ(call_text("set_proxy", {{"url", stored}}), "null");
  ASSERT_EQ(call_text("set_proxy_mode", {{"mode", "manual"}}), "null");

  Json shown = call_json("get_proxy")["ok"];
  EXPECT_EQ(shown["manual_url"], "http://harbour:" + mask + "@127.0.0.1:" + port);
  EXPECT_EQ(shown["effective"], shown["manual_url"]);
  EXPECT_EQ(shown.dump().find("Tide-Secret-42"), std::string::npos) << shown.dump();

  // Testing the masked field goes through the proxy with the stored password.
  EXPECT_NE(call_text("test_proxy", {{"url", shown["manual_url"]}}), "null");
  {
    std::lock_guard lock(seen_mutex);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "Basic " + platform::crypto::base64_encode("harbour:Tide-Secret-42"));
  }

  // A masked address that reaches another server is refused before anything is sent: that server never sees the
  // stored password.
  HttpServer elsewhere([&](const HttpRequest& request) {
    std::lock_guard lock(seen_mutex);
    seen.push_back(request.header("proxy-authorization").value_or(""));
    HttpResponse refused;
    refused.status = 407;
    return refused;
  });
  const std::string other_port = std::to_string(elsewhere.port());
  EXPECT_EQ(call_json("test_proxy", {{"url", "http://harbour:" + mask + "@127.0.0.1:" + other_port}})["error"],
            tidewell_core::feed::masked_proxy_refused);
  {
    std::lock_guard lock(seen_mutex);
    EXPECT_EQ(seen.size(), 1u);
  }

  struct Case {
    std::string sent;
    std::string kept;  // empty: refused, the stored address stays
  };
  const Case cases[] = {
      // Saved as shown: the stored password stays.
      {"http://harbour:" + mask + "@127.0.0.1:" + port, stored},
      // Edited around the mask but still the same server and user: the password stays.
      {"  HTTP://harbour:" + mask + "@127.0.0.1:" + port + "/ ",
       "HTTP://harbour:Tide-Secret-42@127.0.0.1:" + port + "/"},
      {"harbour:" + mask + "@127.0.0.1:" + port, "harbour:Tide-Secret-42@127.0.0.1:" + port},
      // Another port, host, scheme or user keeps the mask: refused, the password must be typed.
      {"http://harbour:" + mask + "@127.0.0.1:1080", ""},
      {"http://harbour:" + mask + "@127.0.0.2:" + port, ""},
      {"socks5://harbour:" + mask + "@127.0.0.1:" + port, ""},
      {"http://quay:" + mask + "@127.0.0.1:" + port, ""},
      // A new password typed: it replaces the stored one, wherever it goes.
      {"http://harbour:Quay-7@127.0.0.1:1080", "http://harbour:Quay-7@127.0.0.1:1080"},
      {"http://127.0.0.1:3128", "http://127.0.0.1:3128"},
  };
  for (const auto& c : cases) {
    if (c.kept.empty())
      EXPECT_EQ(call_json("set_proxy", {{"url", c.sent}})["error"], tidewell_core::feed::masked_proxy_refused)
          << c.sent;
    else
      ASSERT_EQ(call_text("set_proxy", {{"url", c.sent}}), "null") << c.sent;
    auto now = tidewell_core::feed::stored_proxy_url(app->store);
    ASSERT_TRUE(now && *now) << c.sent;
    EXPECT_EQ(**now, c.kept.empty() ? stored : c.kept) << c.sent;
    ASSERT_EQ(call_text("set_proxy", {{"url", stored}}), "null");
  }
  ASSERT_EQ(call_text("set_proxy_mode", {{"mode", "off"}}), "null");
}

TEST(ProxyMask, HidesThePasswordAloneWhereverTheUserInformationEnds) {
  const std::string mask = "\u2022\u2022\u2022\u2022";
  const std::pair<std::string, std::string> cases[] = {
      {"http://user:secret@127.0.0.1:7890", "http://user:" + mask + "@127.0.0.1:7890"},
      {"socks5://a:b:c@host:1080/", "socks5://a:" + mask + "@host:1080/"},
      {"http://u:p@ss@127.0.0.1:7890", "http://u:" + mask + "@127.0.0.1:7890"},
      {"http://u:p@ss:w@rd@host:1/a@b?c@d", "http://u:" + mask + "@host:1/a@b?c@d"},
      {"user:pw@proxy.example:8080", "user:" + mask + "@proxy.example:8080"},
      {"u:p@ss@proxy.example:8080", "u:" + mask + "@proxy.example:8080"},
      {"http://u:p%40ss@127.0.0.1:7890", "http://u:" + mask + "@127.0.0.1:7890"},
      {"http://user:@127.0.0.1:7890", "http://user:@127.0.0.1:7890"},
      {"http://:pw@127.0.0.1:7890", "http://:" + mask + "@127.0.0.1:7890"},
      {"http://host:1/a:b@c", "http://host:1/a:b@c"},
      {"http://127.0.0.1:7890", "http://127.0.0.1:7890"},
      {"http://user@host:1", "http://user@host:1"},
      {"", ""},
  };
  for (const auto& [url, shown] : cases) {
    EXPECT_EQ(tidewell_core::feed::masked_proxy_url(url), shown) << url;
    // What is shown stands for the address it masks, and for nothing else.
    auto back = tidewell_core::feed::unmasked_proxy_url(shown, {"http://other:pw@elsewhere:1", url});
    ASSERT_TRUE(back) << url;
    EXPECT_EQ(*back, url) << url;
  }
}

TEST(ProxyMask, PutsTheStoredPasswordBackOnlyAtItsOwnServerWhateverThePasswordHolds) {
  const std::string mask = "\u2022\u2022\u2022\u2022";
  struct Case {
    std::string stored, sent, kept;  // kept empty: refused
  };
  const Case cases[] = {
      {"http://u:p@ss@127.0.0.1:7890", "http://u:" + mask + "@127.0.0.1:7890/", "http://u:p@ss@127.0.0.1:7890/"},
      {"http://u:a:b@127.0.0.1:7890", "u:" + mask + "@127.0.0.1:7890", "u:a:b@127.0.0.1:7890"},
      {"http://u:p%40ss@Quay.Example:7890", "http://u:" + mask + "@quay.example:7890/",
       "http://u:p%40ss@quay.example:7890/"},
      {"socks5h://u:p@ss@127.0.0.1:1080", "socks5h://u:" + mask + "@127.0.0.1:1080/",
       "socks5h://u:p@ss@127.0.0.1:1080/"},
      // The same server under another user, or another server under the same user, keeps nothing.
      {"http://u:p@ss@127.0.0.1:7890", "http://v:" + mask + "@127.0.0.1:7890", ""},
      {"http://u:p@ss@127.0.0.1:7890", "http://u:" + mask + "@127.0.0.1.example:7890", ""},
      {"http://u:p@ss@127.0.0.1:7890", "http://u:" + mask + "@127.0.0.1", ""},
      {"http://u:p@ss@127.0.0.1:7890", "https://u:" + mask + "@127.0.0.1:7890", ""},
      // Nothing stored has a password for the mask to stand for.
      {"http://u:@127.0.0.1:7890", "http://u:" + mask + "@127.0.0.1:7890", ""},
      {"http://127.0.0.1:7890", "http://u:" + mask + "@127.0.0.1:7890", ""},
  };
  for (const auto& c : cases) {
    auto back = tidewell_core::feed::unmasked_proxy_url(c.sent, {c.stored});
    if (c.kept.empty()) {
      ASSERT_FALSE(back) << c.sent;
      EXPECT_EQ(back.error(), tidewell_core::feed::masked_proxy_refused) << c.sent;
    } else {
      ASSERT_TRUE(back) << c.sent;
      EXPECT_EQ(*back, c.kept) << c.sent;
    }
  }
}

}  // namespace
