#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "core/accounts/engine.hpp"
#include "core/feed/subscriptions.hpp"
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
  bool unreadable = false;  // served as an entry whose id is a fraction, which no record can be built from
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
  // How that answer's body comes: whole and small, announced as 200 MB and cut short, or never after its head.
  enum class Body { small, huge, stalled } entry_body = Body::small;
  // Paging that never ends by itself. Reader: no item and a new continuation on every page; the others
  // ignore their paging parameter and answer the first page again, with a total that promises more.
  bool endless = false;
  bool reader_cycle = false;    // Reader: one item a page, the continuations going "A", "B", "A", ...
  bool reader_growing = false;  // Reader: one item it never sent before on every page, and a new continuation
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
    if (i.unreadable) return {{"id", i.id + 0.5}, {"feed_id", i.feed}};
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

  HttpResponse unread_entry() const {
    HttpResponse out = text(entry_status, R"({"error_message":"Entry not found"})");
    if (entry_body == Body::huge)
      out.raw = "HTTP/1.1 " + std::to_string(entry_status) + " X\r\nContent-Length: 209715200\r\n\r\n{\"error";
    if (entry_body == Body::stalled) out.stall = HttpResponse::Stall::after_headers;
    return out;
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
          if (id == unreadable_entry) return unread_entry();
          if (!i) return text(404);
          return json(item_json(*i));
        }
        if (r.method == "PUT") {
          uploads_.push_back("PUT " + path);
          return text(204);
        }
        if (r.method == "DELETE" && path.rfind("/v1/feeds/", 0) == 0) {
          uploads_.push_back("DELETE " + path);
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
          if (reader_growing) {
            Item fresh{10'000 + page_requests_, 1};
            return json(
                {{"items", Json::array({item_json(fresh)})}, {"continuation", "g" + std::to_string(page_requests_)}});
          }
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

// A page none of whose entries can be read repeats nothing the pass has seen: the pass goes on past it to the
// entries that follow, and ends at the end of the list as usual.
TEST_F(AccountSync, APageOfUnreadableEntriesDoesNotEndThePass) {
  for (AccountKind kind : {AccountKind::Miniflux, AccountKind::GoogleReader}) {
    SCOPED_TRACE(std::string(kind_word(kind)));
    Remote remote(kind);
    remote.reader_page = 2;
    remote.items = {{1, 1, false, false, true}, {2, 1, false, false, true}, {101, 1}, {102, 2}};
    int64_t account = connect(remote, kind);
    auto report = sync_account(*store_, account);
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(remote.page_requests(), 2);
    auto stored = articles(account);
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored.contains("101") && stored.contains("102"));
    EXPECT_EQ((*store_->get_account(account))->sync_cursor, "");
  }
}

// A page whose list runs to millions of small values costs about its text, not a value for each: the list
// is cut as it is read, and the paging goes on after the entries that were read.
TEST_F(AccountSync, AHugeListOfSmallValuesCostsItsTextAndNotAValueForEach) {
  std::string zeros = "[";
  for (int i = 0; i < 8'000'000; ++i) zeros += "0,";
  zeros += "0]";
  std::vector<std::string> offsets;
  std::mutex m;
  test_support::HttpServer server([&](const HttpRequest &r) {
    HttpResponse out;
    std::string path = r.target.substr(0, r.target.find('?'));
    if (path == "/v1/me") out.body = R"({"id":1})";
    if (path == "/v1/feeds") out.body = R"([{"id":1,"feed_url":"http://x/1","title":"F"}])";
    if (path == "/v1/entries") {
      std::string offset = r.target.substr(r.target.find("offset=") + 7);
      offset = offset.substr(0, offset.find('&'));
      std::lock_guard g(m);
      offsets.push_back(offset);
      out.body = offset == "0" ? R"({"total":1001,"entries":)" + zeros + "}"
                               : R"({"total":1001,"entries":[{"id":5,"feed_id":1}]})";
    }
    return out;
  });
  auto account = connect_account(*store_, {AccountKind::Miniflux, "M", server.url("/"), "", "k"}, std::nullopt);
  ASSERT_TRUE(account) << account.error().display();
  struct rusage before {
  }, after{};
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &before), 0);
  auto report = sync_account(*store_, account->id);
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &after), 0);
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(offsets, (std::vector<std::string>{"0", "1000"}));
  EXPECT_EQ(articles(account->id).size(), 1u);
  // Parsed whole, the list takes well over 100 MB; its text is 16 MB, held a few times over at most.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "kilobytes more at the peak";
}

// A pass reads at most its bound of pages and keeps its cursor there, so a service that never runs out
// of new items cannot hold the account's turn for ever; the next pass goes on from that cursor.
TEST_F(AccountSync, APassStopsAtItsPageBoundAndTheNextGoesOn) {
  struct Case {
    const char *name;
    AccountKind kind;
    int items;                         // on a Miniflux server, two a page; 0 for a Reader server that never runs out
    std::vector<std::string> cursors;  // stored after each pass
  } cases[] = {
      {"reader: a new item and continuation on every page",
       AccountKind::GoogleReader,
       0,
       {"g" + std::to_string(kPagesPerPass), "g" + std::to_string(2 * kPagesPerPass)}},
      {"miniflux: more pages than one pass reads",
       AccountKind::Miniflux,
       3 * kPagesPerPass,
       {std::to_string(2 * kPagesPerPass), ""}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Remote remote(c.kind);
    remote.reader_growing = c.items == 0;
    if (c.items) {
      remote.items.clear();
      for (int i = 1; i <= c.items; ++i) remote.items.push_back({1000 + i, 1 + i % 2});
    }
    int64_t account = connect(remote, c.kind);
    int64_t stored = 0;
    for (size_t pass = 0; pass < c.cursors.size(); ++pass) {
      SCOPED_TRACE(pass);
      int before = remote.page_requests();
      remote.reader_cursors.clear();
      auto report = sync_account(*store_, account);
      ASSERT_TRUE(report) << report.error().display();
      int pages = remote.page_requests() - before;
      int per_page = c.items ? 2 : 1;
      EXPECT_EQ(pages, c.items && pass == 1 ? kPagesPerPass / 2 : kPagesPerPass);
      EXPECT_EQ(report->articles, pages * per_page);
      stored += report->articles;
      EXPECT_EQ(int64_t(articles(account).size()), stored);
      auto row = *store_->get_account(account);
      EXPECT_EQ(row->sync_cursor, c.cursors[pass]);
      EXPECT_EQ(row->last_error, std::nullopt);
      if (!c.items && pass == 1) {
        EXPECT_EQ(remote.reader_cursors.front(), c.cursors[0]);
      }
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

// An account removed while its sync waits on the service, with a new account made at once: SQLite gives the
// new one the same id. The old sync writes nothing into it, records no outcome on it and sends none of its
// queued changes to the old server; the new account then syncs with its own server as if nothing happened.
TEST_F(AccountSync, ASyncOfARemovedAccountNeverWritesIntoTheAccountThatTookItsId) {
  for (const char *held : {"/v1/me", "/v1/feeds", "/v1/entries"}) {
    SCOPED_TRACE(held);
    Remote old_remote(AccountKind::Miniflux), new_remote(AccountKind::Miniflux);
    int64_t account = connect(old_remote, AccountKind::Miniflux);
    std::mutex m;
    std::condition_variable cv;
    bool armed = true, holding = false, released = false;
    old_remote.before = [&](const HttpRequest &r) {
      std::unique_lock lock(m);
      if (!armed || r.target.substr(0, r.target.find('?')) != held) return;
      armed = false;
      holding = true;
      cv.notify_all();
      cv.wait(lock, [&] { return released; });
    };
    tidewell_core::Result<AccountSyncReport> old_sync = platform::unexpected(tidewell_core::Error::not_found("unset"));
    std::thread syncing([&] { old_sync = sync_account(*store_, account); });
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return holding; });
    }
    ASSERT_TRUE(store_->delete_account(account));
    ASSERT_EQ(connect(new_remote, AccountKind::Miniflux), account);
    // The new account's own feed, with one article whose read mark waits for upload.
    int64_t article = 0;
    ASSERT_TRUE(store_->write<void>([&](platform::sql::Connection &c) -> platform::sql::Result<void> {
      QM_CHECK(c.execute("INSERT INTO feeds (id, url, created_at, account_id) VALUES (900, 'own', 0, ?)", account));
      QM_CHECK(c.execute(
          "INSERT INTO account_feeds (account_id, remote_id, feed_id, remote_url) VALUES (?, '1', 900, '')", account));
      QM_CHECK(c.execute("INSERT INTO articles (id, feed_id, guid, created_at) VALUES (901, 900, '101', 0)"));
      QM_CHECK(c.execute("INSERT INTO account_articles (account_id, remote_id, article_id) VALUES (?, '101', 901)",
                         account));
      article = 901;
      return {};
    }));
    queue(article, "read", true);
    {
      std::lock_guard lock(m);
      released = true;
    }
    cv.notify_all();
    syncing.join();
    ASSERT_FALSE(old_sync);
    EXPECT_EQ(old_sync.error().display(), "记录不存在: account");
    EXPECT_EQ(old_remote.uploads(), std::vector<std::string>{});
    auto row = *store_->get_account(account);
    EXPECT_EQ(row->endpoint, new_remote.endpoint().substr(0, new_remote.endpoint().size() - 1));
    EXPECT_EQ(row->last_synced_at, std::nullopt);
    EXPECT_EQ(row->last_error, std::nullopt);
    EXPECT_EQ(row->sync_cursor, "");
    EXPECT_EQ(count("SELECT count(*) FROM feeds WHERE account_id IS NOT NULL"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM folders"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM articles"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM account_pending_states"), 1);

    auto report = sync_account(*store_, account);
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(report->uploaded, 1);
    EXPECT_EQ(new_remote.uploads(), std::vector<std::string>{R"(PUT {"entry_ids":[101],"status":"read"})"});
    ASSERT_TRUE(store_->delete_account(account));
  }
}

// The same server and user connected again while the removed account's sync waits on the service, within the
// same second: the new account is another account, and gets nothing of the old sync. Neither the mirror nor
// the old queue's remaining changes go anywhere, whichever request the old sync was waiting on.
TEST_F(AccountSync, AnAccountConnectedAgainToTheSameServerGetsNothingOfTheRemovedOnesSync) {
  // Whether a request is the one a stage of the sync waits on, per kind.
  auto listing = [](AccountKind kind, const HttpRequest &r) {
    std::string path = r.target.substr(0, r.target.find('?'));
    switch (kind) {
      case AccountKind::Miniflux:
        return path == "/v1/feeds";
      case AccountKind::Ttrss:
        return r.body.find("\"getFeeds\"") != std::string::npos;
      case AccountKind::Fever:
        return r.target.find("&feeds") != std::string::npos;
      default:
        return path == "/reader/api/0/subscription/list";
    }
  };
  auto upload = [](AccountKind kind, const HttpRequest &r) {
    switch (kind) {
      case AccountKind::Miniflux:
        return r.method == "PUT";
      case AccountKind::Ttrss:
        return r.body.find("\"updateArticle\"") != std::string::npos;
      case AccountKind::Fever:
        return r.body.find("mark=") != std::string::npos;
      default:
        return r.target.find("/edit-tag") != std::string::npos;
    }
  };
  for (AccountKind kind : {AccountKind::Miniflux, AccountKind::Ttrss, AccountKind::Fever, AccountKind::GoogleReader})
    for (bool at_upload : {false, true}) {
      SCOPED_TRACE(std::string(kind_word(kind)) + (at_upload ? " upload" : " listing"));
      Remote remote(kind);
      int64_t account = connect(remote, kind);
      if (at_upload) {
        ASSERT_TRUE(sync_account(*store_, account));
        auto seen = articles(account);
        queue(std::get<0>(seen["101"]), "read", true);
        queue(std::get<0>(seen["102"]), "read", true);
      }
      std::mutex m;
      std::condition_variable cv;
      bool armed = true, holding = false, released = false;
      remote.before = [&](const HttpRequest &r) {
        std::unique_lock lock(m);
        if (!armed || !(at_upload ? upload(kind, r) : listing(kind, r))) return;
        armed = false;
        holding = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
      };
      tidewell_core::Result<AccountSyncReport> old_sync =
          platform::unexpected(tidewell_core::Error::not_found("unset"));
      std::thread syncing([&] { old_sync = sync_account(*store_, account); });
      {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return holding; });
      }
      ASSERT_TRUE(store_->delete_account(account));
      int64_t again = connect(remote, kind);
      {
        std::lock_guard lock(m);
        released = true;
      }
      cv.notify_all();
      syncing.join();
      ASSERT_FALSE(old_sync);
      EXPECT_EQ(old_sync.error().display(), "记录不存在: account");
      EXPECT_EQ(remote.uploads().size(), at_upload ? 1u : 0u);
      auto row = *store_->get_account(again);
      EXPECT_EQ(row->last_synced_at, std::nullopt);
      EXPECT_EQ(count("SELECT count(*) FROM feeds WHERE account_id IS NOT NULL"), 0);
      EXPECT_EQ(count("SELECT count(*) FROM articles"), 0);
      ASSERT_TRUE(store_->delete_account(again));
    }
}

// An unsubscribe that the service accepts after the account was removed, and its feed's id given to another
// feed, deletes nothing locally.
TEST_F(AccountSync, AnUnsubscribeOfARemovedAccountLeavesTheFeedThatTookItsId) {
  Remote remote(AccountKind::Miniflux);
  int64_t account = connect(remote, AccountKind::Miniflux);
  ASSERT_TRUE(sync_account(*store_, account));
  int64_t feed = count("SELECT feed_id FROM account_feeds WHERE remote_id = '1'");
  std::mutex m;
  std::condition_variable cv;
  bool holding = false, released = false;
  remote.before = [&](const HttpRequest &r) {
    if (r.method != "DELETE") return;
    std::unique_lock lock(m);
    holding = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  };
  tidewell_core::Result<void> done = platform::unexpected(tidewell_core::Error::not_found("unset"));
  std::thread unsubscribing([&] { done = unsubscribe_account(*store_, account, feed); });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return holding; });
  }
  EXPECT_TRUE(store_->delete_account(account));
  auto local = store_->add_feed_to_folder("https://local.example/feed", std::nullopt);
  {
    std::lock_guard lock(m);
    released = true;
  }
  cv.notify_all();
  unsubscribing.join();
  ASSERT_TRUE(local);
  ASSERT_EQ(local->id, feed);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().display(), "记录不存在: account");
  EXPECT_EQ(remote.uploads(), std::vector<std::string>{"DELETE /v1/feeds/1"});
  EXPECT_TRUE(*store_->get_feed(feed));
}

// The addresses and folder names the sync makes for itself never collide with what a user or a file brought
// in: such an address is refused wherever a feed is added, and a group gets the first folder name that is free.
TEST_F(AccountSync, NamesItMakesNeverCollideWithTheUsersOwn) {
  Remote remote(AccountKind::GoogleReader);
  const std::string own = "quillmoor-account://1/feed/1";  // what the first account's first mirror is called
  for (const std::string &url : {own, std::string(" QUILLMOOR-Account://1/feed/2")}) {
    auto added = tidewell_core::feed::add_subscription(*store_, url, std::nullopt);
    ASSERT_FALSE(added) << url;
    EXPECT_EQ(added.error().kind(), tidewell_core::error::Kind::Url) << url;
  }
  auto imported = tidewell_core::feed::import_opml(
      *store_, {{own, "", "Mine", "Tech"}, {"https://ok.example/", "", "Ok", {}}}, std::nullopt, true);
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->added, 1);
  ASSERT_EQ(imported->failed.size(), 1u);
  EXPECT_EQ(imported->failed[0].first, own);
  // The group's name, and the name the sync would give it next, are both the user's already.
  ASSERT_TRUE(store_->create_folder("Tech \u00b7 1"));
  ASSERT_EQ(count("SELECT count(*) FROM folders WHERE name IN ('Tech', 'Tech \u00b7 1')"), 2);

  // A feed that got the address before it was refused, as an older database may hold one.
  ASSERT_TRUE(store_->write<void>([&](platform::sql::Connection &c) -> platform::sql::Result<void> {
    QM_CHECK(c.execute("INSERT INTO feeds (url, created_at) VALUES (?, 0)", own));
    return {};
  }));

  int64_t account = connect(remote, AccountKind::GoogleReader);
  ASSERT_EQ(account, 1);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    auto report = sync_account(*store_, account);
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(count("SELECT count(*) FROM feeds WHERE account_id = 1"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM feeds WHERE account_id IS NULL AND url = '" + own + "'"), 1);
    EXPECT_EQ(articles(account).size(), 3u);
    EXPECT_EQ(count("SELECT count(*) FROM folders f JOIN account_folders af ON af.folder_id = f.id "
                    "WHERE af.remote_name = 'Tech' AND f.name = 'Tech \u00b7 1 \u00b7 2' AND f.account_id = 1"),
              1);
    EXPECT_EQ(count("SELECT count(*) FROM folders"), 3);
  }
}

// A star is set after reading the entry. An entry that is gone (its own address answers 404 and the list
// no longer holds it) can never take the star: the change leaves the queue uncounted, the local star stays
// and the sync succeeds. Any other failure keeps the change queued, winning over the listed state, and
// fails the sync until the server answers again.
TEST_F(AccountSync, DropsAStarChangeOnlyForAnEntryThatIsGone) {
  using Body = Remote::Body;
  struct Case {
    int status;
    bool listed;
    Body body = Body::small;  // the status decides, whatever the body would have been
  } cases[] = {{404, false},
               {503, true},
               {500, false},
               {404, false, Body::huge},
               {404, false, Body::stalled},
               {503, true, Body::stalled}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " body " + std::to_string(static_cast<int>(c.body)));
    Remote remote(AccountKind::Miniflux);
    int64_t account = connect(remote, AccountKind::Miniflux);
    ASSERT_TRUE(sync_account(*store_, account));
    int64_t article = std::get<0>(articles(account)["103"]);
    queue(article, "starred", true);
    remote.unreadable_entry = 103;
    remote.entry_status = c.status;
    remote.entry_body = c.body;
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
  ASSERT_TRUE(store_->clear_pending_state(identity_of(**store_->get_account(account)), uploaded->front()));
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

// An edit whose account is removed while it signs in, and made again for the same server and user under
// the same id, is not saved onto the new account: neither its name nor the old account's kept credential.
TEST_F(AccountSync, AnEditOfARemovedAccountIsNotSavedOntoTheOneThatTookItsId) {
  for (bool kept_credential : {true, false}) {
    SCOPED_TRACE(kept_credential);
    Remote remote(AccountKind::Miniflux);
    int64_t account = connect(remote, AccountKind::Miniflux);
    std::mutex m;
    std::condition_variable cv;
    bool armed = true, holding = false, released = false;
    remote.before = [&](const HttpRequest &r) {
      std::unique_lock lock(m);
      if (!armed || r.target != "/v1/me") return;
      armed = false;
      holding = true;
      cv.notify_all();
      cv.wait(lock, [&] { return released; });
    };
    tidewell_core::Result<Account> edited = platform::unexpected(tidewell_core::Error::not_found("unset"));
    std::thread editing([&] {
      edited = connect_account(
          *store_, {AccountKind::Miniflux, "Renamed", remote.endpoint(), "", kept_credential ? "" : "secret-marker"},
          account);
    });
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return holding; });
    }
    ASSERT_TRUE(store_->delete_account(account));
    ASSERT_EQ(connect(remote, AccountKind::Miniflux), account);
    {
      std::lock_guard lock(m);
      released = true;
    }
    cv.notify_all();
    editing.join();
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().display(), "记录不存在: account");
    EXPECT_EQ((*store_->get_account(account))->name, "Mine");
    ASSERT_TRUE(store_->delete_account(account));
  }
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
  // The redirect as a well-behaved server writes it, and as heads that a looser reading would take for one
  // to the server's own origin.
  std::string own;
  std::vector<std::function<std::string(const std::string &)>> spellings = {
      [](const std::string &to) { return "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + to + "\r\n"; },
      [](const std::string &to) { return "HTTP/1.1 307 X\r\nLocation:\r\nLocation: " + to + "\r\n"; },
      [&](const std::string &to) {
        return "HTTP/1.1 307 X\r\nLocation : " + own + "/v1/me\r\nLocation: " + to + "\r\n";
      },
      [&](const std::string &to) {
        return "HTTP/1.1 307 X\r\nLocation\t: " + own + "/v1/me\r\nLocation: " + to + "\r\n";
      },
      [](const std::string &to) { return "HTTP/1.1  307 X\r\nLocation: " + to + "\r\n"; },
      [&](const std::string &to) { return "HTTP/1.1 307 X\r\nLocation: " + to + "\r\n " + own + "/v1/me\r\n"; },
      [&](const std::string &to) {
        return "HTTP/1.1 103 Early Hints\r\nLocation: " + own + "/v1/me\r\n\r\nHTTP/1.1 307 X\r\nLocation: " + to +
               "\r\n";
      },
      // A body that never ends.
      [](const std::string &to) { return "HTTP/1.1 308 X\r\nLocation: " + to + "\r\nTransfer-Encoding: chunked\r\n"; },
  };
  std::atomic<size_t> spelling{0};
  test_support::HttpServer proxy([&](const HttpRequest &r) {
    if (answer_reader_sign_in && r.target == "/accounts/ClientLogin") {
      HttpResponse out;
      out.body = "Auth=tok\n";
      return out;
    }
    HttpResponse out;
    out.raw = spellings[spelling](other.url(r.target)) + "Content-Length: 0\r\n\r\n";
    return out;
  });
  own = proxy.url("");
  std::string refused =
      "网络请求失败: redirect to another host refused: http://127.0.0.1:" + std::to_string(other.port());
  for (size_t i = 0; i < spellings.size(); ++i) {
    spelling = i;
    for (AccountKind kind : {AccountKind::FreshRss, AccountKind::GoogleReader, AccountKind::Miniflux,
                             AccountKind::Ttrss, AccountKind::Fever}) {
      SCOPED_TRACE(std::string(kind_word(kind)) + " spelling " + std::to_string(i));
      for (std::string user : {"", "fv"}) {  // Miniflux without a user name sends the credential as a token
        auto added = connect_account(*store_, {kind, "Mine", proxy.url("/"), user, "secret-marker"}, std::nullopt);
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().display(), refused);
      }
    }
  }
  spelling = 0;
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
