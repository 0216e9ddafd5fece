/*
 * Finds start tags, end tags and attribute values in book markup by moving forward over the text,
 * without building a tree. A caller keeps one Scanner per text, asks for the next tag, goes on
 * from that tag's end, and gives the tag's text to attribute(). Results are positions or views
 * into the caller's text, so that text must outlive them unchanged.
 */
#include "core/ebook/markup.hpp"

namespace tidewell_core::ebook::markup {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `at` must not exceed the text's size: the subtraction is unsigned and would wrap.
bool same_name(std::string_view text, size_t at, std::string_view name) {
  if (text.size() - at < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (lower(text[at + i]) != lower(name[i])) return false;
  return true;
}

// What may continue a name: letters, digits, "_" and every byte of a non-ASCII character.
bool name_char(char c) {
  // Plain char may be signed, which would make the bytes of non-ASCII characters compare as
  // negative.
  auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

}  // namespace

Scanner::Scanner(std::string_view text) : text_(text), last_double_(text.rfind('"')), last_single_(text.rfind('\'')) {}

std::optional<Tag> Scanner::next_tag(std::string_view name, size_t from) const {
  std::string_view text = text_;
  for (size_t lt = text.find('<', from); lt != npos; lt = text.find('<', lt + 1)) {
    size_t after = lt + 1 + name.size();
    // A search for "p" passes over "<pre>", since the "r" continues the name.
    if (!same_name(text, lt + 1, name) || (after < text.size() && name_char(text[after]))) continue;
    size_t i = after;
    // True only between an "=" and its value, blanks included; a quote anywhere else is ordinary
    // text.
    bool value_next = false;
    while (i < text.size() && text[i] != '>') {
      char c = text[i];
      if (value_next && (c == '"' || c == '\'')) {
        size_t last = c == '"' ? last_double_ : last_single_;
        // In `<img alt="a>` the only double quote is at 9, so last_double_ is 9 too and the tag
        // ends at the ">" at 11.
        if (last == npos || last <= i) {
          // An unclosed value: the tag ends at its first ">", as if the quote were text.
          size_t gt = text.find('>', i);
          if (gt == npos) return std::nullopt;
          i = gt;
          break;
        }
        // A later quote of this kind exists here, so find() cannot return npos and the sum cannot
        // wrap to 0.
        i = text.find(c, i + 1) + 1;
        value_next = false;
        continue;
      }
      if (c == '=')
        value_next = true;
      else if (!blank(c))
        value_next = false;
      ++i;
    }
    if (i >= text.size()) return std::nullopt;
    return Tag{lt, i + 1, text.substr(lt, i + 1 - lt)};
  }
  return std::nullopt;
}

size_t Scanner::next_end_tag(std::string_view name, size_t from) const {
  std::string_view text = text_;
  for (size_t at = text.find("</", from); at != npos; at = text.find("</", at + 2)) {
    if (!same_name(text, at + 2, name)) continue;
    size_t i = at + 2 + name.size();
    while (i < text.size() && blank(text[i])) ++i;
    if (i < text.size() && text[i] == '>') return at;
  }
  return npos;
}

std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
  if (tag.starts_with('<')) tag.remove_prefix(1);
  if (tag.ends_with('>')) tag.remove_suffix(1);
  size_t i = 0;
  while (i < tag.size() && !blank(tag[i]) && tag[i] != '/') ++i;  // the element's own name
  while (i < tag.size()) {
    while (i < tag.size() && (blank(tag[i]) || tag[i] == '/')) ++i;
    size_t name_begin = i;
    while (i < tag.size() && !blank(tag[i]) && tag[i] != '=' && tag[i] != '/') ++i;
    std::string_view found = tag.substr(name_begin, i - name_begin);
    size_t j = i;
    while (j < tag.size() && blank(tag[j])) ++j;
    if (j >= tag.size() || tag[j] != '=') {
      if (found.empty()) ++i;
      continue;  // an attribute without a value
    }
    ++j;
    while (j < tag.size() && blank(tag[j])) ++j;
    std::string_view value;
    if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
      size_t close = tag.find(tag[j], j + 1);
      // An unclosed quote gives the rest of the tag as the value, and `i` then lies past the end,
      // which stops the loop.
      if (close == npos) close = tag.size();
      value = tag.substr(j + 1, close - j - 1);
      i = close + 1;
    } else {
      // Only a blank ends an unquoted value, so the slashes of a path stay in it.
      size_t end = j;
      while (end < tag.size() && !blank(tag[end])) ++end;
      value = tag.substr(j, end - j);
      i = end;
    }
    // same_name() compares just a prefix; the equal sizes keep "src" from matching "srcset".
    if (found.size() == name.size() && same_name(found, 0, name)) return value;
  }
  return std::nullopt;
}

}  // namespace tidewell_core::ebook::markup
