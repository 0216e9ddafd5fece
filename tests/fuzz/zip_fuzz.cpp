// ZIP archives: the directory, the name checks, and every entry expanded within a bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/zip/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace zip = platform::zip;
  constexpr uint64_t kLimit = 1 << 20;
  auto reader = zip::Reader::open(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reader) return 0;
  (void)zip::check_names(reader->entries());
  for (const auto& entry : reader->entries()) {
    (void)zip::is_enclosed_name(entry.name);
    (void)entry.unix_mode();
    auto content = reader->read(entry, kLimit);
    if (content && content->size() > kLimit) std::abort();
  }
  return 0;
}
