/*
 * Escapes and unescapes bytes for URLs, one byte at a time and without regard to UTF-8, so a
 * two-byte character becomes two escapes. percent_encode_into asks in_encode_set about each byte
 * and appends to the caller's string, while percent_decode returns a new one. No set contains '%',
 * so encoding text that already holds escapes leaves those as they are.
 */
#include "platform/url/percent.hpp"

namespace platform::url::detail {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) {
  // Each set contains the one before it in this order.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    // The backtick is in the fragment set but in neither of the two query sets.
    case EncodeSet::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' || c == '`' || c == '{' ||
             c == '}';
    case EncodeSet::userinfo:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' || c == '`' || c == '{' ||
             c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
             c == ']' || c == '|';
  }
  return false;
}

void percent_encode_into(std::string& out, std::string_view bytes, EncodeSet set) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (in_encode_set(c, set)) {
      out += '%';
      // High nibble first: byte 0xE9 gives digits[14] and digits[9], so "%E9".
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += ch;
    }
  }
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    // An escape needs two more characters: the '%' of "%4" is copied as it stands, whereas "%41"
    // gives 4 * 16 + 1 = 65, 'A'.
    if (input[i] == '%' && i + 2 < input.size()) {
      int hi = hex_value(input[i + 1]), lo = hex_value(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += input[i];
  }
  return out;
}

}  // namespace platform::url::detail
