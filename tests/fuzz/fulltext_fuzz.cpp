// Web pages for full text: decoding, then finding the article.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/feed/fulltext/extract.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fulltext = tidewell_core::feed::fulltext;
  std::string page = fulltext::decode_page(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)fulltext::extract_article(page, "https://example.org/news/story.html");
  return 0;
}
