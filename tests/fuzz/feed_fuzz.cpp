// Feed documents: RSS, RDF, Atom and JSON Feed, with and without a charset from the response.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/feed/parse/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  namespace parse = tidewell_core::feed::parse;
  (void)parse::parse_feed(bytes, std::nullopt, "https://example.org/feed.xml");
  if (size % 7 == 0) (void)parse::parse_feed(bytes, "iso-8859-1", "https://example.org/a/b/feed");
  return 0;
}
