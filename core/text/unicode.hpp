#pragma once
// Text helpers that count and trim by Unicode scalar values, never by bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidewell_core::text {

// Strips leading and trailing Unicode white space.
std::string_view trim(std::string_view text);
// Number of Unicode scalar values in valid UTF-8.
size_t char_count(std::string_view text);
// The first `count` scalar values.
std::string_view take_chars(std::string_view text, size_t count);
// An optional single '+' or '-' and one or more ASCII digits, nothing else, within 64 bits.
std::optional<int64_t> parse_decimal(std::string_view text);
// Unicode lower case of UTF-8 text.
std::string lower(std::string_view text);

}  // namespace tidewell_core::text
