#include "core/accounts/wire.hpp"

#include <charconv>
#include <limits>

#include "platform/html/document.hpp"

namespace tidewell_core::accounts {

std::string strval(const Json &value, std::string_view member) {
  if (!value.is_object()) return {};
  auto it = value.find(member);
  if (it == value.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  if (it->is_number_unsigned() && it->get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()))
    return std::to_string(it->get<uint64_t>());
  return {};
}

std::optional<int64_t> intval(const Json &value, std::string_view member) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(member);
  if (it == value.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_unsigned() && it->get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(it->get<uint64_t>());
  return std::nullopt;
}

std::optional<int64_t> parse_i64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  int64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

uint64_t parse_offset(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '-' || text.front() == '+') return 0;
  uint64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return out;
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
    if (!first) out += ' ';
    out += node.text;
    first = false;
  }
  return out;
}

RemoteArticle article(std::string remote_id, std::string feed_remote_id, const Json &item, std::string html, bool read,
                      bool starred) {
  RemoteArticle out;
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

Error unreadable_list(std::string_view what) {
  return Error::account(std::string("The service's reply holds no ") + std::string(what) + " list");
}

}  // namespace tidewell_core::accounts
