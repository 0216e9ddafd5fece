#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace tidewell_core::feed::parse {

// Unix seconds of a feed date: RFC 822 (two-digit years, named zones, seconds or weekday missing), RFC 3339,
// or YYYY-MM-DD with an optional time. Without a zone the time is UTC; anything unreadable gives nullopt.
std::optional<int64_t> parse_date(std::string_view text);

}  // namespace tidewell_core::feed::parse
