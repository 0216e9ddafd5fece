/*
 * Turns loosely typed service replies into records and plain values without throwing the whole
 * reply away over one odd member. The small readers answer a wrong type with an empty text,
 * nullopt or 0, and the item builder and list reader are made from them. read_items walks a list,
 * filters entries by has_id and hands each remaining one to a service's parse function, which is
 * expected to build on article. Nothing here keeps state between calls.
 */
#include "core/accounts/wire.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/feed/parse/dates.hpp"
#include "platform/html/document.hpp"

namespace tidewell_core::accounts {

// A caller cannot tell a missing member from an empty text, since both give "". An integer 42
// gives "42", so services may send ids in either form.
std::string strval(const Json &value, std::string_view member) {
  if (!value.is_object()) return {};
  auto it = value.find(member);
  if (it == value.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (auto n = platform::json::signed_integer(*it)) return std::to_string(*n);
  return {};
}

std::optional<int64_t> intval(const Json &value, std::string_view member) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(member);
  if (it == value.end()) return std::nullopt;
  return platform::json::signed_integer(*it);
}

std::optional<int64_t> parse_i64(std::string_view text) {
  // One sign at most: a "+" is dropped, and what follows it must be digits.
  bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  // std::from_chars takes a leading "-" but no "+", hence the sign handling by hand: "+5" is 5,
  // "-5" is -5, and "+-5" and "++5" are refused.
  if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return std::nullopt;
  int64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The end check refuses trailing characters such as "12x"; the error code covers overflow and
  // text without digits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

// Overflow and trailing characters also give 0, so an unreadable cursor starts again from the
// first position.
uint64_t parse_offset(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '-' || text.front() == '+') return 0;
  uint64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return out;
}

namespace {

// The number of `width` digits at the front of `text`, or nullopt.
std::optional<int> digits(std::string_view text, size_t at, size_t width) {
  // Checking the length before reading lets the caller ask for fields beyond the end of a short
  // text and get nullopt.
  if (at + width > text.size()) return std::nullopt;
  int out = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    out = out * 10 + (text[i] - '0');
  }
  return out;
}

}  // namespace

std::optional<int64_t> parse_rfc3339(std::string_view text) {
  auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  // The six fields are tested before the separators on purpose: once the seconds at 17 and 18
  // exist, the text has at least 19 characters and the indexes up to 16 are in range.
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  if (!feed::parse::is_calendar_day(*year, *month, *day) || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    size_t start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // A dot needs at least one digit after it, so "00.Z" is refused.
    if (at == start) return std::nullopt;
  }
  int64_t offset = 0;
  // Both forms compare the exact length that is left, so nothing may follow the "Z" or the six
  // characters of "+hh:mm".
  if (at + 1 == text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
    auto oh = digits(text, at + 1, 2), om = digits(text, at + 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    // The offset is subtracted at the end to reach UTC: 02:00:00+02:00 gives 7200 and so midnight,
    // while -00:30 gives -1800 and moves the time half an hour later.
    offset = (text[at] == '-' ? -1 : 1) * (*oh * 3600 + *om * 60);
    at += 6;
  } else {
    return std::nullopt;  // the offset is not optional
  }
  // A leap second reads as the last second of its minute.
  return feed::parse::days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
         *hour * 3600 + *minute * 60 + std::min(*second, 59) - offset;
}

std::string html_text(std::string_view html) {
  if (html.empty()) return {};
  auto doc = platform::html::Document::parse_fragment(html);
  std::string out;
  bool first = true;
  using platform::html::Document;
  for (auto id = doc.following(Document::root(), Document::root()); id != platform::html::kNone;
       id = doc.following(id, Document::root())) {
    const auto &node = doc[id];
    if (node.kind != platform::html::NodeKind::Text) continue;
    // Text nodes are separated even inside a word's markup, so "a<b>b</b>" reads "a b". The flag,
    // unlike a test for empty output, also counts a first node without text.
    if (!first) out += ' ';
    out += node.text;
    first = false;
  }
  return out;
}

RemoteArticle article(std::string remote_id, std::string feed_remote_id, const Json &item, std::string html, bool read,
                      bool starred) {
  RemoteArticle out;
  // The guid is copied before remote_id is moved away. In the same way the plain text is made from
  // html before html is moved into the article.
  out.article.guid = remote_id;
  out.remote_id = std::move(remote_id);
  out.feed_remote_id = std::move(feed_remote_id);
  out.article.link = strval(item, "url");
  out.article.title = strval(item, "title");
  out.article.author = strval(item, "author");
  out.article.published_at = intval(item, "published");
  out.article.content_text = html_text(html);
  out.article.content_html = std::move(html);
  out.read = read;
  out.starred = starred;
  return out;
}

bool has_id(const Json &entry) {
  if (!entry.is_object()) return false;
  auto it = entry.find("id");
  if (it == entry.end()) return false;
  if (it->is_string()) return !it->get_ref<const std::string &>().empty();
  return it->is_number_integer() ||
         (it->is_number_unsigned() && it->get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()));
}

ItemList read_items(const Json &list, RemoteArticle (*parse)(const Json &)) {
  ItemList out;
  if (!list.is_array()) return out;
  for (const auto &entry : list) {
    // Testing before the entry is counted keeps a list of exactly 1000 whole; only a 1001st
    // element sets the cut.
    if (out.entries == kPageEntryLimit) {
      out.cut = true;
      break;
    }
    // Counted before the id check: three elements, one of them without an id, give 3 entries and 2
    // items, so the next offset does not go over the same positions again.
    ++out.entries;
    if (has_id(entry)) out.items.push_back(parse(entry));
  }
  return out;
}

Error unreadable_list(std::string_view what) {
  return Error::account(std::string("The service's reply holds no ") + std::string(what) + " list");
}

}  // namespace tidewell_core::accounts
