#pragma once
// Byte decoding by the WHATWG Encoding Standard. Malformed input becomes U+FFFD; nothing throws.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

bool is_valid_utf8(std::string_view bytes);
// Appends the UTF-8 form of one code point; a surrogate or a value past U+10FFFF becomes U+FFFD.
void append_utf8(std::string& out, uint32_t code_point);
// UTF-8 with every malformed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
// Decodes `bytes` in the encoding that the WHATWG `label` names; nullopt for an unknown label.
std::optional<std::string> decode(std::string_view bytes, std::string_view label);
// The detector's guess, as a label, for bytes that are not valid UTF-8; nullopt when it has none.
std::optional<std::string> detect_charset(std::string_view bytes);

// The canonical name of the encoding that a WHATWG label names ("gb2312" gives "GBK"); nullopt when unknown.
std::optional<std::string> encoding_for_label(std::string_view label);
// The encoding that a byte-order mark at the start of `bytes` names ("UTF-8", "UTF-16LE", "UTF-16BE") and the
// mark's length; nullopt without one.
struct Bom {
  std::string encoding;
  size_t length;
};
std::optional<Bom> sniff_bom(std::string_view bytes);

}  // namespace platform::text
