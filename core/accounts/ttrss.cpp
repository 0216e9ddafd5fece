// The Tiny Tiny RSS JSON API.
#include <unordered_map>

#include "core/accounts/session.hpp"
#include "core/accounts/wire.hpp"

namespace tidewell_core::accounts {

namespace ttrss {

// Indexes the category titles first, then joins each feed to its group through "cat_id". Only the
// feed list has to be an array: with unusable categories the feeds are still returned, each with
// an empty group.
Result<std::vector<RemoteFeed>> read_feeds(const Json &feeds, const Json &categories) {
  if (!feeds.is_array()) return platform::unexpected(unreadable_list("subscription"));
  // The first category of each integer id names it; one look-up per feed.
  std::unordered_map<int64_t, std::string> title_of;
  if (categories.is_array())
    for (const auto &c : categories)
      if (auto id = intval(c, "id")) title_of.emplace(*id, strval(c, "title"));
  std::vector<RemoteFeed> out;
  for (const auto &f : feeds) {
    auto id = intval(f, "id");
    // Only positive ids become feeds, so an entry with id 0, -1 or no integer id is dropped
    // without failing the list.
    if (!id || *id <= 0) continue;
    // The id is kept as decimal text, 42 as "42", and unsubscribe turns it back into a number.
    RemoteFeed feed{strval(f, "id"), strval(f, "feed_url"), strval(f, "title"), strval(f, "site_url"), {}};
    // A feed without an integer category id is in no category, also when a
    // category has no integer id either.
    if (auto cat = intval(f, "cat_id"))
      if (auto it = title_of.find(*cat); it != title_of.end()) feed.group = it->second;
    out.push_back(std::move(feed));
  }
  return out;
}

// The order matters: the shared builder fills link and time from "url" and "published", and the
// two assignments after it replace them with this service's "link" and "updated".
RemoteArticle parse_item(const Json &h) {
  // Only a real JSON boolean counts. A missing member, a 1 or a "true" gives nullopt, so each
  // caller picks its own default.
  auto flag = [&](const char *name) -> std::optional<bool> {
    if (!h.is_object()) return std::nullopt;
    auto it = h.find(name);
    if (it == h.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  auto unread = flag("unread");
  // An item that does not say whether it is unread is taken as unread.
  bool read = unread ? !*unread : false;
  bool starred = flag("marked").value_or(false);
  RemoteArticle out = article(strval(h, "id"), strval(h, "feed_id"), h, strval(h, "content"), read, starred);
  out.article.link = strval(h, "link");
  out.article.published_at = intval(h, "updated");
  return out;
}

// Raw entries, not built items, decide about a next page, because the service's offset counts list
// positions. With skip 400, 200 entries give the cursor "600" even if some had no usable id, while
// 150 entries give no cursor and end the paging.
Result<Page> read_page(const Json &content, uint64_t skip) {
  if (!content.is_array()) return platform::unexpected(unreadable_list("headline"));
  Page page;
  ItemList list = read_items(content, parse_item);
  page.items = std::move(list.items);
  page.entries = list.entries;
  // A list cut short goes on where the reading stopped.
  if (list.entries == 200 || list.cut) page.next = std::to_string(skip + list.entries);
  return page;
}

}  // namespace ttrss

namespace {

class Ttrss final : public Service {
 public:
  explicit Ttrss(Session session) : s_(std::move(session)) {}

  // Must succeed before the other requests can carry a session id. A missing, non-text or empty
  // "session_id" is a failed login, and the token is replaced only after that check.
  Result<void> sign_in() override {
    QM_TRY(Json content, call({{"op", "login"}, {"user", s_.input().username}, {"password", s_.input().credential}}));
    std::string sid = content.is_object() && content.contains("session_id") && content["session_id"].is_string()
                          ? content["session_id"].get<std::string>()
                          : std::string();
    if (sid.empty()) return platform::unexpected(Error::account("TTRSS authentication failed"));
    s_.token = std::move(sid);
    return {};
  }

  Result<std::vector<RemoteFeed>> feeds() override {
    QM_TRY(Json categories, call({{"op", "getCategories"}}));
    QM_TRY(Json feeds, call({{"op", "getFeeds"}, {"cat_id", -4}, {"include_nested", true}}));
    return ttrss::read_feeds(feeds, categories);
  }

  Result<Page> page(const std::string &cursor) override {
    // An empty cursor parses to 0, which is the first page. The limit of 200 asked for below has
    // to match the 200 in read_page, or full pages would no longer be recognised.
    uint64_t skip = parse_offset(cursor);
    QM_TRY(Json content, call({{"op", "getHeadlines"},
                               {"feed_id", -4},
                               {"is_cat", false},
                               {"view_mode", "all_articles"},
                               {"show_content", true},
                               {"limit", 200},
                               {"skip", skip},
                               {"order_by", "date_reverse"}},
                              kPageReadLimit));
    return ttrss::read_page(content, skip);
  }

  Result<Delivery> upload(const PendingState &change) override {
    bool read_field = change.field == "read";
    // Field 2 is the service's unread flag, so the mode is inverted for the
    // read state.
    int mode = read_field ? (change.value ? 0 : 1) : (change.value ? 1 : 0);
    QM_CHECK(call(
        {{"op", "updateArticle"}, {"article_ids", change.remote_id}, {"field", read_field ? 2 : 0}, {"mode", mode}}));
    return Delivery::Sent;
  }

  Result<void> subscribe(const std::string &feed_url) override {
    QM_TRY(Json content, call({{"op", "subscribeToFeed"}, {"feed_url", feed_url}}));
    std::optional<int64_t> code;
    // The code sits one level down, in "status". If that is no object, intval gives nullopt and
    // the error text says "unknown".
    if (content.is_object() && content.contains("status")) code = intval(content["status"], "code");
    if (code && (*code == 0 || *code == 1)) return {};
    return platform::unexpected(Error::account("TTRSS could not subscribe (code " +
                                               (code ? std::to_string(*code) : std::string("unknown")) +
                                               "); check the feed URL and server access"));
  }

  Result<void> unsubscribe(const std::string &remote_id) override {
    QM_CHECK(call({{"op", "unsubscribeFeed"}, {"feed_id", parse_i64(remote_id).value_or(0)}}));
    return {};
  }

 private:
  // The one path to the API: takes the body by value so that it can add the session id, posts it
  // and unwraps the reply's "content". A list_limit of 0 is the default; only page passes another.
  Result<Json> call(Json body, size_t list_limit = 0) {
    if (!s_.token.empty()) body["sid"] = s_.token;
    platform::http::Request r;
    r.method = "POST";
    r.url = s_.url("api/");
    platform::http::set_json(r, platform::json::dump(body));
    QM_TRY(Json reply, s_.json(r, list_limit));
    // An empty optional also differs from 0, so a reply that is no object or has no integer
    // "status" is rejected here. The look-up below therefore runs on an object only.
    if (intval(reply, "status") != 0)
      return platform::unexpected(Error::account("TTRSS rejected the request; check API access and credentials"));
    auto it = reply.find("content");
    // Missing content becomes null, which read_feeds and read_page report as an unreadable list
    // and sign_in as a failed login.
    return it == reply.end() ? Json(nullptr) : *it;
  }

  // Shared by all requests: sign_in writes its token and call reads it.
  Session s_;
};

}  // namespace

std::unique_ptr<Service> ttrss_service(Session session) { return std::make_unique<Ttrss>(std::move(session)); }

}  // namespace tidewell_core::accounts
