#pragma once
// Hand-made gzip bodies for HTTP tests, so that tests need no compression library of their own.
#include <cstddef>
#include <string>
#include <string_view>

namespace test_support {

// `data` as a gzip member of stored (uncompressed) deflate blocks.
std::string gzip_stored(std::string_view data);
// `count` zero bytes as a gzip member of about count / 160 bytes: a compression bomb in small.
std::string gzip_zeros(size_t count);

}  // namespace test_support
