// Raw Deflate64 and deflate streams; the first byte's low bit picks which, the output stays within the bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/zip/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  constexpr uint64_t kLimit = 1 << 20;
  auto out = platform::zip::inflate64(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), kLimit,
                                      (data[0] & 1) != 0);
  if (out && out->size() > kLimit) std::abort();
  return 0;
}
