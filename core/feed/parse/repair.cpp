/*
 * Finds and mends faults in XML text in one forward pass over its bytes, without building a tree.
 * xml_needs_repair and repair_xml take the same steps: at '<' they try a verbatim section, then a
 * document type declaration; after that they look for forbidden characters and classify ampersands
 * through reference_at. The check stops at the first fault, while the repair copies what it keeps
 * into a new string. A rule changed in one walk must change in the other, or faults would be
 * mended that the check does not report, or reported and left in.
 */
#include "core/feed/parse/repair.hpp"

#include <cstdint>
#include <optional>

#include "core/feed/parse/html_entities.hpp"

namespace tidewell_core::feed::parse {

namespace {

// Surrogates (0xD800 to 0xDFFF) fall in the gap between two ranges, so "&#xD800;" counts as
// forbidden.
bool allowed_char(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Length of a forbidden character at `i` (a C0 control or U+FFFE/U+FFFF), 0 when the character is allowed.
size_t forbidden_at(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r' ? 0 : 1;
  // U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8. The bounds test comes first, so a
  // sequence cut off at the end is not read past.
  if (c == 0xEF && i + 2 < s.size() && s[i + 1] == '\xBF' && (s[i + 2] == '\xBE' || s[i + 2] == '\xBF')) return 3;
  return 0;
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

enum class RefKind { Predefined, Numeric, ForbiddenNumeric, Named, Bare };

// A bare ampersand has length 1, so scanning resumes right after it. The name is a view into the
// input, set only for Predefined and Named.
struct Ref {
  RefKind kind;
  size_t length;  // of the whole reference, '&' to ';'
  std::string_view name;
};

// Classifies the ampersand at `i`.
Ref reference_at(std::string_view s, size_t i) {
  size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    bool hex = j + 1 < s.size() && (s[j + 1] == 'x');
    size_t k = j + (hex ? 2 : 1);
    uint64_t value = 0;
    size_t digits = 0;
    // Ten digits, even hexadecimal ones, fit in 40 bits, so the value cannot overflow. For
    // "&#x26;" the loop ends at the ';' with value 38, which gives Numeric and length 6.
    for (; k < s.size() && digits < 10; ++k, ++digits) {
      char c = s[k];
      int d = c >= '0' && c <= '9'          ? c - '0'
              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                            : -1;
      if (d < 0) break;
      value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    }
    if (digits == 0 || k >= s.size() || s[k] != ';') return {RefKind::Bare, 1, {}};
    // The cast alone would not do: 0x100000041 shrinks to 0x41, an allowed 'A', and only the test
    // of the full value rejects it.
    return {
        allowed_char(static_cast<uint32_t>(value)) && value <= 0x10FFFF ? RefKind::Numeric : RefKind::ForbiddenNumeric,
        k + 1 - i,
        {}};
  }
  size_t k = j;
  while (k < s.size() && k - j < 40 && is_alnum(s[k])) ++k;
  if (k == j || k >= s.size() || s[k] != ';') return {RefKind::Bare, 1, {}};
  std::string_view name = s.substr(j, k - j);
  bool predefined = name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
  return {predefined ? RefKind::Predefined : RefKind::Named, k + 1 - i, name};
}

// The end (exclusive) of a markup section starting at `i` that passes unchanged, or nullopt.
std::optional<size_t> verbatim_end(std::string_view s, size_t i) {
  auto until = [&](std::string_view open, std::string_view close) -> std::optional<size_t> {
    if (s.substr(i, open.size()) != open) return std::nullopt;
    // A section that is never closed runs to the end of the text.
    size_t end = s.find(close, i + open.size());
    return end == std::string_view::npos ? s.size() : end + close.size();
  };
  if (auto e = until("<![CDATA[", "]]>")) return e;
  if (auto e = until("<!--", "-->")) return e;
  if (auto e = until("<?", "?>")) return e;
  return std::nullopt;
}

// The end of a document type declaration at `i`, internal subset included.
std::optional<size_t> doctype_end(std::string_view s, size_t i) {
  if (s.substr(i, 9) != "<!DOCTYPE") return std::nullopt;
  int brackets = 0;
  // A '>' inside the internal subset does not end the declaration: in "<!DOCTYPE rss [<!ENTITY a
  // "b">]>" the first one is met with one bracket open, the second with none.
  for (size_t k = i + 9; k < s.size(); ++k) {
    if (s[k] == '[') ++brackets;
    if (s[k] == ']') --brackets;
    if (s[k] == '>' && brackets <= 0) return k + 1;
  }
  return s.size();
}

// An entity may stand for a markup character, as "&LT;" does in HTML; written raw, it would open a
// tag.
void append_escaped_entity(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace

bool xml_needs_repair(std::string_view s) {
  size_t first = s.find('<');
  if (first == std::string_view::npos) return true;
  // White space before the first tag is accepted here, though a repair drops it too.
  if (s.substr(0, first).find_first_not_of(" \t\r\n") != std::string_view::npos) return true;
  for (size_t i = first; i < s.size();) {
    if (s[i] == '<') {
      if (auto end = verbatim_end(s, i)) {
        for (size_t k = i; k < *end; ++k)
          if (forbidden_at(s, k)) return true;
        i = *end;
        continue;
      }
      if (auto end = doctype_end(s, i)) {
        i = *end;
        continue;
      }
    }
    if (forbidden_at(s, i)) return true;
    if (s[i] == '&') {
      Ref ref = reference_at(s, i);
      if (ref.kind != RefKind::Predefined && ref.kind != RefKind::Numeric) return true;
      i += ref.length;
      continue;
    }
    ++i;
  }
  return false;
}

std::string repair_xml(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 16);
  size_t first = s.find('<');
  if (first == std::string_view::npos) return out;
  for (size_t i = first; i < s.size();) {
    if (s[i] == '<') {
      if (auto end = verbatim_end(s, i)) {
        for (size_t k = i; k < *end;) {
          size_t bad = forbidden_at(s, k);
          if (bad) {
            k += bad;
          } else {
            out += s[k++];
          }
        }
        i = *end;
        continue;
      }
      // A DTD is never loaded, so its declarations would only leave references that nothing defines.
      if (auto end = doctype_end(s, i)) {
        i = *end;
        continue;
      }
    }
    if (size_t bad = forbidden_at(s, i)) {
      i += bad;
      continue;
    }
    if (s[i] == '&') {
      Ref ref = reference_at(s, i);
      switch (ref.kind) {
        case RefKind::Predefined:
        case RefKind::Numeric:
          out.append(s.substr(i, ref.length));
          break;
        case RefKind::ForbiddenNumeric:
          break;
        case RefKind::Named:
          if (auto text = html_entity(ref.name)) {
            append_escaped_entity(out, *text);
          } else {
            // An unknown name stays readable as text: "&foo;" becomes "&amp;foo;".
            out += "&amp;";
            out.append(s.substr(i + 1, ref.length - 1));
          }
          break;
        case RefKind::Bare:
          out += "&amp;";
          break;
      }
      // After a bare ampersand this moves one byte, so in "&&amp;" the first is escaped and the
      // reference behind it is still recognised and copied.
      i += ref.length;
      continue;
    }
    out += s[i++];
  }
  return out;
}

}  // namespace tidewell_core::feed::parse
