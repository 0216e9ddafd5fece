#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tidewell_core::feed {

// An article to store. The parser fills all but `content_text`, `summary` and `image_url`, which the refresh
// derives from the body with the HTML functions.
struct NewArticle {
  std::string guid;
  std::string link;
  std::string title;
  std::string author;
  std::optional<int64_t> published_at;
  std::string content_html;
  std::string content_text;
  std::string summary;
  std::optional<std::string> image_url;
  std::optional<std::string> image_header;
};

}  // namespace tidewell_core::feed
