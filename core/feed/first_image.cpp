/*
 * Picks the address of a page's first picture, with a plain text search first to spare content
 * without images the HTML parser.
 */
#include "core/feed/first_image.hpp"

#include "core/text/unicode.hpp"
#include "platform/html/first_image.hpp"

namespace tidewell_core::feed::parse {

std::optional<std::string> extract_first_image(std::string_view html, const platform::url::Url* base) {
  if (html.find("<img") == std::string_view::npos) return std::nullopt;
  auto src = platform::html::first_img_src(html);
  if (!src) return std::nullopt;
  std::string value(text::trim(*src));
  if (value.empty() || value.starts_with("data:")) return std::nullopt;
  if (base) {
    // An address that cannot be joined falls through and is returned as written.
    if (auto joined = platform::url::Url::parse(value, base)) return joined->href();
  }
  return value;
}

}  // namespace tidewell_core::feed::parse
