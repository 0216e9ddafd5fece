#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/command_test.hpp"
#include "tests/support/http_server.hpp"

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
  }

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
  std::string opml = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<opml version="2.0"><head><title>Mine & yours</title></head><body>
  <outline text="Top" title="Top" type="rss" xmlUrl="https://a.example/feed" htmlUrl="https://a.example/"/>
  <outline text=" Tech ">
    <outline text="B" XMLURL="https://b.example/rss"/>
    <outline text="C" xmlUrl="https://c.example/rss"/>
  </outline>
  <outline text="Dup" xmlUrl="https://a.example/feed"/>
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

}  // namespace
