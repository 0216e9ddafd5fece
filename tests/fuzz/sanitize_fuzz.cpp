// The HTML cleaner and its text views. Cleaning its own output must change nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/feed/sanitize.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace feed = tidewell_core::feed;
  std::string_view html(reinterpret_cast<const char*>(data), size);
  std::optional<std::string_view> base;
  // Odd sizes get a base address and even ones none, so both ways are reached without spending an
  // input byte.
  if (size % 2) base = "https://example.org/dir/page.html";
  std::string once = feed::sanitize_html(html, base);
  // The same base is used again, so a difference comes from the cleaner alone and not from changed
  // link resolution.
  std::string twice = feed::sanitize_html(once, base);
  if (once != twice) {
    std::fprintf(stderr, "not stable\nonce:  %s\ntwice: %s\n", once.c_str(), twice.c_str());
    std::abort();
  }
  (void)feed::html_to_text(html);
  (void)feed::one_line_summary(html, size % 300);
  (void)feed::parse::extract_first_image(html, base);
  return 0;
}
