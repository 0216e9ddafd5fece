#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tidewell_core::feed::parse {

// The feed's text as UTF-8 without a byte-order mark. The encoding is, first that applies: the byte-order
// mark; UTF-8 when the bytes are valid UTF-8 and not all ASCII; the HTTP charset; the XML declaration; the
// detector. A label that claims UTF-8 for bytes that are not is passed over.
std::string decode_feed_bytes(std::string_view bytes, std::optional<std::string_view> http_charset);

// The encoding label of an XML declaration at the start of ASCII-compatible `bytes`.
std::optional<std::string> xml_declared_encoding(std::string_view bytes);

}  // namespace tidewell_core::feed::parse
