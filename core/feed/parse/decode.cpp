#include "core/feed/parse/decode.hpp"

#include <algorithm>

#include "platform/text/encoding.hpp"

namespace tidewell_core::feed::parse {

namespace text = platform::text;

namespace {

bool all_ascii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether a declared label can be right about these bytes. UTF-16 declared in ASCII-compatible bytes and
// UTF-8 declared on bytes that are not UTF-8 are both common mistakes.
std::optional<std::string> usable(std::optional<std::string_view> label, std::string_view bytes, bool utf8) {
  if (!label) return std::nullopt;
  auto encoding = text::encoding_for_label(*label);
  if (!encoding) return std::nullopt;
  if (*encoding == "UTF-8" && !utf8) return std::nullopt;
  if (encoding->rfind("UTF-16", 0) == 0 && bytes.find('\0') == std::string_view::npos) return std::nullopt;
  return encoding;
}

std::string strip_bom(std::string s) {
  if (s.rfind("\xEF\xBB\xBF", 0) == 0) s.erase(0, 3);
  return s;
}

// Every label reaching here is known, yet a converter could still be missing from the ICU build.
std::string decode_with(std::string_view bytes, std::string_view label) {
  auto decoded = text::decode(bytes, label);
  return decoded ? std::move(*decoded) : text::to_valid_utf8(bytes);
}

}  // namespace

std::optional<std::string> xml_declared_encoding(std::string_view bytes) {
  size_t start = bytes.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || bytes.substr(start, 5) != "<?xml") return std::nullopt;
  size_t end = bytes.find("?>", start);
  if (end == std::string_view::npos || end - start > 512) return std::nullopt;
  std::string_view decl = bytes.substr(start, end - start);
  size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return std::nullopt;
  size_t eq = decl.find_first_not_of(" \t\r\n", at + 8);
  if (eq == std::string_view::npos || decl[eq] != '=') return std::nullopt;
  size_t quote = decl.find_first_not_of(" \t\r\n", eq + 1);
  if (quote == std::string_view::npos || (decl[quote] != '"' && decl[quote] != '\'')) return std::nullopt;
  size_t close = decl.find(decl[quote], quote + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(decl.substr(quote + 1, close - quote - 1));
}

std::string decode_feed_bytes(std::string_view bytes, std::optional<std::string_view> http_charset) {
  if (auto bom = text::sniff_bom(bytes)) return strip_bom(decode_with(bytes.substr(bom->length), bom->encoding));
  // UTF-16 without a mark still shows itself in the first characters of an XML document.
  if (bytes.substr(0, 4) == std::string_view("<\0?\0", 4)) return strip_bom(decode_with(bytes, "utf-16le"));
  if (bytes.substr(0, 4) == std::string_view("\0<\0?", 4)) return strip_bom(decode_with(bytes, "utf-16be"));

  bool utf8 = text::is_valid_utf8(bytes);
  bool ascii = utf8 && all_ascii(bytes);
  if (utf8 && !ascii) return std::string(bytes);
  if (auto encoding = usable(http_charset, bytes, utf8)) return strip_bom(decode_with(bytes, *encoding));
  auto declared = xml_declared_encoding(bytes);
  if (auto encoding = usable(declared ? std::optional<std::string_view>(*declared) : std::nullopt, bytes, utf8))
    return strip_bom(decode_with(bytes, *encoding));
  if (utf8) return std::string(bytes);
  if (auto guess = text::detect_charset(bytes))
    if (auto decoded = text::decode(bytes, *guess)) return strip_bom(std::move(*decoded));
  return decode_with(bytes, "windows-1252");
}

}  // namespace tidewell_core::feed::parse
