#include "core/feed/refresh.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "platform/tasks/pool.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/refused_starts.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using tidewell_core::feed::FeedOutcome;
using tidewell_core::feed::Fetcher;
using tidewell_core::store::Store;
using namespace test_support;

std::string rss(const std::vector<std::string>& guids) {
  std::string items;
  for (const auto& g : guids)
    items += "<item><guid>" + g + "</guid><title>T " + g + "</title><description>&lt;p&gt;Body " + g +
             " &lt;img src=&quot;/i/" + g + ".png&quot;&gt;&lt;/p&gt;</description><link>/a/" + g + "</link></item>";
  return "<?xml version=\"1.0\"?><rss "
         "version=\"2.0\"><channel><title>Site</title><link>https://"
         "site.example/</link>" +
         items + "</channel></rss>";
}

struct Fixture {
  TempDir dir;
  Store store = *Store::open(dir / "tidewell.db", platform::secrets::file_sealer(dir / "key"));
  Fetcher fetcher = *Fetcher::create();

  int64_t add_feed(const std::string& url) {
    return *store.write<int64_t>([&](platform::sql::Connection& c) -> platform::sql::Result<int64_t> {
      auto done = c.execute("INSERT INTO feeds (url, created_at) VALUES (?, 1)", url);
      if (!done) return platform::unexpected(done.error());
      return *c.scalar("SELECT id FROM feeds WHERE url = ?", url).value();
    });
  }
  tidewell_core::models::Feed feed(int64_t id) { return **store.get_feed(id); }
  std::vector<std::string> column(int64_t feed_id, const std::string& name) {
    return *store.read<std::vector<std::string>>(
        [&](platform::sql::Connection& c) -> platform::sql::Result<std::vector<std::string>> {
          std::vector<std::string> values;
          auto done = c.query(
              "SELECT COALESCE(" + name + ", '') FROM articles WHERE feed_id = ? ORDER BY id",
              [&](platform::sql::Row& r) { values.push_back(r.text(0)); }, feed_id);
          if (!done) return platform::unexpected(done.error());
          return values;
        });
  }
};

TEST(Refresh, StoresNewItemsOnceAndKeepsValidatorsAfterNotModified) {
  std::atomic<int> version{1};
  HttpServer server([&](const HttpRequest& r) {
    HttpResponse response;
    std::string etag = "\"v" + std::to_string(version.load()) + "\"";
    if (r.header("if-none-match") == etag) {
      response.status = 304;
      return response;
    }
    response.headers = {{"ETag", etag}};
    response.body = version == 1 ? rss({"b", "a"}) : rss({"c", "b", "a"});
    return response;
  });
  Fixture f;
  int64_t id = f.add_feed(server.url("/feed.xml"));
  std::vector<int64_t> hooked;
  tidewell_core::feed::RefreshHooks hooks;
  hooks.on_new_articles = [&](const std::vector<int64_t>& ids) { hooked.insert(hooked.end(), ids.begin(), ids.end()); };

  auto first = tidewell_core::feed::refresh_feed(f.store, f.fetcher, f.feed(id), hooks);
  ASSERT_EQ(first.kind, FeedOutcome::Kind::Fetched) << first.error;
  EXPECT_EQ(first.new_articles, 2);
  // Undated items list by id descending, so the feed's first item goes in last.
  EXPECT_EQ(f.column(id, "guid"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(f.column(id, "link")[0], server.url("/a/a"));
  EXPECT_EQ(f.column(id, "content_text")[0], "Body a");
  EXPECT_EQ(f.column(id, "summary")[0], "Body a");
  EXPECT_EQ(f.column(id, "image_url")[0], server.url("/i/a.png"));
  EXPECT_EQ(f.feed(id).title, "Site");
  EXPECT_EQ(f.feed(id).etag, "\"v1\"");
  EXPECT_EQ(hooked.size(), 2u);

  auto unchanged = tidewell_core::feed::refresh_feed(f.store, f.fetcher, f.feed(id), hooks);
  EXPECT_EQ(unchanged.kind, FeedOutcome::Kind::NotModified);
  EXPECT_EQ(f.feed(id).etag, "\"v1\"");

  version = 2;
  auto second = tidewell_core::feed::refresh_feed(f.store, f.fetcher, f.feed(id), hooks);
  ASSERT_EQ(second.kind, FeedOutcome::Kind::Fetched) << second.error;
  EXPECT_EQ(second.new_articles, 1);
  EXPECT_EQ(f.column(id, "guid"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(f.feed(id).etag, "\"v2\"");
  EXPECT_EQ(hooked.size(), 3u);
}

TEST(Refresh, FailureCountsUpKeepsArticlesAndSparesOtherFeeds) {
  std::atomic<bool> broken{false};
  HttpServer server([&](const HttpRequest& r) {
    HttpResponse response;
    if (r.target == "/bad.xml" && broken) {
      response.body = "<html><body>not a feed</body></html>";
      return response;
    }
    response.headers = {{"ETag", "\"e\""}};
    response.body = rss({"x"});
    return response;
  });
  Fixture f;
  int64_t bad = f.add_feed(server.url("/bad.xml"));
  int64_t good = f.add_feed(server.url("/good.xml"));
  auto first = tidewell_core::feed::refresh_feeds(f.store, f.fetcher, {f.feed(bad), f.feed(good)});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].outcome.kind, FeedOutcome::Kind::Fetched);

  broken = true;
  auto bad_feed = f.feed(bad);
  bad_feed.etag.reset();  // the broken reply must be read, not answered 304
  for (int n = 1; n <= 2; ++n) {
    auto results = tidewell_core::feed::refresh_feeds(f.store, f.fetcher, {bad_feed, f.feed(good)});
    EXPECT_EQ(results[0].feed_id, bad);
    EXPECT_EQ(results[0].outcome.kind, FeedOutcome::Kind::Failed);
    EXPECT_FALSE(results[0].outcome.error.empty());
    EXPECT_EQ(results[1].outcome.kind, FeedOutcome::Kind::Fetched);
    EXPECT_EQ(results[1].outcome.new_articles, 0);
    EXPECT_EQ(f.feed(bad).fail_count, n);
  }
  EXPECT_EQ(f.feed(bad).etag, "\"e\"");  // validators belong to the last success
  EXPECT_EQ(f.column(bad, "guid").size(), 1u);
  EXPECT_EQ(f.feed(good).fail_count, 0);
}

// A feed removed while its reply was on the way may have left its id to a feed added since: the late reply
// writes nothing, neither articles nor the fetch's bookkeeping, into the newcomer.
TEST(Refresh, AReplyForARemovedFeedLeavesTheFeedThatTookItsIdAlone) {
  struct Case {
    const char* what;
    int status;
    std::string body;
  } cases[] = {
      {"new items", 200, rss({"old-1", "old-2"})},
      {"not modified", 304, ""},
      {"a failure", 500, "down"},
      {"not a feed", 200, "<html><body>moved</body></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    int64_t id = 0;
    HttpServer server([&](const HttpRequest&) {
      EXPECT_TRUE(f.store.write<void>([&](platform::sql::Connection& conn) -> platform::sql::Result<void> {
        QM_CHECK(conn.execute("DELETE FROM feeds WHERE id = ?", id));
        QM_CHECK(
            conn.execute("INSERT INTO feeds (id, url, title, created_at) VALUES (?, 'https://new.example/', "
                         "'Newcomer', 2)",
                         id));
        return {};
      }));
      HttpResponse response;
      response.status = c.status;
      response.headers = {{"ETag", "\"old\""}};
      response.body = c.body;
      return response;
    });
    id = f.add_feed(server.url("/feed.xml"));
    auto outcome = tidewell_core::feed::refresh_feed(f.store, f.fetcher, f.feed(id));
    EXPECT_NE(outcome.kind, FeedOutcome::Kind::Failed) << outcome.error;
    EXPECT_EQ(outcome.new_articles, 0);
    auto now = f.feed(id);
    EXPECT_EQ(now.url, "https://new.example/");
    EXPECT_EQ(now.title, "Newcomer");
    EXPECT_TRUE(f.column(id, "guid").empty());
    EXPECT_EQ(now.fail_count, 0);
    EXPECT_FALSE(now.last_fetched_at);
    EXPECT_FALSE(now.etag);
  }
}

// A refresh that gets fewer threads than it asks for, down to the calling one alone, still fetches every feed
// and every full-text page, and throws nothing at the task that runs it.
TEST(Refresh, FeedsAndPagesAreAllFetchedWithTheThreadsThereAre) {
  std::string story;
  for (int i = 0; i < 5; ++i)
    story += "<p>Paragraph " + std::to_string(i) +
             " of the page itself, with enough words, commas, and clauses to read as prose, not as a menu.</p>";
  HttpServer server([&](const HttpRequest& r) {
    HttpResponse response;
    response.body = r.target.rfind("/a/", 0) == 0
                        ? "<html><head><title>Page</title></head><body><article>" + story + "</article></body></html>"
                        : rss({r.target.substr(1, 2) + "-1", r.target.substr(1, 2) + "-2"});
    return response;
  });
  struct Case {
    const char* name;
    std::function<RefusedStarts()> refuse;
  };
  const Case cases[] = {
      {"no thread", RefusedStarts::all},
      {"the first helper refused", [] { return RefusedStarts::only(1); }},
      {"the third start refused", [] { return RefusedStarts::only(3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::vector<tidewell_core::models::Feed> feeds;
    for (const char* name : {"f1", "f2", "f3"}) {
      int64_t id = f.add_feed(server.url(std::string("/") + name + ".xml"));
      ASSERT_TRUE(f.store.write<int64_t>([&](platform::sql::Connection& conn) -> platform::sql::Result<int64_t> {
        auto done = conn.execute("UPDATE feeds SET parse_mode = 'fulltext' WHERE id = ?", id);
        if (!done) return platform::unexpected(done.error());
        return id;
      }));
      feeds.push_back(f.feed(id));
    }
    std::vector<tidewell_core::feed::FeedFinished> results;
    {
      auto refused = c.refuse();
      ASSERT_NO_THROW(results = tidewell_core::feed::refresh_feeds(f.store, f.fetcher, feeds));
    }
    ASSERT_EQ(results.size(), feeds.size());
    for (size_t i = 0; i < feeds.size(); ++i) {
      EXPECT_EQ(results[i].outcome.kind, FeedOutcome::Kind::Fetched) << results[i].outcome.error;
      EXPECT_EQ(results[i].outcome.new_articles, 2);
      for (const std::string& text : f.column(feeds[i].id, "content_text"))
        EXPECT_NE(text.find("Paragraph 4 of the page itself"), std::string::npos) << text;
    }
  }
}

// The server holds the first feed's fetch while the process's tasks are stopped, as the quit does: the stop
// must end the fetch at once, record nothing of it, and leave the feed after it untried. Exits 0 when so.
[[noreturn]] void quit_during_a_held_fetch() {
  std::promise<void> arrived;
  std::atomic<bool> once{false};
  HttpServer server([&](const HttpRequest&) {
    if (!once.exchange(true)) arrived.set_value();
    HttpResponse response;
    response.stall = HttpResponse::Stall::before_headers;
    return response;
  });
  Fixture f;
  int64_t held = f.add_feed(server.url("/held.xml"));
  int64_t next = f.add_feed(server.url("/next.xml"));
  auto& tasks = platform::tasks::process_tasks();
  tasks.spawn([&] { tidewell_core::feed::refresh_feeds(f.store, f.fetcher, {f.feed(held), f.feed(next)}, {}, 1); });
  arrived.get_future().wait();
  // Without the stop reaching the transfer, the fetch would wait for its 30 s time-out.
  bool stopped = tasks.stop(std::chrono::seconds(20));
  auto a = f.feed(held), b = f.feed(next);
  std::fprintf(stderr, "stopped %d, fail counts %lld %lld, requests %d\n", stopped,
               static_cast<long long>(a.fail_count), static_cast<long long>(b.fail_count), server.requests());
  bool clean = stopped && a.fail_count == 0 && b.fail_count == 0 && !a.last_fetched_at && !b.last_fetched_at &&
               server.requests() == 1;
  std::_Exit(clean ? 0 : 1);
}

// Stopping the process's tasks is for good, so the quit runs in a child process.
TEST(RefreshDeathTest, AQuitEndsAHeldFetchWithoutCountingAFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(quit_during_a_held_fetch(), ::testing::ExitedWithCode(0), "");
}

TEST(Refresh, EveryPassLeavesOutMutedBooksAndAccountFeeds) {
  Fixture f;
  int64_t plain = f.add_feed("https://a.example/feed");
  int64_t muted = f.add_feed("https://b.example/feed");
  f.add_feed("ebook://localhost/book/1");
  ASSERT_TRUE(f.store.write<void>([&](platform::sql::Connection& c) -> platform::sql::Result<void> {
    for (const char* statement :
         {"UPDATE feeds SET muted = 1 WHERE url = 'https://b.example/feed'",
          "INSERT INTO accounts (id, kind, name, endpoint, username, credential, created_at) "
          "VALUES (1, 'miniflux', 'm', 'http://127.0.0.1:9/', 'u', 'p', 1)",
          "INSERT INTO feeds (url, created_at, account_id) VALUES ('quillmoor-account://1/7', 1, 1)"}) {
      auto done = c.execute(statement);
      if (!done) return platform::unexpected(done.error());
    }
    return {};
  }));
  ASSERT_TRUE(f.feed(muted).muted);
  using Selection = tidewell_core::Result<std::vector<tidewell_core::models::Feed>>;
  struct Case {
    const char* pass;
    Selection feeds;
  } cases[] = {
      {"due", f.store.due_feeds(1'700'000'000)},
      {"all", f.store.all_active_feeds()},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.feeds) << c.pass;
    std::vector<int64_t> ids;
    for (const auto& feed : *c.feeds)
      if (!feed.is_system) ids.push_back(feed.id);
    EXPECT_EQ(ids, std::vector<int64_t>{plain}) << c.pass;
  }
}

}  // namespace

namespace {

TEST(Refresh, ARepeatedItemKeepsItsFirstCopy) {
  std::string feed =
      "<rss version=\"2.0\"><channel><title>S</title>"
      "<item><guid>x</guid><title>first x</title></item>"
      "<item><guid>y</guid><title>y</title></item>"
      "<item><guid>x</guid><title>later x</title></item></channel></rss>";
  auto prepared = tidewell_core::feed::prepare_feed(feed, std::nullopt, "https://site.example/feed");
  ASSERT_TRUE(prepared) << prepared.error().display();
  std::vector<std::string> titles;
  for (const auto& a : prepared->articles) titles.push_back(a.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"y", "first x"})) << "reversed for insertion, one copy of x";
}

}  // namespace
