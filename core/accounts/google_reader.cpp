// The Google Reader API, for the kinds fresh_rss and google_reader.
#include "core/accounts/session.hpp"
#include "core/accounts/wire.hpp"
#include "core/text/unicode.hpp"
#include "platform/url/form.hpp"

namespace tidewell_core::accounts {

namespace google_reader {

// Returns what follows "Auth=" on the first line that starts with it, so "SID=a\r\nAuth=xyz\n"
// gives "xyz". A carriage return is removed only where a line feed followed it; the last line may
// lack its line end. Without such a line the result is nullopt, which sign_in treats as a refusal.
std::optional<std::string> read_login(std::string_view body) {
  while (!body.empty()) {
    size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, 5) == "Auth=") return std::string(line.substr(5));
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return std::nullopt;
}

RemoteFeed read_feed(const Json &subscription) {
  RemoteFeed feed{strval(subscription, "id"),
                  strval(subscription, "url"),
                  strval(subscription, "title"),
                  strval(subscription, "htmlUrl"),
                  {}};
  if (subscription.is_object()) {
    auto it = subscription.find("categories");
    // A subscription may carry several categories, but only the first one's label becomes the
    // group.
    if (it != subscription.end() && it->is_array() && !it->empty()) feed.group = strval(it->front(), "label");
  }
  return feed;
}

// Fails when the "subscriptions" array is missing, so that a malformed reply isn't taken for an
// empty list; entries without an id are left out.
Result<std::vector<RemoteFeed>> read_feeds(const Json &reply) {
  if (!reply.is_object() || !reply.contains("subscriptions") || !reply["subscriptions"].is_array())
    return platform::unexpected(unreadable_list("subscription"));
  std::vector<RemoteFeed> out;
  for (const auto &s : reply["subscriptions"])
    if (has_id(s)) out.push_back(read_feed(s));
  return out;
}

namespace {
bool ends_with(std::string_view text, std::string_view end) {
  // The size test must come first: with a longer end the subtraction would wrap around and substr
  // would throw.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}
}  // namespace

RemoteArticle parse_item(const Json &item) {
  bool read = false, starred = false;
  if (item.is_object()) {
    auto cats = item.find("categories");
    if (cats != item.end() && cats->is_array()) {
      for (const auto &c : *cats) {
        if (!c.is_string()) continue;
        // Only the state streams set a state: a user's label that happens to be
        // named "read" does not.
        const auto &text = c.get_ref<const std::string &>();
        // The start of the stream name holds a user id that varies, so only the end is compared. A
        // plain search would not do, because ".../state/com.google/reading-list" also contains the
        // text for read.
        if (ends_with(text, "/state/com.google/read")) read = true;
        if (ends_with(text, "/state/com.google/starred")) starred = true;
      }
    }
  }
  std::string html;
  // Reads the "content" string inside the named member, or nullopt if any step has the wrong
  // shape. An empty string still counts as found, so "summary" is used only when "content" has no
  // text member at all.
  auto member_text = [&](const char *outer) -> std::optional<std::string> {
    if (!item.is_object()) return std::nullopt;
    auto it = item.find(outer);
    if (it == item.end() || !it->is_object()) return std::nullopt;
    auto inner = it->find("content");
    if (inner == it->end() || !inner->is_string()) return std::nullopt;
    return inner->get<std::string>();
  };
  if (auto c = member_text("content"))
    html = *c;
  else if (auto s = member_text("summary"))
    html = *s;
  std::string origin;
  if (item.is_object() && item.contains("origin")) origin = strval(item["origin"], "streamId");
  RemoteArticle out = article(strval(item, "id"), origin, item, std::move(html), read, starred);
  // The link comes from the first "alternate" entry alone; clearing it first keeps it empty when
  // there is none, whatever article() took from the item.
  out.article.link.clear();
  if (item.is_object()) {
    auto alt = item.find("alternate");
    if (alt != item.end() && alt->is_array() && !alt->empty()) out.article.link = strval(alt->front(), "href");
  }
  return out;
}

Result<Page> read_page(const Json &reply) {
  if (!reply.is_object()) return platform::unexpected(unreadable_list("item"));
  Page page;
  auto items = reply.find("items");
  // The items past the entry limit of a page that ran over it are not read; the continuation goes on after
  // them.
  if (items != reply.end()) {
    ItemList list = read_items(*items, parse_item);
    page.items = std::move(list.items);
    page.entries = list.entries;
  }
  // The continuation is the service's own cursor and is passed back unchanged. Without one, or
  // with an empty one, next stays unset and the listing is at its end.
  auto c = reply.find("continuation");
  if (c != reply.end() && c->is_string() && !c->get_ref<const std::string &>().empty())
    page.next = c->get<std::string>();
  return page;
}

}  // namespace google_reader

namespace {

class GoogleReader final : public Service {
 public:
  explicit GoogleReader(Session session) : s_(std::move(session)) {}

  // Exchanges the username and credential for the token that get() and mutation() put in their
  // Authorization header, so it has to succeed before the other calls.
  Result<void> sign_in() override {
    platform::http::Request request;
    request.method = "POST";
    request.url = s_.url("accounts/ClientLogin");
    platform::http::set_form(
        request, {{"Email", s_.input().username}, {"Passwd", s_.input().credential}, {"service", "reader"}});
    auto refused = [] {
      return platform::unexpected(Error::account("Reader authentication failed; enable the API and use its password"));
    };
    auto response = s_.send(request);
    // A wrong password is answered 401 ("Unauthorized!") or 403, which is the same refusal as a reply
    // without a token.
    if (!response && response.error().kind() == error::Kind::HttpStatus &&
        (response.error().status() == 401 || response.error().status() == 403))
      return refused();
    // Other failures, such as a time-out or a status 500, keep their own error and aren't reported
    // as a wrong password.
    if (!response) return platform::unexpected(std::move(response).error());
    auto token = google_reader::read_login(response->body);
    if (!token) return refused();
    s_.token = std::move(*token);
    return {};
  }

  Result<std::vector<RemoteFeed>> feeds() override {
    QM_TRY(Json reply, s_.json(get("subscription/list", {{"output", "json"}})));
    return google_reader::read_feeds(reply);
  }

  Result<Page> page(const std::string &cursor) override {
    // Asks for 200 items at a time from the reading list; the first page is the one without a "c"
    // parameter.
    Pairs query = {{"output", "json"}, {"n", "200"}};
    if (!cursor.empty()) query.emplace_back("c", cursor);
    QM_TRY(Json reply, s_.json(get("stream/contents/user/-/state/com.google/reading-list", query), kPageReadLimit));
    return google_reader::read_page(reply);
  }

  Result<Delivery> upload(const PendingState &change) override {
    // "-" stands for the signed-in user. The tag is added with "a" or removed with "r": marking an
    // item unread sends r=user/-/state/com.google/read. Fields other than "read" use the starred
    // tag.
    std::string tag = std::string("user/-/state/com.google/") + (change.field == "read" ? "read" : "starred");
    QM_CHECK(mutation("edit-tag", {{"i", change.remote_id}, {change.value ? "a" : "r", tag}}));
    return Delivery::Sent;
  }

  Result<void> subscribe(const std::string &feed_url) override {
    // A stream id is the feed address behind "feed/". unsubscribe() adds no prefix, since it is
    // given the service's own id for the subscription.
    return mutation("subscription/edit", {{"ac", "subscribe"}, {"s", "feed/" + feed_url}});
  }

  Result<void> unsubscribe(const std::string &remote_id) override {
    return mutation("subscription/edit", {{"ac", "unsubscribe"}, {"s", remote_id}});
  }

 private:
  // Builds a signed GET below reader/api/0/. Names and values are encoded, so a continuation
  // holding "=" or "&" stays one parameter.
  platform::http::Request get(const std::string &path, const Pairs &query = {}) const {
    platform::http::Request request;
    request.url = s_.url("reader/api/0/" + path);
    if (!query.empty()) {
      char sep = '?';
      for (const auto &[k, v] : query) {
        request.url += sep;
        request.url += platform::url::form_encode(k) + "=" + platform::url::form_encode(v);
        sep = '&';
      }
    }
    request.headers.emplace_back("Authorization", "GoogleLogin auth=" + s_.token);
    return request;
  }

  // Every change takes two requests: one for a fresh edit token, then the POST that carries it as
  // "T". This token is separate from the sign-in token, which goes in the header of both. The form
  // is taken by value so that "T" can be added to it.
  Result<void> mutation(const std::string &path, Pairs form) {
    QM_TRY(auto token, s_.send(get("token")));
    // The token comes with a line end that is no part of it; a strict server refuses it with one.
    form.emplace_back("T", std::string(text::trim(token.body)));
    platform::http::Request request;
    request.method = "POST";
    request.url = s_.url("reader/api/0/" + path);
    request.headers.emplace_back("Authorization", "GoogleLogin auth=" + s_.token);
    platform::http::set_form(request, form);
    QM_TRY(auto response, s_.send(request));
    // A success status isn't enough here; the body has to be "OK", apart from surrounding white
    // space, or the change counts as refused.
    if (text::trim(response.body) != "OK") return platform::unexpected(Error::account("Reader rejected the update"));
    return {};
  }

  Session s_;
};

}  // namespace

// The service returned is not signed in yet; authenticate() calls sign_in() before handing it on.
std::unique_ptr<Service> google_reader_service(Session session) {
  return std::make_unique<GoogleReader>(std::move(session));
}

}  // namespace tidewell_core::accounts
