/*
 * Splits form-encoded queries into decoded pairs and encodes text back, either for forms or for
 * other URL components. Both encoders share one byte loop and differ in their safe set and in how
 * they write a space. Decoding goes from raw bytes to checked UTF-8, so parsed names and values
 * are valid UTF-8 whatever the escapes held.
 */
#include "platform/url/form.hpp"

#include "platform/text/encoding.hpp"

namespace platform::url {
namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The form serializer keeps '*' and encodes '~', unlike the unreserved set.
bool form_safe(unsigned char c) { return (unreserved(c) && c != '~') || c == '*'; }

std::string encode(std::string_view text, bool form) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Unsigned keeps c >> 4 within the digit table: byte 0xE9 becomes "%E9".
  for (unsigned char c : text) {
    if (form ? form_safe(c) : unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && form) {
      out += '+';
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // '+' is replaced before the escapes are decoded, so "%2B" still yields a real plus. UTF-8 is
  // checked last, because escapes such as "%C3%A9" form a character only once joined.
  auto decode = [](std::string_view part) {
    std::string spaced(part);
    for (char& c : spaced)
      if (c == '+') c = ' ';
    return platform::text::to_valid_utf8(percent_decode(spaced));
  };
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(start, end - start);
    if (!pair.empty()) {
      // Only the first '=' splits: "a=b=c" gives "a" and "b=c".
      size_t eq = pair.find('=');
      if (eq == std::string_view::npos)
        pairs.emplace_back(decode(pair), "");
      else
        pairs.emplace_back(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
    }
    start = end + 1;
  }
  return pairs;
}

std::string form_encode(std::string_view text) { return encode(text, true); }
std::string percent_encode_component(std::string_view text) { return encode(text, false); }

}  // namespace platform::url
