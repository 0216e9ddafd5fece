// Books: the first byte picks EPUB, MOBI or TXT, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/ebook/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kFormats[] = {"epub", "mobi", "txt"};
  std::string_view format = kFormats[data[0] % 3];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)tidewell_core::ebook::read_book(format, bytes, "0123456789abcdef", "book.bin");
  return 0;
}
