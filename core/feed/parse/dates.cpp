/*
 * Reads the date spellings found in feeds into Unix seconds. parse_date trims the text and tries
 * iso, which wants the year first, then rfc822, which wants a weekday, day or month name first.
 * Both move one Cursor over the text through the shared helpers for clock, meridiem and zone, and
 * both end in to_unix. The helpers check the shape of what they read, while to_unix checks the
 * ranges of date and time, so a failure at either stage gives nullopt.
 */
#include "core/feed/parse/dates.hpp"

#include <array>
#include <cctype>
#include <string>

namespace tidewell_core::feed::parse {

// Days since 1970-01-01 in the Gregorian calendar; the arguments must already form a valid date.
// Years are counted from March, which puts the leap day at the very end. For 1970-01-01 the year
// becomes 1969, with era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division truncates towards zero, so negative years are shifted by 399 first to round down and
  // keep yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The fraction gives the days before a month counted from March: April is month 1, and (153 + 2)
  // / 5 is 31, the length of March.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool is_calendar_day(int64_t y, int mo, int d) {
  static constexpr std::array<int, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it serves as an index. February passes with 29 days here, and the
  // leap rule below decides: 2000-02-29 is a day, 1900-02-29 is not.
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1]) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return mo != 2 || d != 29 || leap;
}

namespace {

std::optional<int64_t> to_unix(int64_t y, int mo, int d, int h, int mi, int s, int offset_minutes) {
  if (y < 1 || y > 9999 || !is_calendar_day(y, mo, d)) return std::nullopt;
  // Hour 24 is let through and simply adds a full day: 24:00 on 10 January is 00:00 on the 11th.
  if (h < 0 || h > 24 || mi < 0 || mi > 59 || s < 0 || s > 60) return std::nullopt;
  if (s == 60) s = 59;  // a leap second lands on the second before it
  // The offset is east of UTC, hence subtracted: 10:00 at +08:00 has an offset of 480 minutes and
  // gives 02:00 UTC.
  return days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s -
         offset_minutes * 60;
}

// A reading position in a text that it does not own, so the text must outlive it. The position
// stays within the text, and peek gives '\0' at the end, so that callers can compare without
// testing for it first.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool done() const { return i_ >= s_.size(); }
  char peek() const { return done() ? '\0' : s_[i_]; }
  void skip_space() {
    while (!done() && (std::isspace(static_cast<unsigned char>(s_[i_])))) ++i_;
  }
  bool eat(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  // Up to `max` digits; nullopt unless at least `min` were read.
  std::optional<int> number(size_t min, size_t max, size_t* count = nullptr) {
    size_t start = i_;
    int v = 0;
    while (!done() && i_ - start < max && std::isdigit(static_cast<unsigned char>(s_[i_])))
      v = v * 10 + (s_[i_++] - '0');
    if (count) *count = i_ - start;
    if (i_ - start < min) {
      // Too few digits put the position back, as if nothing had been read; `count` still tells how
      // many there were.
      i_ = start;
      return std::nullopt;
    }
    return v;
  }
  std::string word() {
    std::string w;
    while (!done() && std::isalpha(static_cast<unsigned char>(s_[i_])))
      w += static_cast<char>(std::tolower(static_cast<unsigned char>(s_[i_++])));
    return w;
  }
  std::string_view rest() const { return s_.substr(i_); }
  size_t position() const { return i_; }
  void seek(size_t at) { i_ = at; }
  // Consumes `text` when it comes next, byte for byte.
  bool eat(std::string_view text) {
    if (s_.substr(i_, text.size()) != text) return false;
    i_ += text.size();
    return true;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

std::optional<int> month_of(const std::string& w) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  if (w.size() < 3) return std::nullopt;
  for (size_t i = 0; i < kMonths.size(); ++i)
    if (w.compare(0, 3, kMonths[i]) == 0) return static_cast<int>(i) + 1;
  return std::nullopt;
}

// Zone names that feeds use, in minutes east of UTC. An unknown name counts as UTC.
int named_zone(const std::string& z) {
  struct Zone {
    std::string_view name;
    int minutes;
  };
  // Summer time has names of its own, so the date plays no part. An abbreviation that several
  // regions share has one fixed reading here: "cst" is six hours west, "ist" five and a half hours
  // east.
  static constexpr Zone kZones[] = {
      {"ut", 0},     {"utc", 0},    {"gmt", 0},    {"z", 0},      {"wet", 0},     {"west", 60},   {"bst", 60},
      {"cet", 60},   {"met", 60},   {"cest", 120}, {"mest", 120}, {"eet", 120},   {"eest", 180},  {"msk", 180},
      {"ist", 330},  {"ict", 420},  {"wib", 420},  {"cst", -360}, {"cdt", -300},  {"est", -300},  {"edt", -240},
      {"mst", -420}, {"mdt", -360}, {"pst", -480}, {"pdt", -420}, {"akst", -540}, {"akdt", -480}, {"hst", -600},
      {"ast", -240}, {"adt", -180}, {"nst", -210}, {"ndt", -150}, {"hkt", 480},   {"sgt", 480},   {"awst", 480},
      {"jst", 540},  {"kst", 540},  {"acst", 570}, {"aest", 600}, {"acdt", 630},  {"aedt", 660},  {"nzst", 720},
      {"nzdt", 780}, {"brt", -180}, {"art", -180},
  };
  for (const auto& zone : kZones)
    if (z == zone.name) return zone.minutes;
  return 0;
}

// "+hhmm", "+hh:mm" or "+hh" after the sign.
std::optional<int> numeric_offset(Cursor& c) {
  int sign = c.eat('-') ? -1 : (c.eat('+'), 1);
  size_t n = 0;
  // Up to four digits are taken at once, and their number tells the forms apart: "+0530" gives
  // four, "+05:30" gives two and then a colon. Three digits, as in "+530", also split into 5 hours
  // and 30 minutes.
  auto hh = c.number(1, 4, &n);
  if (!hh) return std::nullopt;
  int hours, minutes = 0;
  if (n >= 3) {
    hours = *hh / 100;
    minutes = *hh % 100;
  } else {
    hours = *hh;
    if (c.eat(':')) {
      auto mm = c.number(2, 2);
      if (!mm) return std::nullopt;
      minutes = *mm;
    }
  }
  if (hours > 23 || minutes > 59) return std::nullopt;
  // The sign covers hours and minutes together: "-0330" is -(3 * 60 + 30), or -210.
  return sign * (hours * 60 + minutes);
}

// The zone at the end of a date; nullopt only for a malformed numeric offset.
std::optional<int> zone(Cursor& c) {
  c.skip_space();
  if (c.done()) return 0;
  if (c.peek() == '+' || c.peek() == '-') return numeric_offset(c);
  std::string name = c.word();
  int base = named_zone(name);
  // "GMT+8" and "UTC-05:00" name an offset from the zone.
  if ((name == "gmt" || name == "utc" || name == "ut") && (c.peek() == '+' || c.peek() == '-')) {
    auto off = numeric_offset(c);
    if (!off) return std::nullopt;
    // The offset stands alone without `base`, which is 0 for these three names.
    return *off;
  }
  return base;
}

// hh:mm[:ss[.fff]]
bool clock(Cursor& c, int& h, int& mi, int& s) {
  auto hh = c.number(1, 2);
  if (!hh || !c.eat(':')) return false;
  auto mm = c.number(2, 2);
  if (!mm) return false;
  // Ranges are not checked here: "25:00" passes and is refused by to_unix.
  h = *hh;
  mi = *mm;
  s = 0;
  if (c.eat(':')) {
    auto ss = c.number(2, 2);
    if (!ss) return false;
    s = *ss;
    if (c.eat('.') || c.eat(',')) c.number(1, 12);
  }
  return true;
}

// "AM" or "PM" after a twelve-hour clock; false when the hour cannot be one. Nothing else is consumed.
bool meridiem(Cursor& c, int& h) {
  // Remembered because the word may be a zone: in "04:00 GMT" the letters are read, found to be no
  // meridiem and given back for zone().
  size_t at = c.position();
  c.skip_space();
  std::string w = c.word();
  if (w != "am" && w != "pm" && w != "a" && w != "p") {
    c.seek(at);
    return true;
  }
  // A single letter needs its full stop to count as "a.m." or "p.m."; otherwise it is left for
  // zone().
  if ((w == "a" || w == "p") && !c.eat('.')) {
    c.seek(at);
    return true;
  }
  if (w.size() == 1) {
    if (!c.eat('m') && !c.eat('M')) return false;
    c.eat('.');
  }
  if (h < 1 || h > 12) return false;
  // Twelve is the odd case of the twelve-hour clock: 12 am is 0 and 12 pm stays 12, while 3 pm
  // becomes 15.
  if (w[0] == 'a') h = h == 12 ? 0 : h;
  if (w[0] == 'p') h = h == 12 ? 12 : h + 12;
  return true;
}

// Year first, so that no order of day and month is guessed: 2020-01-10, 2020/1/10, 2020.1.10 or 2020年1月10日,
// each with an optional time and zone.
std::optional<int64_t> iso(std::string_view text) {
  Cursor c(text);
  auto y = c.number(4, 4);
  if (!y) return std::nullopt;
  bool han = c.eat(std::string_view("年"));
  char separator = han ? '\0' : c.peek();
  // A bare "2020" ends here too, since peek gives '\0' for it.
  if (!han && separator != '-' && separator != '/' && separator != '.') return std::nullopt;
  if (!han) c.eat(separator);
  auto mo = c.number(1, 2);
  // The second separator must equal the first, so "2020-01/10" is refused.
  if (!mo || (han ? !c.eat(std::string_view("月")) : !c.eat(separator))) return std::nullopt;
  auto d = c.number(1, 2);
  if (!d) return std::nullopt;
  if (han) {
    if (!c.eat(std::string_view("日")) && !c.eat(std::string_view("号"))) return std::nullopt;
    c.skip_space();
  }
  int h = 0, mi = 0, s = 0, offset = 0;
  // After the Han form a time may follow directly; the others need a T or a space before it.
  // Without a time the date means midnight UTC.
  if (han || c.eat('T') || c.eat('t') || c.eat(' ')) {
    c.skip_space();
    if (!c.done()) {
      if (!clock(c, h, mi, s)) return std::nullopt;
      if (!meridiem(c, h)) return std::nullopt;
      if (c.eat('Z') || c.eat('z')) {
        offset = 0;
      } else {
        auto z = zone(c);
        if (!z) return std::nullopt;
        offset = *z;
      }
    }
  }
  c.skip_space();
  // Leftover text fails the whole reading, so a date is not accepted on its beginning alone.
  if (!c.done()) return std::nullopt;
  return to_unix(*y, *mo, *d, h, mi, s, offset);
}

std::optional<int64_t> rfc822(std::string_view text) {
  Cursor c(text);
  c.skip_space();
  if (std::isalpha(static_cast<unsigned char>(c.peek()))) {
    std::string first = c.word();
    // "Tuesday, 10 June 2003" or the month first, as in "June 10, 2003 04:00:00 GMT".
    if (auto mo = month_of(first); mo && !c.eat(',')) {
      c.skip_space();
      auto d = c.number(1, 2);
      if (!d) return std::nullopt;
      c.eat(',');
      c.skip_space();
      auto y = c.number(4, 4);
      if (!y) return std::nullopt;
      int h = 0, mi = 0, s = 0;
      c.skip_space();
      // In this month-first form, whatever follows the year has to start with a time.
      if (!c.done() && (!clock(c, h, mi, s) || !meridiem(c, h))) return std::nullopt;
      auto z = zone(c);
      if (!z) return std::nullopt;
      return to_unix(*y, *mo, *d, h, mi, s, *z);
    }
    c.eat(',');
    c.skip_space();
  }
  auto d = c.number(1, 2);
  if (!d) return std::nullopt;
  c.skip_space();
  // The hyphens and the full stop are optional, so "10-Jun-2003", "10 Jun. 2003" and "10 June
  // 2003" take the same path.
  c.eat('-');
  auto mo = month_of(c.word());
  if (!mo) return std::nullopt;
  c.eat('.');
  c.skip_space();
  c.eat('-');
  size_t digits = 0;
  auto y = c.number(2, 4, &digits);
  if (!y || digits == 3) return std::nullopt;
  int year = *y;
  // Two-digit years turn at 50: 49 is 2049 and 50 is 1950. The digit count decides and not the
  // value, so "0049" stays the year 49.
  if (digits == 2) year += year < 50 ? 2000 : 1900;
  c.skip_space();
  int h = 0, mi = 0, s = 0;
  // The time is optional: without a digit here, as in "10 Jun 2003 GMT", the rest goes straight to
  // zone().
  if (!c.done() && std::isdigit(static_cast<unsigned char>(c.peek())) && (!clock(c, h, mi, s) || !meridiem(c, h)))
    return std::nullopt;
  auto z = zone(c);
  if (!z) return std::nullopt;
  // Text after the zone is ignored, unlike in iso, so a trailing remark such as "-0800 (PST)" does
  // no harm.
  return to_unix(year, *mo, *d, h, mi, s, *z);
}

}  // namespace

std::optional<int64_t> parse_date(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // The length is measured after trimming, so blanks around a date do not count towards the limit.
  if (text.empty() || text.size() > 128) return std::nullopt;
  if (auto t = iso(text)) return t;
  return rfc822(text);
}

}  // namespace tidewell_core::feed::parse
