// The Miniflux REST API, version 1.
#include "core/accounts/session.hpp"
#include "core/accounts/wire.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/url/form.hpp"

namespace tidewell_core::accounts {

namespace miniflux {

RemoteFeed read_feed(const Json &feed) {
  RemoteFeed out{strval(feed, "id"), strval(feed, "feed_url"), strval(feed, "title"), strval(feed, "site_url"), {}};
  if (feed.is_object() && feed.contains("category")) out.group = strval(feed["category"], "title");
  return out;
}

// Here the reply is the array itself, with no object around it. Any other shape is an error, and
// feeds without an id are skipped.
Result<std::vector<RemoteFeed>> read_feeds(const Json &reply) {
  if (!reply.is_array()) return platform::unexpected(unreadable_list("subscription"));
  std::vector<RemoteFeed> out;
  for (const auto &f : reply)
    if (has_id(f)) out.push_back(read_feed(f));
  return out;
}

RemoteArticle parse_item(const Json &entry) {
  bool read = strval(entry, "status") == "read";
  // Only a JSON true counts as starred; a missing member or another type reads as not starred.
  bool starred =
      entry.is_object() && entry.contains("starred") && entry["starred"].is_boolean() && entry["starred"].get<bool>();
  RemoteArticle out =
      article(strval(entry, "id"), strval(entry, "feed_id"), entry, strval(entry, "content"), read, starred);
  // The date is taken from "published_at" alone, as RFC 3339 text. The reset drops whatever
  // article() set, so an entry without that text has no date.
  out.article.published_at.reset();
  if (entry.is_object() && entry.contains("published_at") && entry["published_at"].is_string())
    out.article.published_at = parse_rfc3339(entry["published_at"].get<std::string>());
  return out;
}

Result<Page> read_page(const Json &reply, uint64_t offset) {
  if (!reply.is_object()) return platform::unexpected(unreadable_list("entry"));
  Page page;
  auto entries = reply.find("entries");
  ItemList list = entries == reply.end() ? ItemList{} : read_items(*entries, parse_item);
  page.items = std::move(list.items);
  page.entries = list.entries;
  // The offset counts the service's entries, read or passed over.
  auto total = intval(reply, "total");
  // At offset 200 with 200 entries and a total of 450, next is "400"; the page after that ends at
  // 450 and sets none. An empty page never sets next, which would otherwise repeat the same
  // offset, and a negative total is ruled out before the cast could turn it into a huge number.
  uint64_t end = offset + list.entries;
  if (list.entries > 0 && total && *total >= 0 && static_cast<uint64_t>(*total) > end) page.next = std::to_string(end);
  return page;
}

}  // namespace miniflux

namespace {

class Miniflux final : public Service {
 public:
  explicit Miniflux(Session session) : s_(std::move(session)) {}

  Result<void> sign_in() override {
    // There is no token to fetch, as every request carries the credential itself; this only proves
    // that the service accepts it.
    QM_CHECK(s_.json(request("GET", "v1/me")));
    return {};
  }

  Result<std::vector<RemoteFeed>> feeds() override {
    QM_TRY(Json reply, s_.json(request("GET", "v1/feeds")));
    return miniflux::read_feeds(reply);
  }

  Result<Page> page(const std::string &cursor) override {
    // The cursor is an offset in decimal. Ascending id order puts newer entries after those
    // already counted, so they don't shift the pages still to be read.
    uint64_t offset = parse_offset(cursor);
    QM_TRY(Json reply,
           s_.json(request("GET", "v1/entries?limit=200&offset=" + std::to_string(offset) + "&order=id&direction=asc"),
                   kPageReadLimit));
    return miniflux::read_page(reply, offset);
  }

  Result<Delivery> upload(const PendingState &change) override {
    if (change.field == "read") {
      // The API takes entry ids as JSON numbers, so the stored text has to parse first. Marking
      // entry 42 unread sends entry_ids [42] with status "unread"; this sets a state and can be
      // repeated without harm.
      auto id = parse_i64(change.remote_id);
      if (!id) return platform::unexpected(Error::account("Invalid entry ID"));
      auto put = request("PUT", "v1/entries");
      Json body = {{"entry_ids", Json::array({*id})}, {"status", change.value ? "read" : "unread"}};
      platform::http::set_json(put, platform::json::dump(body));
      QM_CHECK(s_.send(put));
      return Delivery::Sent;
    }
    // The bookmark request toggles, so the star is set only after reading the
    // entry's state. The entry's own address answers 404 only once the entry
    // is gone for this user, whatever its status, so its star can never be
    // set; any other failure may pass and keeps the change queued.
    auto current = s_.json(request("GET", "v1/entries/" + change.remote_id));
    if (!current && current.error().kind() == error::Kind::HttpStatus && current.error().status() == 404)
      return Delivery::Gone;
    if (!current) return platform::unexpected(std::move(current).error());
    bool starred = current->is_object() && current->contains("starred") && (*current)["starred"].is_boolean() &&
                   (*current)["starred"].get<bool>();
    // If the star already has the wanted value there is nothing to send, and a toggle would undo
    // it. This also covers a change that is sent again after it had reached the service.
    if (starred == change.value) return Delivery::Sent;
    QM_CHECK(s_.send(request("PUT", "v1/entries/" + change.remote_id + "/bookmark")));
    return Delivery::Sent;
  }

  Result<void> subscribe(const std::string &feed_url) override {
    auto post = request("POST", "v1/feeds");
    platform::http::set_json(post, platform::json::dump(Json{{"feed_url", feed_url}}));
    QM_CHECK(s_.json(post));
    return {};
  }

  Result<void> unsubscribe(const std::string &remote_id) override {
    // Uses send() and not json(), because a successful delete need not have a JSON body to parse.
    QM_CHECK(s_.send(request("DELETE", "v1/feeds/" + remote_id)));
    return {};
  }

 private:
  // With a username the request uses Basic authentication with the credential as password; without
  // one the credential is sent as an API token in X-Auth-Token.
  platform::http::Request request(std::string method, const std::string &path) const {
    platform::http::Request r;
    r.method = std::move(method);
    r.url = s_.url(path);
    const auto &in = s_.input();
    if (!in.username.empty())
      r.headers.emplace_back("Authorization",
                             "Basic " + platform::crypto::base64_encode(in.username + ":" + in.credential));
    else
      r.headers.emplace_back("X-Auth-Token", in.credential);
    return r;
  }

  Session s_;
};

}  // namespace

std::unique_ptr<Service> miniflux_service(Session session) { return std::make_unique<Miniflux>(std::move(session)); }

}  // namespace tidewell_core::accounts
