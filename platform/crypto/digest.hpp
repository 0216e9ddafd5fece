#pragma once
// Message digests over OpenSSL.
#include <optional>
#include <string>
#include <string_view>

namespace platform::crypto {

std::string sha256(std::string_view data);  // raw 32 bytes
std::string sha384(std::string_view data);  // raw 48 bytes
std::string md5(std::string_view data);     // raw 16 bytes
std::string sha256_hex(std::string_view data);
std::string md5_hex(std::string_view data);
std::string to_hex(std::string_view bytes);
std::string random_bytes(size_t count);

std::string base64_encode(std::string_view bytes);
// Standard alphabet in its one canonical form: padded to whole groups of four, the padding bits zero. White
// space, a missing or extra '=' and stray bits are errors.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace platform::crypto
