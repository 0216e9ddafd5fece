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

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);
// Whether `day` exists in `month` (1 to 12) of `year`.
bool is_calendar_day(int64_t year, int month, int day);

}  // namespace tidewell_core::feed::parse
