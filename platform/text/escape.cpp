/*
 * Copies text byte by byte, replacing characters with a meaning in markup by references as the
 * flags ask. The returning overload wraps the appending one, which leaves what the output already
 * holds.
 */
#include "platform/text/escape.hpp"

namespace platform::text {

void escape_markup(std::string& out, std::string_view text, Escape how) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += how.attribute ? "&quot;" : "\"";
        continue;
      case '\'':
        out += how.apostrophe ? "&#39;" : "'";
        continue;
      // C2 A0 is U+00A0 in UTF-8; C2 before another byte is copied.
      case '\xC2':
        if (how.nbsp && i + 1 < text.size() && text[i + 1] == '\xA0') {
          out += "&nbsp;";
          ++i;
          continue;
        }
        break;
      default:
        break;
    }
    // Unsigned, since bytes from 0x80 up can be negative as char and would be dropped as controls.
    auto u = static_cast<unsigned char>(c);
    if (how.xml_controls && u < 0x20) {
      if (c != '\t' && c != '\n' && c != '\r') continue;
      if (how.attribute) {
        out += c == '\t' ? "&#9;" : c == '\n' ? "&#10;" : "&#13;";
        continue;
      }
    }
    out += c;
  }
}

std::string escape_markup(std::string_view text, Escape how) {
  std::string out;
  out.reserve(text.size());
  escape_markup(out, text, how);
  return out;
}

}  // namespace platform::text
