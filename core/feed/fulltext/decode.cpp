/*
 * Converts the bytes of a fetched page to UTF-8. decode_page tries the evidence in order of
 * strength: byte order mark, valid UTF-8 content, the HTTP charset, the meta tag, then detection.
 * A decoder that fails passes control to the next step, and the last one repairs the bytes, so a
 * string always comes back.
 */
#include <cctype>

#include "core/feed/fulltext/extract.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/encoding.hpp"

namespace tidewell_core::feed::fulltext {
namespace {

// The charset a `meta` tag declares within the first kilobytes, as the HTML prescan finds it.
std::optional<std::string> meta_charset(std::string_view bytes) {
  std::string head = platform::text::ascii_lower(bytes.substr(0, 8192));
  for (size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
    size_t end = head.find('>', at);
    std::string_view tag = std::string_view(head).substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t key = tag.find("charset");
    if (key == std::string_view::npos) continue;
    // Skipping equals signs, quotes and spaces handles both charset="gbk" and content="text/html;
    // charset=gbk". A tag with no value there is passed over and the search goes on.
    size_t i = key + 7;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '=' || tag[i] == '"' || tag[i] == '\'')) ++i;
    size_t stop = i;
    while (stop < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[stop])) || tag[stop] == '-' ||
                                 tag[stop] == '_' || tag[stop] == ':' || tag[stop] == '.')) {
      ++stop;
    }
    if (stop > i) return std::string(tag.substr(i, stop - i));
  }
  return std::nullopt;
}

bool all_ascii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string decode_page(std::string_view bytes, std::optional<std::string_view> http_charset) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return platform::text::to_valid_utf8(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") {
    if (auto text = platform::text::decode(bytes.substr(2), "utf-16le")) return *text;
  }
  if (bytes.substr(0, 2) == "\xFE\xFF") {
    if (auto text = platform::text::decode(bytes.substr(2), "utf-16be")) return *text;
  }
  // Text in another encoding is seldom valid UTF-8 by chance, so this outranks a declared label.
  // Pure ASCII bytes go on to the label, because encodings such as ISO-2022-JP use only those.
  if (platform::text::is_valid_utf8(bytes) && !all_ascii(bytes)) return std::string(bytes);
  std::optional<std::string> label;
  if (http_charset && !http_charset->empty()) label = std::string(*http_charset);
  // The page is scanned only when the server named no charset.
  if (!label) label = meta_charset(bytes);
  if (label) {
    // A page saved as UTF-16 cannot declare it in ASCII; a page that says so is ASCII-compatible.
    std::string lowered = platform::text::ascii_lower(*label);
    if (lowered.rfind("utf-16", 0) == 0) lowered = "utf-8";
    if (auto text = platform::text::decode(bytes, lowered)) return *text;
  }
  // Detection has nothing to work with in plain ASCII, which is already valid UTF-8.
  if (all_ascii(bytes)) return std::string(bytes);
  if (auto guess = platform::text::detect_charset(bytes)) {
    if (auto text = platform::text::decode(bytes, *guess)) return *text;
  }
  if (auto text = platform::text::decode(bytes, "windows-1252")) return *text;
  return platform::text::to_valid_utf8(bytes);
}

}  // namespace tidewell_core::feed::fulltext
