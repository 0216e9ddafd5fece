// The Fever API: reading, read state and saved items; it has no calls to
// subscribe or unsubscribe.
#include <unordered_map>

#include "core/accounts/session.hpp"
#include "core/accounts/wire.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/url/form.hpp"

namespace tidewell_core::accounts {

namespace fever {

// Maps each feed id to the title of its group. Fever gives the two halves apart: "groups" pairs
// group ids with titles, and "feeds_groups" pairs a group id with a comma-separated list of feed
// ids. If either array is missing the index comes back empty, so the feeds merely have no group.
GroupIndex group_index(const Json &groups_reply) {
  GroupIndex index;
  if (!groups_reply.is_object()) return index;
  auto links = groups_reply.find("feeds_groups");
  auto groups = groups_reply.find("groups");
  if (links == groups_reply.end() || !links->is_array() || groups == groups_reply.end() || !groups->is_array())
    return index;
  // The first group that names an id, and the first group of each id, win; each text is split once, so the
  // cost follows the size of the reply whatever the number of feeds.
  std::unordered_map<std::string, std::string> title_of;
  for (const auto &g : *groups) title_of.emplace(strval(g, "id"), strval(g, "title"));
  for (const auto &entry : *links) {
    std::string ids = strval(entry, "feed_ids");
    auto title = title_of.find(strval(entry, "group_id"));
    std::string_view rest = ids;
    // With "3,7" the first turn stores "3" and drops "3,", and the second finds no comma, stores
    // "7" and ends. A group id without a title still claims its feeds, with an empty title,
    // because emplace never replaces an entry.
    for (;;) {
      size_t comma = rest.find(',');
      index.group_of.emplace(rest.substr(0, comma), title == title_of.end() ? std::string() : title->second);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return index;
}

RemoteFeed read_feed(const Json &feed, const GroupIndex &groups) {
  RemoteFeed out{strval(feed, "id"), strval(feed, "url"), strval(feed, "title"), strval(feed, "site_url"), {}};
  if (auto it = groups.group_of.find(out.id); it != groups.group_of.end()) out.group = it->second;
  return out;
}

// A reply without a "feeds" array is an error rather than an empty list, so a broken reply can't
// pass for an account with no subscriptions. Single entries without an id are skipped.
Result<std::vector<RemoteFeed>> read_feeds(const Json &feeds_reply, const Json &groups_reply) {
  if (!feeds_reply.is_object() || !feeds_reply.contains("feeds") || !feeds_reply["feeds"].is_array())
    return platform::unexpected(unreadable_list("subscription"));
  GroupIndex groups = group_index(groups_reply);
  std::vector<RemoteFeed> out;
  for (const auto &f : feeds_reply["feeds"])
    if (has_id(f)) out.push_back(read_feed(f, groups));
  return out;
}

RemoteArticle parse_item(const Json &item) {
  // Only the number 1 sets a flag; a missing "is_read" or "is_saved" counts as unread or unsaved.
  RemoteArticle out = article(strval(item, "id"), strval(item, "feed_id"), item, strval(item, "html"),
                              intval(item, "is_read") == 1, intval(item, "is_saved") == 1);
  out.article.published_at = intval(item, "created_on_time");
  return out;
}

Result<Page> read_page(const Json &reply) {
  if (!reply.is_object()) return platform::unexpected(unreadable_list("item"));
  Page page;
  auto items = reply.find("items");
  ItemList list = items == reply.end() ? ItemList{} : read_items(*items, parse_item);
  page.items = std::move(list.items);
  page.entries = list.entries;
  // A full page of 50 means there may be more, so the highest id read becomes the next since_id:
  // 50 entries up to id 1050 give "1050", while 12 uncut entries leave next unset. Ids are
  // compared as numbers, since as text "999" would beat "1000", and the order of the reply doesn't
  // matter.
  if (list.entries == 50 || list.cut) {
    std::optional<int64_t> top;
    for (const auto &item : page.items)
      if (auto id = parse_i64(item.remote_id); id && (!top || *id > *top)) top = id;
    if (top) page.next = std::to_string(*top);
  }
  return page;
}

}  // namespace fever

namespace {

class Fever final : public Service {
 public:
  explicit Fever(Session session) : s_(std::move(session)) {}

  Result<void> sign_in() override {
    // The API key is the MD5 hex of "username:credential". It has to be set before the call, which
    // sends it as api_key; the call without parameters then serves only to check the key.
    s_.token = platform::crypto::md5_hex(s_.input().username + ":" + s_.input().credential);
    QM_CHECK(call({}));
    return {};
  }

  Result<std::vector<RemoteFeed>> feeds() override {
    QM_TRY(Json feeds, call({{"feeds", ""}}));
    QM_TRY(Json groups, call({{"groups", ""}}));
    return fever::read_feeds(feeds, groups);
  }

  Result<Page> page(const std::string &cursor) override {
    // An empty cursor starts at since_id 0, before the first item.
    QM_TRY(Json reply, call({{"items", ""}, {"since_id", cursor.empty() ? "0" : cursor}}, kPageReadLimit));
    return fever::read_page(reply);
  }

  Result<Delivery> upload(const PendingState &change) override {
    // Fields other than "read" are treated as the saved state; field "read" with value false
    // becomes "unread".
    const char *word =
        change.field == "read" ? (change.value ? "read" : "unread") : (change.value ? "saved" : "unsaved");
    QM_CHECK(call({{"mark", "item"}, {"as", word}, {"id", change.remote_id}}));
    return Delivery::Sent;
  }

  Result<void> subscribe(const std::string &) override {
    return platform::unexpected(Error::account("Fever cannot subscribe; use the server web interface"));
  }
  Result<void> unsubscribe(const std::string &) override {
    return platform::unexpected(Error::account("Fever cannot unsubscribe; use the server web interface"));
  }

 private:
  // Sends mark, as and id in the form body beside the key, and the other parameters in the query,
  // so a page request ends in "api=&items=&since_id=120".
  Result<Json> call(const Pairs &params, size_t list_limit = 0) {
    std::string query = "api=";
    Pairs form = {{"api_key", s_.token}};
    for (const auto &[k, v] : params) {
      if (k == "mark" || k == "as" || k == "id") {
        form.emplace_back(k, v);
      } else {
        query += "&" + platform::url::form_encode(k) + "=" + platform::url::form_encode(v);
      }
    }
    platform::http::Request r;
    r.method = "POST";
    // The endpoint is the API address itself, used as stored.
    const std::string &endpoint = s_.input().endpoint;
    r.url = endpoint + (endpoint.find('?') == std::string::npos ? "?" : "&") + query;
    platform::http::set_form(r, form);
    QM_TRY(Json reply, s_.json(r, list_limit));
    // The service reports a bad key inside the reply, so a success status alone proves nothing and
    // each reply is checked here.
    if (intval(reply, "auth") != 1) return platform::unexpected(Error::account("Fever authentication failed"));
    return reply;
  }

  Session s_;
};

}  // namespace

std::unique_ptr<Service> fever_service(Session session) { return std::make_unique<Fever>(std::move(session)); }

}  // namespace tidewell_core::accounts
