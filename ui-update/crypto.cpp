/*
 * Holds the text formats and rules that update checks rest on: Base32, semantic versions, Ed25519
 * signatures and shell compatibility. Parsers are strict and report failure through their result,
 * so that callers can turn it into an error of their own. Signature checking decodes key and
 * signature before it reaches the curve code. Compatibility parses each version and then relies on
 * one total order, in which build metadata counts too.
 */
#include "ui-update/crypto.hpp"

#include <fmt/format.h>

#include <charconv>

#include "platform/crypto/digest.hpp"
#include "platform/crypto/ed25519.hpp"

namespace quillmoor_ui_update {
namespace {

// A character's position is its 5-bit value. Lower case, 0, 1, 8, 9 and the padding sign are
// absent, so decoding refuses them.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool identifier_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Gives at least one piece and keeps empty ones: "1..2" becomes "1", "" and "2". The callers
// refuse the empty pieces, which is how doubled or trailing dots are caught.
std::vector<std::string> split_dots(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    out.emplace_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

std::optional<uint64_t> number(std::string_view s) {
  // "0" is a number, "01" is not, and neither is an empty text.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;  // past 64 bits
  return value;
}

// Compares two all-digit texts by value, then by length (more leading zeros rank higher).
int compare_digits(const std::string& a, const std::string& b) {
  size_t za = a.find_first_not_of('0'), zb = b.find_first_not_of('0');
  // The digits are never converted, so identifiers longer than 64 bits compare correctly. Without
  // leading zeros the longer text is the larger number, as 10 over 9, and at equal length text
  // order is number order.
  std::string_view va = za == std::string::npos ? "" : std::string_view(a).substr(za);
  std::string_view vb = zb == std::string::npos ? "" : std::string_view(b).substr(zb);
  if (va.size() != vb.size()) return va.size() < vb.size() ? -1 : 1;
  if (int c = va.compare(vb)) return c < 0 ? -1 : 1;
  // Equal in value: "007" ranks above "7". Only build identifiers get here with leading zeros,
  // since parse_semver refuses them in a pre-release.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

int compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool da = all_digits(a[i]), db = all_digits(b[i]);
    int c = 0;
    if (da && db) {
      c = compare_digits(a[i], b[i]);
    } else if (da != db) {
      // A numeric identifier ranks below one with letters or dashes, so 1.0.0-1 comes before
      // 1.0.0-alpha.
      c = da ? -1 : 1;
    } else {
      int raw = a[i].compare(b[i]);
      c = raw < 0 ? -1 : raw > 0 ? 1 : 0;
    }
    if (c) return c;
  }
  // With all shared identifiers equal the shorter list is lower: alpha comes before alpha.1, and
  // no build before any build.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

// Returns a view into the caller's text, which must outlive it; nothing is copied.
std::string_view trim_white_space(std::string_view text) {
  // The Unicode White_Space characters, as UTF-8.
  static constexpr std::string_view kWide[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
      "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  auto strip = [&](bool front) {
    while (!text.empty()) {
      char c = front ? text.front() : text.back();
      if (c == ' ' || (c >= '\t' && c <= '\r')) {
        text = front ? text.substr(1) : text.substr(0, text.size() - 1);
        continue;
      }
      bool found = false;
      // Wide characters are matched as whole sequences. The bytes C3 A0, an accented letter, end
      // in A0 but stay, because only C2 A0 is in the table.
      for (auto w : kWide) {
        if (front ? text.starts_with(w) : text.ends_with(w)) {
          text = front ? text.substr(w.size()) : text.substr(0, text.size() - w.size());
          found = true;
          break;
        }
      }
      if (!found) return;
    }
  };
  strip(true);
  strip(false);
  return text;
}

std::optional<std::string> base32_decode(std::string_view text) {
  size_t rem = text.size() % 8;
  // These remainders can't come from whole bytes: one byte takes 2 characters, two take 4, three
  // take 5 and four take 7.
  if (rem == 1 || rem == 3 || rem == 6) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 5 / 8);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    size_t v = kAlphabet.find(c);
    if (v == std::string_view::npos) return std::nullopt;
    // Old bits fall off the top of the buffer harmlessly: at most 7 are pending before a character
    // adds 5, so only the low 12 matter.
    buffer = (buffer << 5) | static_cast<uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero, so that each byte string has just one spelling: "MY" decodes to
  // "f", while "MZ" would give the same byte with a stray bit and is refused.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string base32_encode(std::string_view bytes) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(kAlphabet[(buffer >> bits) & 31]);
    }
  }
  // The last bits are filled up with zeros on the right, and no padding sign is added: "f" leaves
  // 110 after the M, which becomes 11000, or Y.
  if (bits > 0) out.push_back(kAlphabet[(buffer << (5 - bits)) & 31]);
  return out;
}

Checked<Semver> parse_semver(std::string_view text) {
  auto fail = [&] { return platform::unexpected(fmt::format("invalid semantic version: {}", text)); };
  std::string_view core = text, pre, build;
  bool has_pre = false, has_build = false;
  // The plus is looked for first because build metadata may hold dashes: 1.0.0+a-b has no
  // pre-release.
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  // Only the first dash splits, so 1.0.0-rc-1 has the single pre-release identifier "rc-1".
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  auto parts = split_dots(core);
  if (parts.size() != 3) return fail();
  Semver v;
  auto a = number(parts[0]), b = number(parts[1]), c = number(parts[2]);
  if (!a || !b || !c) return fail();
  v.major = *a, v.minor = *b, v.patch = *c;
  // The flag tells "1.0.0-" from "1.0.0": the first has one empty identifier and is refused.
  if (has_pre) {
    v.pre = split_dots(pre);
    for (const auto& id : v.pre)
      if (!identifier_chars(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) return fail();
  }
  if (has_build) {
    v.build = split_dots(build);
    for (const auto& id : v.build)
      if (!identifier_chars(id)) return fail();
  }
  return v;
}

int Semver::compare(const Semver& o) const {
  if (major != o.major) return major < o.major ? -1 : 1;
  if (minor != o.minor) return minor < o.minor ? -1 : 1;
  if (patch != o.patch) return patch < o.patch ? -1 : 1;
  // A version without a pre-release ranks above the same numbers with one, so 0.2.4-rc.1 is below
  // 0.2.4.
  if (pre.empty() != o.pre.empty()) return pre.empty() ? 1 : -1;
  if (int c = compare_lists(pre, o.pre)) return c;
  // Semantic Versioning leaves build metadata out of precedence; here it breaks the tie, so
  // 1.4.0+2 comes before 1.4.0+10.
  return compare_lists(build, o.build);
}

}  // namespace quillmoor_ui_update

namespace quillmoor_ui_update::crypto {

Checked<void> verify(std::string_view message, std::string_view signature_text, std::string_view public_key_text) {
  // A blank key gets its own message, since an empty text would otherwise decode without error and
  // be reported as a wrong length.
  if (trim_white_space(public_key_text).empty())
    return platform::unexpected(std::string("no update public key is configured in this build"));
  auto key = base32_decode(trim_white_space(public_key_text));
  if (!key) return platform::unexpected(std::string("invalid Base32 public key"));
  if (key->size() != 32) return platform::unexpected(std::string("invalid public key length"));
  // A point of small order, or outside the prime-order subgroup, is a key that no signature verifies under:
  // the verification below refuses it.
  if (!platform::crypto::ed25519::decodes_as_point(*key))
    return platform::unexpected(std::string("invalid public key"));
  // Unlike the key, the signature is not trimmed: a trailing line feed makes it invalid Base32.
  auto signature = base32_decode(signature_text);
  if (!signature) return platform::unexpected(std::string("invalid Base32 signature"));
  if (signature->size() != 64) return platform::unexpected(std::string("invalid signature length"));
  if (!platform::crypto::ed25519::verify(message, *signature, *key))
    return platform::unexpected(std::string("invalid signature"));
  return {};
}

std::string digest(std::string_view bytes) { return platform::crypto::sha256_hex(bytes); }

// Checks only the form of a SHA-256 digest as digest writes it; upper case is refused.
bool is_lower_hex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Checked<ShellRange> versions(std::string_view version, std::string_view min_shell, std::string_view max_shell) {
  if (!parse_semver(version)) return platform::unexpected(std::string("invalid version"));
  auto lo = parse_semver(min_shell);
  if (!lo) return platform::unexpected(std::string("invalid minimum shell version"));
  auto hi = parse_semver(max_shell);
  if (!hi) return platform::unexpected(std::string("invalid maximum shell version"));
  // Equal bounds are refused as well, because a range that leaves out its upper end would then be
  // empty.
  if (!(*lo < *hi)) return platform::unexpected(std::string("invalid shell version range"));
  return ShellRange{*lo, *hi};
}

Checked<void> compatible(std::string_view version, std::string_view min_shell, std::string_view max_shell,
                         uint32_t api_version, std::string_view shell_version, uint32_t expected_api) {
  auto range = versions(version, min_shell, max_shell);
  if (!range) return platform::unexpected(range.error());
  auto shell = parse_semver(shell_version);
  if (!shell) return platform::unexpected(std::string("invalid shell version"));
  // The minimum is accepted and the maximum is not. The full order applies, so a pre-release of
  // the maximum version still falls inside the range.
  if (*shell < range->min_shell || !(*shell < range->max_shell))
    return platform::unexpected(std::string("incompatible shell version"));
  if (api_version != expected_api) return platform::unexpected(std::string("incompatible API version"));
  return {};
}

}  // namespace quillmoor_ui_update::crypto
