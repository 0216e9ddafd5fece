/*
 * Turns the host part of a URL into its canonical text, or fails with an optional reason.
 * Bracketed input goes to the IPv6 parser and comes back in brackets; an opaque host is only
 * checked and percent-encoded. Any other host is percent-decoded, mapped to an ASCII domain,
 * checked for forbidden characters, and then read as IPv4 if its last label looks like a number.
 * That order matters, because decoding and mapping can both produce characters that the later
 * steps must see.
 */
#include "platform/url/host.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/text/ascii.hpp"
#include "platform/url/percent.hpp"

namespace platform::url::detail {
namespace {

bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain(unsigned char c) { return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// Always returns at least one part, so callers may use back(). Empty parts are kept: "a." gives
// "a" and "". The parts are views into s, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// One part of an IPv4 address: decimal, 0x hexadecimal or 0-prefixed octal. Saturates far above 2^32.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    // A bare "0x" leaves no digits and so counts as 0.
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : s) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (radix == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (radix == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // The cap keeps long digit strings from wrapping round to a small, valid value. It is still
    // above every limit that parse_ipv4 tests.
    if (value > (uint64_t{1} << 40)) value = uint64_t{1} << 40;
  }
  return value;
}

bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 255);
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Fills eight 16-bit pieces from the text between the brackets, then writes them in shortest form.
// `piece` is the next slot to fill; `compress` is the slot just after the "::", or -1 while none
// was seen.
std::optional<std::string> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> address{};
  int piece = 0, compress = -1;
  size_t p = 0;
  auto at = [&](size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" uses up one slot, which stays zero, so it stands for at least one zero piece.
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    int value = 0, length = 0;
    while (length < 4 && at(p) != -1 && hex_digit(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + hex_digit(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal belong to a dotted IPv4 tail, so step back and read
      // them again as decimal. The tail takes two pieces, hence the limit of 6.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (at(p) < '0' || at(p) > '9') return std::nullopt;
        while (at(p) >= '0' && at(p) <= '9') {
          int n = at(p) - '0';
          if (ipv4_piece == -1)
            ipv4_piece = n;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + n;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share one piece, high byte first: 192 then 168 gives 0xC0, then 0xC0A8. The
        // slot advances after the second and fourth.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the end is refused; in "1::" the second colon is still there for the
      // next round.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end, last one first, leaving zeros between. For
    // "1::2", slots 0 and 2 hold 1 and 2, and the swap puts the 2 in slot 7.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  // The first longest run of two or more zero pieces is written as "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  static constexpr char digits[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // After an earlier piece its own colon is already written, so one more completes the "::".
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    uint16_t v = address[i];
    std::string h;
    do {
      h.insert(h.begin(), digits[v & 15]);
      v >>= 4;
    } while (v);
    out += h;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Plain ASCII without an "xn--" label needs only lowercasing and skips ICU. Lowercasing comes
// first so that "XN--" is recognised too. Everything else goes through UTS #46 processing.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string lower = text::ascii_lower(domain);
    bool punycode = false;
    for (auto label : split_dots(lower)) punycode = punycode || label.substr(0, 4) == "xn--";
    if (!punycode) {
      if (lower.empty()) return std::nullopt;
      return lower;
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  // One handle per thread, opened when that thread first needs it.
  static thread_local UIDNA* idna = uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
      &status);
  if (!idna) return std::nullopt;
  status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  std::string out(domain.size() * 4 + 64, '\0');
  int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                          static_cast<int32_t>(out.size()), &info, &status);
  // On overflow ICU returns the length it needs, so the second call has room.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(length);
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                    static_cast<int32_t>(out.size()), &info, &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  // The web leaves hyphen placement and DNS lengths alone.
  constexpr uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                               UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // ICU reports faults in the name through info.errors, not through status, so both need checking.
  if (info.errors & ~ignored) return std::nullopt;
  out.resize(length);
  // Mapping can remove every character, as with a lone soft hyphen.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

// `why` may be null and is written only on failure.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque, std::string* why) {
  auto fail = [why](const char* reason) -> std::optional<std::string> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail("invalid IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    return address ? address : fail("invalid IPv6 address");
  }
  if (is_opaque) {
    for (char c : input)
      if (is_forbidden_host(static_cast<unsigned char>(c))) return fail("invalid host character");
    std::string out;
    percent_encode_into(out, input, EncodeSet::c0_control);
    return out;
  }
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return fail("invalid international domain name");
  // Checked after decoding, so "a%2Fb" is refused for its slash.
  for (char c : *ascii)
    if (is_forbidden_domain(static_cast<unsigned char>(c))) return fail("invalid domain character");
  if (ends_in_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    return address ? address : fail("invalid IPv4 address");
  }
  return ascii;
}

}  // namespace platform::url::detail
