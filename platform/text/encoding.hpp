#pragma once
// Byte decoding by the WHATWG Encoding Standard. Malformed input becomes U+FFFD; nothing throws.
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

bool is_valid_utf8(std::string_view bytes);
// UTF-8 with every malformed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
// Decodes `bytes` in the encoding that the WHATWG `label` names; nullopt for an unknown label.
std::optional<std::string> decode(std::string_view bytes, std::string_view label);
// The detector's guess, as a label, for bytes that are not valid UTF-8; nullopt when it has none.
std::optional<std::string> detect_charset(std::string_view bytes);

}  // namespace platform::text
