#pragma once
// Finds the main article of a web page, by the text and link density of its containers; no rule for any one site.
#include <optional>
#include <string>
#include <string_view>

namespace tidewell_core::feed::fulltext {

struct Extracted {
  std::string title;
  std::string html;  // cleaned by sanitize_html against the page address
  std::string text;  // html_to_text of `html`
};

// The page's bytes as UTF-8: byte-order mark, valid UTF-8, the HTTP charset, the page's meta charset, then
// the detector; windows-1252 when nothing else answers.
std::string decode_page(std::string_view bytes, std::optional<std::string_view> http_charset = std::nullopt);

// The article of a page given as UTF-8; none when no container holds enough text.
std::optional<Extracted> extract_article(std::string_view page_utf8, std::string_view page_url);

}  // namespace tidewell_core::feed::fulltext
