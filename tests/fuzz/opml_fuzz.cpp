// Subscription lists; a reading must also survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/feed/opml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace feed = tidewell_core::feed;
  auto reading = feed::read_opml(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string written = feed::write_opml("t", reading.feeds, {});
  auto again = feed::read_opml(written);
  if (again.error) std::abort();
  return 0;
}
