#pragma once
// Feed bytes to items. Pure: no I/O, no clock, no randomness.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/error.hpp"
#include "core/feed/new_article.hpp"

namespace tidewell_core::feed::parse {

struct ParsedItem {
  NewArticle article;
  // The item's description or summary as HTML, apart from the full body; empty when it has none.
  std::string description_html;
};

struct ParsedFeed {
  std::string title;
  std::string site_url;           // absolute HTTP(S) or empty
  std::string icon_url;           // absolute HTTP(S) or empty
  std::vector<ParsedItem> items;  // in document order
};

// Reads RSS 0.9x, 1.0 and 2.0, Atom and JSON Feed, recognised by content. `http_charset` is the charset
// parameter of the response's Content-Type; `feed_url` the final address, against which links resolve.
// Fails with Error::FeedParse on anything that is not a feed.
Result<ParsedFeed> parse_feed(std::string_view bytes, std::optional<std::string_view> http_charset,
                              std::string_view feed_url);

}  // namespace tidewell_core::feed::parse
