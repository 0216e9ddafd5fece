// JSON Feed 1 and 1.1.
#include "core/feed/parse/formats.hpp"
#include "platform/json/json.hpp"
#include "platform/text/ascii.hpp"

namespace tidewell_core::feed::parse {

namespace {

using platform::json::Json;

// Gives an empty string for a missing key, a value of another kind or an `object` that is no
// object, so callers can chain fallbacks without checking types.
std::string str(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  // Identifiers are strings by the format, yet some producers write numbers.
  if (it->is_number_unsigned()) return std::to_string(it->get<uint64_t>());
  // The unsigned test comes first so that an id above the int64_t range keeps its value. A
  // fractional number falls through to the empty result.
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  return {};
}

// Version 1.1 has a list of authors, version 1 one author.
std::string author_of(const Json& object) {
  if (!object.is_object()) return {};
  // The first name that is not blank wins; a list without one still falls back to "author".
  if (auto it = object.find("authors"); it != object.end() && it->is_array())
    for (const Json& a : *it)
      if (std::string name = trim(str(a, "name")); !name.empty()) return name;
  if (auto it = object.find("author"); it != object.end()) {
    if (it->is_string()) return trim(it->get<std::string>());
    return trim(str(*it, "name"));
  }
  return {};
}

}  // namespace

Result<ParsedFeed> read_json_feed(std::string_view text, std::string_view feed_url) {
  auto parsed = platform::json::parse(text);
  if (!parsed || !parsed->is_object()) return platform::unexpected(Error::feed_parse("无效的 JSON"));
  const Json& doc = *parsed;
  std::string version = str(doc, "version");
  auto items = doc.find("items");
  bool has_items = items != doc.end() && items->is_array();
  // Either sign is enough: an items array without a version is read, and a document with the
  // version but no items gives a feed with no items.
  if (version.find("jsonfeed.org") == std::string::npos && !has_items)
    return platform::unexpected(Error::feed_parse("JSON 不是订阅源"));

  ParsedFeed feed;
  feed.title = feed_title(str(doc, "title"), false);
  feed.site_url = absolute_http(feed_url, str(doc, "home_page_url"));
  feed.icon_url = absolute_http(feed_url, str(doc, "favicon"));
  if (feed.icon_url.empty()) feed.icon_url = absolute_http(feed_url, str(doc, "icon"));
  std::string author = author_of(doc);
  if (!has_items) return feed;

  for (const Json& item : *items) {
    if (!item.is_object()) continue;
    ItemDraft d;
    // id_is_permalink stays false, so finish_item uses the id as guid but never as link.
    d.base = std::string(feed_url);
    d.id = str(item, "id");
    d.link = absolute_http(feed_url, str(item, "url"));
    if (d.link.empty()) d.link = absolute_http(feed_url, str(item, "external_url"));
    d.title = {str(item, "title"), false};
    d.author = author_of(item);
    d.date_text = str(item, "date_published");
    if (d.date_text.empty()) d.date_text = str(item, "date_modified");
    d.content = {str(item, "content_html"), true};
    // Plain text is taken only when the HTML is blank, and its false flag makes finish_item escape
    // it. If both are blank, the summary becomes the body.
    if (trim(d.content.value).empty()) d.content = {str(item, "content_text"), false};
    d.description = {str(item, "summary"), false};
    if (auto it = item.find("attachments"); it != item.end() && it->is_array())
      for (const Json& a : *it) {
        std::string url = absolute_http(feed_url, str(a, "url"));
        // Lower case is needed because kind_of compares types exactly. The medium stays empty,
        // leaving the choice to the type and then the file name.
        std::string type = platform::text::ascii_lower(str(a, "mime_type"));
        if (!url.empty()) d.enclosures.push_back({url, type, {}});
      }
    // Order matters, as the first non-empty address is used; empty ones may be pushed because
    // finish_item skips them.
    d.images.push_back(absolute_http(feed_url, str(item, "image")));
    d.images.push_back(absolute_http(feed_url, str(item, "banner_image")));
    // The feed's author is used only for an item whose own author is empty.
    feed.items.push_back(finish_item(std::move(d), author));
  }
  return feed;
}

}  // namespace tidewell_core::feed::parse
