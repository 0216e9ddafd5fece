#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace tidewell_core::feed::parse {

// Unix seconds of a feed date: RFC 822 (two-digit years, named zones, seconds or weekday missing, a twelve-hour
// clock), RFC 3339, or a year-first date (2020-01-10, 2020/1/10, 2020.1.10, 2020年1月10日) with an optional time.
// Without a zone the time is UTC; anything unreadable, a day and month in an order that must be guessed
// included, gives nullopt.
std::optional<int64_t> parse_date(std::string_view text);

}  // namespace tidewell_core::feed::parse
