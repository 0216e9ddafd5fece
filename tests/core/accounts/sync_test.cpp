#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "core/accounts/engine.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/url/form.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace tidewell_core::accounts;
using platform::json::Json;
using test_support::HttpRequest;
using test_support::HttpResponse;
using tidewell_core::store::Store;

struct Item {
  int id;
  int feed;
  bool read = false, starred = false;
};

// One remote account as a scripted server of any of the four kinds serves it.
class Remote {
 public:
  explicit Remote(AccountKind kind)
      : kind_(kind), server_([this](const HttpRequest &r) {
          if (before) before(r);
          return handle(r);
        }) {
    for (int i = 1; i <= 3; ++i) items.push_back({100 + i, i <= 2 ? 1 : 2});
  }

  std::string endpoint() const { return kind_ == AccountKind::Fever ? server_.url("/fever/") : server_.url("/"); }
  std::vector<std::string> uploads() {
    std::lock_guard g(m_);
    return uploads_;
  }

  std::vector<Item> items;
  bool drop_list = false;                   // answer the subscription listing without its list
  int fail_page_at = -1;                    // answer this item offset with 500, once
  size_t reader_page = 0;                   // Reader: items per page with a continuation, 0 for all at once
  int refuse_continuation = 0;              // Reader: answer a continuation with this status, once
  std::vector<std::string> reader_cursors;  // Reader: the continuation of each page request, "" for none
  int reader_refusal = 401;                 // Reader: the status of a refused sign-in
  size_t miniflux_page = 2;                 // Miniflux: entries per page
  std::string content = "<p>x</p>";         // Miniflux: each entry's content
  int unreadable_entry = 0;                 // Miniflux: the entry whose own address answers `entry_status`
  int entry_status = 404;
  // Paging that never ends by itself. Reader: no item and a new continuation on every page; the others
  // ignore their paging parameter and answer the first page again, with a total that promises more.
  bool endless = false;
  bool reader_cycle = false;  // Reader: one item a page, the continuations going "A", "B", "A", ...
  int page_requests() {
    std::lock_guard g(m_);
    return page_requests_;
  }
  // Runs on the connection's thread before the request is handled, outside the lock.
  std::function<void(const HttpRequest &)> before;

 private:
  Json feeds_json() const {
    Json out = Json::array();
    for (int f : {1, 2}) {
      std::string group = f == 1 ? "Tech" : "";
      switch (kind_) {
        case AccountKind::Miniflux:
          out.push_back({{"id", f},
                         {"feed_url", "http://x/" + std::to_string(f)},
                         {"title", "Feed " + std::to_string(f)},
                         {"site_url", "http://x"},
                         {"category", {{"title", group.empty() ? "All" : group}}}});
          break;
        case AccountKind::Ttrss:
          out.push_back({{"id", f}, {"feed_url", "http://x/"}, {"title", "Feed"}, {"cat_id", f == 1 ? 7 : 0}});
          break;
        case AccountKind::Fever:
          out.push_back({{"id", f}, {"url", "http://x/"}, {"title", "Feed"}});
          break;
        default: {
          Json s = {{"id", "feed/" + std::to_string(f)}, {"url", "http://x/"}, {"title", "Feed"}};
          s["categories"] = group.empty() ? Json::array() : Json::array({{{"label", group}}});
          out.push_back(s);
        }
      }
    }
    return out;
  }

  Json item_json(const Item &i) const {
    switch (kind_) {
      case AccountKind::Miniflux:
        return {{"id", i.id},
                {"feed_id", i.feed},
                {"title", "T"},
                {"content", content},
                {"status", i.read ? "read" : "unread"},
                {"starred", i.starred}};
      case AccountKind::Ttrss:
        return {{"id", i.id}, {"feed_id", i.feed}, {"title", "T"}, {"unread", !i.read}, {"marked", i.starred}};
      case AccountKind::Fever:
        return {{"id", i.id},
                {"feed_id", i.feed},
                {"title", "T"},
                {"is_read", i.read ? 1 : 0},
                {"is_saved", i.starred ? 1 : 0}};
      default: {
        Json cats = Json::array({"user/-/state/com.google/reading-list"});
        if (i.read) cats.push_back("user/-/state/com.google/read");
        if (i.starred) cats.push_back("user/-/state/com.google/starred");
        return {{"id", std::to_string(i.id)},
                {"origin", {{"streamId", "feed/" + std::to_string(i.feed)}}},
                {"categories", cats}};
      }
    }
  }

  Item *find(int id) {
    for (auto &i : items)
      if (i.id == id) return &i;
    return nullptr;
  }

  static HttpResponse text(int code, std::string body = {}) {
    HttpResponse r;
    r.status = code;
    r.body = std::move(body);
    return r;
  }
  static HttpResponse json(const Json &body) { return text(200, body.dump()); }

  HttpResponse handle(const HttpRequest &r) {
    std::lock_guard g(m_);
    std::string path = r.target.substr(0, r.target.find('?'));
    std::string query = r.target.find('?') == std::string::npos ? "" : r.target.substr(r.target.find('?') + 1);
    auto q = platform::url::parse_form(query);
    auto get = [](const auto &pairs, const std::string &key) {
      for (const auto &[k, v] : pairs)
        if (k == key) return v;
      return std::string();
    };
    switch (kind_) {
      case AccountKind::Miniflux: {
        if (r.header("x-auth-token") != "secret-marker") return text(401);
        if (path == "/v1/me") return json({{"id", 1}});
        if (path == "/v1/feeds") return drop_list ? json({{"error_message", "busy"}}) : json(feeds_json());
        if (path == "/v1/entries" && r.method == "GET") {
          if (auto capped = count_page()) return *capped;
          size_t offset = endless ? 0 : std::stoul(get(q, "offset"));
          if (int(offset) == fail_page_at) {
            fail_page_at = -1;
            return text(500);
          }
          // Pages of two by default, so that three items take two pages and a third request.
          Json entries = Json::array();
          for (size_t k = offset; k < items.size() && k < offset + miniflux_page; ++k)
            entries.push_back(item_json(items[k]));
          pages_.push_back(offset);
          return json({{"total", endless ? size_t{1'000'000} : items.size()}, {"entries", entries}});
        }
        if (path == "/v1/entries" && r.method == "PUT") {
          uploads_.push_back("PUT " + r.body);
          return text(204);
        }
        if (path.rfind("/v1/entries/", 0) == 0 && r.method == "GET") {
          int id = std::stoi(path.substr(12));
          Item *i = find(id);
          if (id == unreadable_entry) return text(entry_status);
          if (!i) return text(404);
          return json(item_json(*i));
        }
        if (r.method == "PUT") {
          uploads_.push_back("PUT " + path);
          return text(204);
        }
        return text(404);
      }
      case AccountKind::Ttrss: {
        Json body = Json::parse(r.body);
        std::string op = body["op"];
        if (op == "login") return json({{"status", 0}, {"content", {{"session_id", "sid1"}}}});
        if (body.value("sid", "") != "sid1") return json({{"status", 1}, {"content", {{"error", "NOT_LOGGED_IN"}}}});
        if (op == "getCategories")
          return json({{"status", 0}, {"content", Json::array({{{"id", 7}, {"title", "Tech"}}})}});
        if (op == "getFeeds") return json({{"status", 0}, {"content", drop_list ? Json(nullptr) : feeds_json()}});
        if (op == "getHeadlines") {
          if (auto capped = count_page()) return *capped;
          // The whole list whatever "skip" says, as a server that ignores it answers; a list shorter than a
          // page ends the paging all the same.
          Json content = Json::array();
          for (const auto &i : items) content.push_back(item_json(i));
          return json({{"status", 0}, {"content", content}});
        }
        if (op == "updateArticle") {
          body.erase("sid");
          uploads_.push_back(body.dump());
          return json({{"status", 0}, {"content", {{"status", "OK"}}}});
        }
        return json({{"status", 1}});
      }
      case AccountKind::Fever: {
        auto form = platform::url::parse_form(r.body);
        if (path != "/fever/" || get(form, "api_key") != platform::crypto::md5_hex("fv:pw")) return json({{"auth", 0}});
        if (!get(form, "mark").empty()) {
          uploads_.push_back(r.body.substr(r.body.find('&') + 1));
          return json({{"auth", 1}});
        }
        if (query.find("&feeds") != std::string::npos)
          return drop_list ? json({{"auth", 1}}) : json({{"auth", 1}, {"feeds", feeds_json()}});
        if (query.find("&groups") != std::string::npos)
          return json({{"auth", 1},
                       {"groups", Json::array({{{"id", 4}, {"title", "Tech"}}})},
                       {"feeds_groups", Json::array({{{"group_id", 4}, {"feed_ids", "1"}}})}});
        if (query.find("&items") != std::string::npos) {
          if (auto capped = count_page()) return *capped;
          Json list = Json::array();
          int since = endless ? 0 : std::stoi(get(q, "since_id"));
          for (const auto &i : items)
            if (i.id > since) list.push_back(item_json(i));
          return json({{"auth", 1}, {"items", list}});
        }
        return json({{"auth", 1}});
      }
      default: {
        if (path == "/accounts/ClientLogin") {
          auto form = platform::url::parse_form(r.body);
          // As FreshRSS answers a wrong password.
          if (get(form, "Passwd") != "secret-marker") return text(reader_refusal, "Unauthorized!\n");
          return text(200, "SID=a\nAuth=tok\n");
        }
        if (r.header("authorization") != "GoogleLogin auth=tok") return text(401);
        // FreshRSS ends its action token with a line feed.
        if (path == "/reader/api/0/token") return text(200, "edit-token\n");
        if (path == "/reader/api/0/subscription/list")
          return drop_list ? json(Json::object()) : json({{"subscriptions", feeds_json()}});
        if (path ==
            "/reader/api/0/stream/contents/user/-/state/com.google/"
            "reading-list") {
          std::string c = get(q, "c");
          reader_cursors.push_back(c);
          if (auto capped = count_page()) return *capped;
          if (endless) return json({{"items", Json::array()}, {"continuation", "k" + std::to_string(page_requests_)}});
          if (reader_cycle) {
            size_t at = c.empty() ? 0 : c == "A" ? 1 : 2;
            Json list = Json::array();
            if (at < items.size()) list.push_back(item_json(items[at]));
            return json({{"items", list}, {"continuation", c == "A" ? "B" : "A"}});
          }
          if (!c.empty() && refuse_continuation) return text(std::exchange(refuse_continuation, 0));
          size_t from = c.empty() ? 0 : std::stoul(c);
          size_t to = reader_page ? std::min(items.size(), from + reader_page) : items.size();
          Json list = Json::array();
          for (size_t k = from; k < to; ++k) list.push_back(item_json(items[k]));
          Json reply = {{"items", list}};
          if (to < items.size()) reply["continuation"] = std::to_string(to);
          return json(reply);
        }
        if (path == "/reader/api/0/edit-tag" || path == "/reader/api/0/subscription/edit") {
          // A strict server: a token with anything around it is no token.
          if (get(platform::url::parse_form(r.body), "T") != "edit-token") return text(401, "Unauthorized!");
          uploads_.push_back(r.body);
          return text(200, "OK");
        }
        return text(404);
      }
    }
  }

  // Counts a page request; past a bound that no test reaches it answers 500, so that paging without end
  // fails the sync instead of hanging the test.
  std::optional<HttpResponse> count_page() {
    if (++page_requests_ > 100) return text(500);
    return std::nullopt;
  }

  AccountKind kind_;
  int page_requests_ = 0;
  std::mutex m_;
  std::vector<std::string> uploads_;
  std::vector<size_t> pages_;
  test_support::HttpServer server_;
};

class AccountSync : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Store::open(dir_ / "tidewell.db", platform::secrets::file_sealer(dir_ / "key"));
    ASSERT_TRUE(opened);
    store_ = std::make_unique<Store>(std::move(*opened));
  }

  int64_t connect(Remote &remote, AccountKind kind) {
    std::string user = kind == AccountKind::Miniflux ? "" : "fv";
    std::string pass = kind == AccountKind::Fever ? "pw" : "secret-marker";
    auto account = connect_account(*store_, {kind, " Mine ", remote.endpoint(), user, pass}, std::nullopt);
    EXPECT_TRUE(account) << (account ? "" : account.error().display());
    return account ? account->id : 0;
  }

  // The reading library's own mark operations, which queue the change for upload.
  void queue(int64_t article_id, const char *field, bool value) {
    auto done =
        std::string(field) == "read" ? store_->set_read(article_id, value) : store_->set_starred(article_id, value);
    ASSERT_TRUE(done);
  }

  // remote id -> (article id, read, starred)
  std::map<std::string, std::tuple<int64_t, bool, bool>> articles(int64_t account) {
    std::map<std::string, std::tuple<int64_t, bool, bool>> out;
    (void)store_->read<void>([&](platform::sql::Connection &c) {
      return c.query(
          "SELECT aa.remote_id, a.id, a.read, a.starred FROM account_articles "
          "aa JOIN articles a ON a.id = aa.article_id "
          "WHERE aa.account_id = ?",
          [&](platform::sql::Row &r) {
            out[r.text(0)] = {r.integer(1), r.integer(2) != 0, r.integer(3) != 0};
          },
          account);
    });
    return out;
  }

  int64_t count(const std::string &sql) {
    return *store_->read<int64_t>([&](platform::sql::Connection &c) -> platform::sql::Result<int64_t> {
      QM_TRY(auto n, c.scalar(sql));
      return n.value_or(0);
    });
  }

  test_support::TempDir dir_;
  std::unique_ptr<Store> store_;
};

TEST_F(AccountSync, MirrorsAndUploadsForEveryKind) {
  struct Case {
    AccountKind kind;
    std::string id_of_101;
    std::vector<std::string> uploads;
  } cases[] = {
      {AccountKind::FreshRss,
       "101",
       {"i=101&a=user%2F-%2Fstate%2Fcom.google%2Fread&T=edit-token",
        "i=102&a=user%2F-%2Fstate%2Fcom.google%2Fstarred&T=edit-token"}},
      {AccountKind::GoogleReader,
       "101",
       {"i=101&a=user%2F-%2Fstate%2Fcom.google%2Fread&T=edit-token",
        "i=102&a=user%2F-%2Fstate%2Fcom.google%2Fstarred&T=edit-token"}},
      {AccountKind::Miniflux, "101", {R"(PUT {"entry_ids":[101],"status":"read"})", "PUT /v1/entries/102/bookmark"}},
      {AccountKind::Ttrss,
       "101",
       {R"({"op":"updateArticle","article_ids":"101","field":2,"mode":0})",
        R"({"op":"updateArticle","article_ids":"102","field":0,"mode":1})"}},
      {AccountKind::Fever, "101", {"mark=item&as=read&id=101", "mark=item&as=saved&id=102"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(kind_word(c.kind)));
    Remote remote(c.kind);
    int64_t account = connect(remote, c.kind);
    auto report = sync_account(*store_, account);
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(report->feeds, 2);
    EXPECT_EQ(report->articles, 3);
    EXPECT_EQ(report->notice.has_value(), c.kind == AccountKind::Fever);
    EXPECT_EQ(count("SELECT count(*) FROM feeds WHERE account_id = " + std::to_string(account)), 2);
    // Each account's group gets a folder of its own; the later ones are named
    // after their account.
    EXPECT_EQ(count("SELECT count(*) FROM feeds d JOIN account_folders af ON "
                    "af.folder_id = d.folder_id "
                    "JOIN folders f ON f.id = af.folder_id WHERE "
                    "af.remote_name = 'Tech' AND f.name IN ('Tech', "
                    "'Tech \u00b7 " +
                    std::to_string(account) + "') AND d.account_id = " + std::to_string(account)),
              1);
    auto first = articles(account);
    ASSERT_EQ(first.size(), 3u);
    queue(std::get<0>(first["101"]), "read", true);
    queue(std::get<0>(first["102"]), "starred", true);
    // The service has not taken them yet, so a listing made now keeps the local
    // change.
    remote.items[0].read = false;
    report = sync_account(*store_, account);
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(report->uploaded, 2);
    EXPECT_EQ(remote.uploads(), c.uploads);
    auto second = articles(account);
    for (const auto &[remote_id, row] : first) EXPECT_EQ(std::get<0>(second[remote_id]), std::get<0>(row));
    EXPECT_EQ(count("SELECT count(*) FROM account_pending_states"), 0);
    auto row = store_->get_account(account);
    EXPECT_EQ((*row)->last_error, std::nullopt);
    EXPECT_TRUE((*row)->last_synced_at);
  }
}

TEST_F(AccountSync, KeepsMirroredFeedsWhenTheListIsMissing) {
  for (AccountKind kind : {AccountKind::GoogleReader, AccountKind::Miniflux, AccountKind::Ttrss, AccountKind::Fever}) {
    SCOPED_TRACE(std::string(kind_word(kind)));
    Remote remote(kind);
    int64_t account = connect(remote, kind);
    ASSERT_TRUE(sync_account(*store_, account));
    remote.drop_list = true;
    EXPECT_FALSE(sync_account(*store_, account));
    EXPECT_EQ(count("SELECT count(*) FROM feeds WHERE account_id = " + std::to_string(account)), 2);
    EXPECT_EQ((*store_->get_account(account))->last_error, std::string(kSyncFailed));
  }
}

TEST_F(AccountSync, ResumesAtThePageWhereItWasCutOff) {
  Remote remote(AccountKind::Miniflux);
  for (int i = 4; i <= 5; ++i) remote.items.push_back({100 + i, 2});
  int64_t account = connect(remote, AccountKind::Miniflux);
  remote.fail_page_at = 4;  // the third page
  EXPECT_EQ(sync_account(*store_, account).error().display(), "HTTP 状态异常: 500");
  EXPECT_EQ((*store_->get_account(account))->sync_cursor, "4");
  EXPECT_EQ(articles(account).size(), 4u);
  auto report = sync_account(*store_, account);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->articles, 1);  // only the page it had not stored
  EXPECT_EQ((*store_->get_account(account))->sync_cursor, "");
  EXPECT_EQ(articles(account).size(), 5u);
}

TEST_F(AccountSync, ReaderStartsOverWhenItsContinuationIsRefused) {
  struct Case {
    int status;
    std::string cursor_after;
    std::vector<std::string> next_requests;
  } cases[] = {
      {400, "", {"", "2"}}, {404, "", {"", "2"}}, {500, "2", {"2"}},  // only a refused continuation is forgotten
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.status);
    Remote remote(AccountKind::GoogleReader);
    remote.reader_page = 2;
    remote.refuse_continuation = c.status;
    int64_t account = connect(remote, AccountKind::GoogleReader);
    auto failed = sync_account(*store_, account);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "HTTP 状态异常: " + std::to_string(c.status));
    EXPECT_EQ((*store_->get_account(account))->sync_cursor, c.cursor_after);
    remote.reader_cursors.clear();
    ASSERT_TRUE(sync_account(*store_, account));
    EXPECT_EQ(remote.reader_cursors, c.next_requests);
    EXPECT_EQ(articles(account).size(), 3u);
  }
}

// A service whose paging never ends by itself must not keep the sync, and the account's turn, for ever:
// the pass ends at a page with nothing new or at a cursor it has already been at.
TEST_F(AccountSync, EndsAPassWhosePagingWouldNeverEnd) {
  struct Case {
    const char *name;
    AccountKind kind;
    int items;  // on the server; 0 keeps the fixture's three
    bool endless, cycle;
    int requests, received, stored;
  } cases[] = {
      {"reader: empty pages, new continuations", AccountKind::GoogleReader, 0, true, false, 1, 0, 0},
      {"reader: continuations that come round again", AccountKind::FreshRss, 0, false, true, 3, 3, 3},
      {"miniflux: the offset ignored", AccountKind::Miniflux, 0, true, false, 2, 4, 2},
      {"ttrss: skip ignored, 200 headlines each time", AccountKind::Ttrss, 200, true, false, 2, 400, 200},
      {"fever: since_id ignored, 50 items each time", AccountKind::Fever, 50, true, false, 2, 100, 50},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Remote remote(c.kind);
    if (c.items) {
      remote.items.clear();
      for (int i = 1; i <= c.items; ++i) remote.items.push_back({100 + i, 1 + i % 2});
    }
    remote.endless = c.endless;
    remote.reader_cycle = c.cycle;
    int64_t account = connect(remote, c.kind);
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass);
      int before = remote.page_requests();
      auto report = sync_account(*store_, account);
      ASSERT_TRUE(report) << report.error().display();
      EXPECT_EQ(remote.page_requests() - before, c.requests);
      EXPECT_EQ(report->articles, c.received);
      EXPECT_EQ(articles(account).size(), size_t(c.stored));
      EXPECT_EQ((*store_->get_account(account))->sync_cursor, "");
    }
  }
}

TEST_F(AccountSync, TwoSyncsOfOneAccountNeverOverlapAndAStalledOneBlocksNoWrite) {
  Remote remote(AccountKind::Miniflux);
  int64_t account = connect(remote, AccountKind::Miniflux);
  ASSERT_TRUE(sync_account(*store_, account));
  int64_t article = std::get<0>(articles(account)["101"]);

  std::mutex m;
  std::condition_variable cv;
  bool stalled = false, released = false, overlapped = false;
  int active = 0, sign_ins = 0;
  remote.before = [&](const HttpRequest &r) {
    std::unique_lock lock(m);
    std::string path = r.target.substr(0, r.target.find('?'));
    if (path == "/v1/me") {
      ++sign_ins;
      overlapped = overlapped || ++active > 1;
    } else if (path == "/v1/feeds" && !stalled) {
      stalled = true;
      cv.notify_all();
      cv.wait(lock, [&] { return released; });
    } else if (path == "/v1/entries" && r.target.find("offset=2") != std::string::npos) {
      --active;  // the last page of a pass
    }
  };
  tidewell_core::Result<AccountSyncReport> first = platform::unexpected(tidewell_core::Error::not_found("unset"));
  tidewell_core::Result<AccountSyncReport> second = first;
  std::thread a([&] { first = sync_account(*store_, account); });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return stalled; });
  }
  std::thread b([&] { second = sync_account(*store_, account); });
  // The first sync waits on the service and holds no connection or writer turn.
  EXPECT_TRUE(store_->set_read(article, true));
  EXPECT_TRUE(store_->set_starred(article, true));
  {
    std::lock_guard lock(m);
    released = true;
  }
  cv.notify_all();
  a.join();
  b.join();
  EXPECT_TRUE(first) << first.error().display();
  EXPECT_TRUE(second) << second.error().display();
  EXPECT_EQ(sign_ins, 2);
  EXPECT_FALSE(overlapped);
}

// A star is set after reading the entry. An entry that is gone (its own address answers 404 and the list
// no longer holds it) can never take the star: the change leaves the queue uncounted, the local star stays
// and the sync succeeds. Any other failure keeps the change queued, winning over the listed state, and
// fails the sync until the server answers again.
TEST_F(AccountSync, DropsAStarChangeOnlyForAnEntryThatIsGone) {
  struct Case {
    int status;
    bool listed;
  } cases[] = {{404, false}, {503, true}, {500, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.status);
    Remote remote(AccountKind::Miniflux);
    int64_t account = connect(remote, AccountKind::Miniflux);
    ASSERT_TRUE(sync_account(*store_, account));
    int64_t article = std::get<0>(articles(account)["103"]);
    queue(article, "starred", true);
    remote.unreadable_entry = 103;
    remote.entry_status = c.status;
    if (!c.listed) remote.items.pop_back();
    auto synced = sync_account(*store_, account);
    EXPECT_TRUE(std::get<2>(articles(account)["103"]));
    EXPECT_TRUE(remote.uploads().empty());
    if (c.status == 404) {
      ASSERT_TRUE(synced) << synced.error().display();
      EXPECT_EQ(synced->uploaded, 0);
      EXPECT_EQ(count("SELECT count(*) FROM account_pending_states"), 0);
      EXPECT_EQ((*store_->get_account(account))->last_error, std::nullopt);
      continue;
    }
    ASSERT_FALSE(synced);
    EXPECT_EQ(synced.error().display(), "HTTP 状态异常: " + std::to_string(c.status));
    EXPECT_EQ(count("SELECT count(*) FROM account_pending_states WHERE field = 'starred' AND value = 1"), 1);
    remote.unreadable_entry = 0;
    if (!c.listed) remote.items.push_back({103, 2});
    auto report = sync_account(*store_, account);
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(report->uploaded, 1);
    EXPECT_EQ(remote.uploads(), std::vector<std::string>{"PUT /v1/entries/103/bookmark"});
    EXPECT_EQ(count("SELECT count(*) FROM account_pending_states"), 0);
  }
}

TEST_F(AccountSync, KeepsAChangeQueuedWhileItsUploadWasInFlight) {
  Remote remote(AccountKind::Fever);
  int64_t account = connect(remote, AccountKind::Fever);
  ASSERT_TRUE(sync_account(*store_, account));
  int64_t article = std::get<0>(articles(account)["101"]);
  queue(article, "read", true);
  auto uploaded = store_->pending_account_states(account);
  queue(article, "read",
        false);  // the user changes it again before the upload is cleared
  ASSERT_TRUE(store_->clear_pending_state(uploaded->front()));
  auto left = store_->pending_account_states(account);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_FALSE(left->front().value);
  ASSERT_TRUE(sync_account(*store_, account));
  EXPECT_EQ(remote.uploads(), std::vector<std::string>{"mark=item&as=unread&id=101"});
  EXPECT_EQ(count("SELECT count(*) FROM account_pending_states"), 0);
}

TEST_F(AccountSync, RefusesAnEditOfTheServerBeforeSendingTheKeptCredential) {
  Remote remote(AccountKind::Miniflux);
  int64_t account = connect(remote, AccountKind::Miniflux);
  int hits = 0;
  test_support::HttpServer other([&](const HttpRequest &) {
    ++hits;
    HttpResponse r;
    r.body = "{}";
    return r;
  });
  auto edited = connect_account(*store_, {AccountKind::Miniflux, "Mine", other.url("/"), "", ""}, account);
  EXPECT_EQ(edited.error().display(),
            "RSS 账户错误: Create a new account to change service, server or "
            "user; remove the old cache separately");
  EXPECT_EQ(hits, 0);
  // With a blank credential on the same server the stored one is kept.
  auto same = connect_account(*store_, {AccountKind::Miniflux, "Renamed", remote.endpoint() + "//", "", ""}, account);
  ASSERT_TRUE(same) << same.error().display();
  EXPECT_EQ(same->name, "Renamed");
  EXPECT_TRUE(sync_account(*store_, account));
}

TEST_F(AccountSync, RefusesACredentialThatWouldAddAHeader) {
  int hits = 0;
  test_support::HttpServer server([&](const HttpRequest &) {
    ++hits;
    HttpResponse r;
    r.body = "{}";
    return r;
  });
  // Without a user name the credential is the X-Auth-Token header's value.
  auto added = connect_account(*store_, {AccountKind::Miniflux, "Mine", server.url("/"), "", "tok\r\nX-Injected: yes"},
                               std::nullopt);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind(), tidewell_core::error::Kind::Net) << added.error().display();
  EXPECT_EQ(hits, 0);
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(count("SELECT count(*) FROM accounts"), 0);
}

// A server behind a sign-in proxy that redirects elsewhere never hands the credential, or the token a sign-in
// gave, to that other host.
TEST_F(AccountSync, NoCredentialFollowsARedirectToAnotherHost) {
  std::mutex m;
  std::vector<std::string> elsewhere;
  test_support::HttpServer other([&](const HttpRequest &r) {
    std::lock_guard lock(m);
    elsewhere.push_back(r.method + " " + r.target);
    HttpResponse out;
    out.body = R"({"auth":1})";
    return out;
  });
  bool answer_reader_sign_in = false;
  test_support::HttpServer proxy([&](const HttpRequest &r) {
    if (answer_reader_sign_in && r.target == "/accounts/ClientLogin") {
      HttpResponse out;
      out.body = "Auth=tok\n";
      return out;
    }
    return test_support::redirect(307, other.url(r.target));
  });
  std::string refused =
      "网络请求失败: redirect to another host refused: http://127.0.0.1:" + std::to_string(other.port());
  for (AccountKind kind : {AccountKind::FreshRss, AccountKind::GoogleReader, AccountKind::Miniflux, AccountKind::Ttrss,
                           AccountKind::Fever}) {
    SCOPED_TRACE(std::string(kind_word(kind)));
    for (std::string user : {"", "fv"}) {  // Miniflux without a user name sends the credential as a token
      auto added = connect_account(*store_, {kind, "Mine", proxy.url("/"), user, "secret-marker"}, std::nullopt);
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error().display(), refused);
    }
  }
  // The Reader token of a sign-in that succeeded goes no further than its own host either.
  answer_reader_sign_in = true;
  auto account = connect_account(*store_, {AccountKind::FreshRss, "Mine", proxy.url("/"), "fv", "pw"}, std::nullopt);
  ASSERT_TRUE(account) << account.error().display();
  auto synced = sync_account(*store_, account->id);
  EXPECT_FALSE(synced);
  EXPECT_EQ(other.connections(), 0);
  EXPECT_EQ(elsewhere, std::vector<std::string>{});
}

// A Reader token is a header value: one with a control character fails as the network's error before it is
// sent, while a tab between its characters is a valid value and goes as it is.
TEST_F(AccountSync, AReaderTokenThatIsNoHeaderValueIsNeverSent) {
  std::string token;
  std::mutex m;
  std::vector<std::string> authorizations;
  test_support::HttpServer server([&](const HttpRequest &r) {
    HttpResponse out;
    if (r.target == "/accounts/ClientLogin") {
      out.body = "SID=a\r\nAuth=" + token + "\r\n";
      return out;
    }
    std::lock_guard lock(m);
    authorizations.push_back(r.header("authorization").value_or("-"));
    out.status = 401;
    return out;
  });
  const std::pair<std::string, std::string> cases[] = {
      {"ab\x01"
       "cd",
       "网络请求失败: invalid HTTP header value: Authorization"},
      {"ab\x7f"
       "cd",
       "网络请求失败: invalid HTTP header value: Authorization"},
      {"ab\tcd", "HTTP 状态异常: 401"},
  };
  for (const auto &[sent, error] : cases) {
    token = sent;
    auto account = connect_account(*store_, {AccountKind::FreshRss, "Mine", server.url("/"), "fv", "pw"}, {});
    ASSERT_TRUE(account) << account.error().display();
    auto synced = sync_account(*store_, account->id);
    ASSERT_FALSE(synced);
    EXPECT_EQ(synced.error().display(), error);
    ASSERT_TRUE(store_->delete_account(account->id));
  }
  EXPECT_EQ(authorizations, std::vector<std::string>{"GoogleLogin auth=ab\tcd"});
}

// A base that paths are joined to loses its trailing slashes, which mean nothing there; a Fever address is
// used unchanged, so it is kept exactly as it was signed in with.
TEST_F(AccountSync, StoresTheEndpointAsItsKindUsesIt) {
  for (AccountKind kind : {AccountKind::FreshRss, AccountKind::Miniflux, AccountKind::Ttrss, AccountKind::Fever}) {
    SCOPED_TRACE(std::string(kind_word(kind)));
    Remote remote(kind);
    std::string typed = remote.endpoint() + (kind == AccountKind::Fever ? "" : "//");
    std::string user = kind == AccountKind::Miniflux ? "" : "fv";
    std::string pass = kind == AccountKind::Fever ? "pw" : "secret-marker";
    auto account = connect_account(*store_, {kind, "Mine", typed, user, pass}, std::nullopt);
    ASSERT_TRUE(account) << account.error().display();
    std::string stored = kind == AccountKind::Fever ? typed : typed.substr(0, typed.find_last_not_of('/') + 1);
    EXPECT_EQ(account->endpoint, stored);
    EXPECT_EQ((*store_->get_account(account->id))->endpoint, stored);
    EXPECT_TRUE(sync_account(*store_, account->id));
  }
}

TEST_F(AccountSync, KeepsTheCredentialSealed) {
  Remote remote(AccountKind::Miniflux);
  int64_t account = connect(remote, AccountKind::Miniflux);
  ASSERT_TRUE(sync_account(*store_, account));
  EXPECT_TRUE(platform::secrets::is_sealed((*store_->get_account(account))->credential));
  Json listed = *store_->list_accounts();
  EXPECT_EQ(listed.dump().find("secret-marker"), std::string::npos);
  EXPECT_EQ(listed[0].dump().find("credential"), std::string::npos);
  for (const char *file : {"tidewell.db", "tidewell.db-wal"}) {
    std::ifstream in(dir_ / file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("secret-marker"), std::string::npos) << file;
  }
}

TEST_F(AccountSync, ReaderSignInAndWritesAsFreshRssAnswersThem) {
  for (int refusal : {401, 403}) {
    SCOPED_TRACE(refusal);
    Remote remote(AccountKind::FreshRss);
    remote.reader_refusal = refusal;
    auto refused = connect_account(*store_, {AccountKind::FreshRss, "Mine", remote.endpoint(), "fv", "wrong"}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "RSS 账户错误: Reader authentication failed; enable the API and use its password");
  }
  Remote remote(AccountKind::FreshRss);
  int64_t account = connect(remote, AccountKind::FreshRss);
  ASSERT_TRUE(subscribe_account(*store_, account, "http://new.example/feed"));
  ASSERT_EQ(remote.uploads().size(), 1u);
  EXPECT_EQ(remote.uploads()[0], "ac=subscribe&s=feed%2Fhttp%3A%2F%2Fnew.example%2Ffeed&T=edit-token");
}

// A subscribe answer names its code as the service gave it, and a code beyond the signed 64-bit range as
// unknown rather than as the number it would wrap to.
TEST_F(AccountSync, TtrssSubscribeNamesOnlyACodeItCanRead) {
  std::string status;
  test_support::HttpServer server([&](const HttpRequest &r) {
    HttpResponse out;
    if (r.body.find("\"login\"") != std::string::npos)
      out.body = R"({"status":0,"content":{"session_id":"s"}})";
    else
      out.body = R"({"status":0,"content":{"status":)" + status + "}}";
    return out;
  });
  auto account = connect_account(*store_, {AccountKind::Ttrss, "T", server.url("/"), "u", "p"}, std::nullopt);
  ASSERT_TRUE(account) << account.error().display();
  const std::pair<std::string, std::string> cases[] = {
      {R"({"code":2})", "(code 2)"},
      {R"({"code":-4})", "(code -4)"},
      {R"({"code":18446744073709551615})", "(code unknown)"},
      {R"({"code":9223372036854775808})", "(code unknown)"},
      {R"({"code":"1"})", "(code unknown)"},
  };
  for (const auto &[given, named] : cases) {
    status = given;
    auto done = subscribe_account(*store_, account->id, "http://new.example/feed");
    ASSERT_FALSE(done) << given;
    EXPECT_EQ(done.error().display(),
              "RSS 账户错误: TTRSS could not subscribe " + named + "; check the feed URL and server access");
  }
}

// Every request of a session is the client library's own, with no agent of ours, and an endpoint that is
// no URL is refused with the parser's reason before anything is sent.
TEST_F(AccountSync, SessionsSendNoAgentAndNameABadEndpoint) {
  Remote remote(AccountKind::Miniflux);
  std::mutex m;
  std::vector<std::optional<std::string>> agents;
  remote.before = [&](const HttpRequest &r) {
    std::lock_guard lock(m);
    agents.push_back(r.header("user-agent"));
  };
  int64_t account = connect(remote, AccountKind::Miniflux);
  ASSERT_TRUE(sync_account(*store_, account));
  ASSERT_FALSE(agents.empty());
  for (const auto &agent : agents) EXPECT_EQ(agent, std::nullopt) << *agent;

  const std::pair<std::string, std::string> cases[] = {
      {"127.0.0.1/api", "URL 非法: relative URL without a base"},
      {"http://127.0.0.1:99999/", "URL 非法: port number out of range"},
      {"http://[::1/", "URL 非法: invalid IPv6 address"},
  };
  for (const auto &[endpoint, error] : cases) {
    auto refused = connect_account(*store_, {AccountKind::Miniflux, "Bad", endpoint, "", "x"}, {});
    ASSERT_FALSE(refused) << endpoint;
    EXPECT_EQ(refused.error().display(), error);
  }
}

// 200 entries of 170 KB make a page of some 35 MB, past the client's usual body limit; such a page must
// sync, or every later sync fails at the same cursor.
TEST_F(AccountSync, APageOfLongArticlesSyncs) {
  Remote remote(AccountKind::Miniflux);
  remote.items.clear();
  for (int i = 1; i <= 200; ++i) remote.items.push_back({1000 + i, 1 + i % 2});
  remote.miniflux_page = 200;
  remote.content = "<p>" + std::string(170'000, 'x') + "</p>";
  int64_t account = connect(remote, AccountKind::Miniflux);
  auto report = sync_account(*store_, account);
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(report->articles, 200);
  EXPECT_EQ(articles(account).size(), 200u);
  EXPECT_EQ((*store_->get_account(account))->sync_cursor, "");
}

}  // namespace
