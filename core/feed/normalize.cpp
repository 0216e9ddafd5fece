#include "core/feed/normalize.hpp"

namespace tidewell_core::feed {

std::string normalize_feed_url(std::string_view address) {
  // Book feeds carry their own address scheme, which must stay byte for byte as the shelf wrote it.
  if (address.rfind("ebook://", 0) == 0) return std::string(address);
  size_t b = address.find_first_not_of(" \t\r\n\f\v");
  size_t e = address.find_last_not_of(" \t\r\n\f\v");
  std::string_view s = b == std::string_view::npos ? std::string_view() : address.substr(b, e - b + 1);
  auto starts = [&](std::string_view p) { return s.rfind(p, 0) == 0; };
  if (starts("rsshub://")) return std::string(kRsshubBase) + std::string(s.substr(9));
  if (starts("feed://")) return "https://" + std::string(s.substr(7));
  if (starts("feed:")) return std::string(s.substr(5));
  if (s.find("://") == std::string_view::npos) return "https://" + std::string(s);
  return std::string(s);
}

}  // namespace tidewell_core::feed
