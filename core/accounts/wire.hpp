#pragma once
// Reading the services' replies: pure functions from a parsed reply to records,
// apart from requests and storing. A reply whose subscription list is not a
// list fails, so that it never reads as "no subscriptions" (which would delete
// every mirrored feed).
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/accounts/account.hpp"
#include "platform/json/json.hpp"

namespace tidewell_core::accounts {

using platform::json::Json;

// One member as text: a string unchanged, a 64-bit integer in decimal, anything
// else empty.
std::string strval(const Json &value, std::string_view member);
// A member that is a JSON integer within 64 bits.
std::optional<int64_t> intval(const Json &value, std::string_view member);
// A text that is a signed 64-bit decimal, with at most one leading sign.
std::optional<int64_t> parse_i64(std::string_view text);
// A cursor of the offset services: an unsigned decimal with an optional "+";
// anything else is 0.
uint64_t parse_offset(std::string_view text);
// Unix seconds of an RFC 3339 date-time with its offset, fractions of a second
// dropped; anything else is nullopt.
std::optional<int64_t> parse_rfc3339(std::string_view text);
// The text nodes of an HTML fragment joined by single spaces.
std::string html_text(std::string_view html);
// The shared item builder; the readers overwrite single fields afterwards.
RemoteArticle article(std::string remote_id, std::string feed_remote_id, const Json &item, std::string html, bool read,
                      bool starred);

Error unreadable_list(std::string_view what);

// A page is asked for 200 items (Fever sends 50); entries past this many are not read, so that what one
// page can cost is bounded whatever the service sends.
inline constexpr size_t kPageEntryLimit = 1000;
// What an item page's reply is parsed with: every array keeps one element past the entry limit, so that a
// list cut there is still seen to run over it, and nothing beyond costs more than its text.
inline constexpr size_t kPageReadLimit = kPageEntryLimit + 1;
// Whether an element of a reply's list can stand for a remote object: an object whose "id" is a non-empty
// text or an integer. Anything else is passed over before a record is built for it.
bool has_id(const Json &entry);
// The records of a reply's item list, in order. `entries` counts the raw elements read (positions in the
// service's list, which is what offsets count); `cut` is set when the list ran past `kPageEntryLimit`.
struct ItemList {
  std::vector<RemoteArticle> items;
  size_t entries = 0;
  bool cut = false;
};
ItemList read_items(const Json &list, RemoteArticle (*parse)(const Json &));

namespace google_reader {
// The token of a ClientLogin reply: the rest of its first "Auth=" line.
std::optional<std::string> read_login(std::string_view body);
RemoteFeed read_feed(const Json &subscription);
Result<std::vector<RemoteFeed>> read_feeds(const Json &reply);
RemoteArticle parse_item(const Json &item);
Result<Page> read_page(const Json &reply);
}  // namespace google_reader

namespace miniflux {
RemoteFeed read_feed(const Json &feed);
Result<std::vector<RemoteFeed>> read_feeds(const Json &reply);
RemoteArticle parse_item(const Json &entry);
Result<Page> read_page(const Json &reply, uint64_t offset);
}  // namespace miniflux

namespace ttrss {
Result<std::vector<RemoteFeed>> read_feeds(const Json &feeds, const Json &categories);
RemoteArticle parse_item(const Json &headline);
Result<Page> read_page(const Json &content, uint64_t skip);
}  // namespace ttrss

namespace fever {
// The group title of each feed id, read once from a "groups" reply.
struct GroupIndex {
  std::unordered_map<std::string, std::string> group_of;
};
GroupIndex group_index(const Json &groups_reply);
RemoteFeed read_feed(const Json &feed, const GroupIndex &groups);
Result<std::vector<RemoteFeed>> read_feeds(const Json &feeds_reply, const Json &groups_reply);
RemoteArticle parse_item(const Json &item);
Result<Page> read_page(const Json &reply);
}  // namespace fever

}  // namespace tidewell_core::accounts
