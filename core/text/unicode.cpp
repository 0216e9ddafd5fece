#include "core/text/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <charconv>

namespace tidewell_core::text {
namespace {

// Decodes the scalar value at `i`, advancing it; malformed bytes count as one character each.
UChar32 next(std::string_view s, size_t& i) {
  UChar32 c;
  int32_t index = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), index, static_cast<int32_t>(s.size()), c);
  i = static_cast<size_t>(index);
  return c;
}

}  // namespace

std::string_view trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t at = begin;
    UChar32 c = next(text, at);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = at;
  }
  size_t end = text.size();
  while (end > begin) {
    int32_t at = static_cast<int32_t>(end);
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(begin), at, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = static_cast<size_t>(at);
  }
  return text.substr(begin, end - begin);
}

size_t char_count(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) next(text, i);
  return count;
}

std::string_view take_chars(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t n = 0; n < count && i < text.size(); ++n) next(text, i);
  return text.substr(0, i);
}

std::optional<int64_t> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // Parse the magnitude as unsigned so that the most negative value fits.
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) {
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

std::string lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower();
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace tidewell_core::text
