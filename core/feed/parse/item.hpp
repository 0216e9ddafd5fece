#pragma once
// What the format readers gather for an item, and the one place that turns it into an article.
#include <string>
#include <string_view>
#include <vector>

#include "core/feed/parse/parse.hpp"

namespace tidewell_core::feed::parse {

// A piece of item text and how to read it.
struct Text {
  std::string value;
  bool html = false;
};

struct Enclosure {
  std::string url;     // absolute
  std::string type;    // MIME type, lower case; may be empty
  std::string medium;  // "image", "audio", "video" or empty
};

struct ItemDraft {
  std::string id;
  bool id_is_permalink = false;  // an RSS guid that is an address unless it says otherwise
  std::string link;              // absolute, or empty
  Text title;
  std::string author;
  std::string date_text;
  Text content;
  Text description;
  std::string media_description;  // plain text
  std::vector<Enclosure> enclosures;
  std::vector<std::string> images;  // absolute, best first
  std::string base;                 // address against which the id resolves as a permalink
};

ParsedItem finish_item(ItemDraft draft, std::string_view feed_author);

// Text helpers shared by the readers.
std::string collapse_space(std::string_view text);
// `text` with HTML markup removed and character references decoded.
std::string html_to_plain(std::string_view html);
bool looks_like_html(std::string_view text);
// Characters U+0080 to U+009F read as the windows-1252 bytes that produced them.
std::string fix_c1(std::string text);
// `ref` resolved against `base`; empty unless the result is an HTTP or HTTPS address.
std::string absolute_http(std::string_view base, std::string_view ref);
// The author's name from "mail@example.com (Name)" forms; otherwise the text trimmed.
std::string author_name(std::string_view text);
std::string feed_title(std::string_view text, bool html);

}  // namespace tidewell_core::feed::parse
