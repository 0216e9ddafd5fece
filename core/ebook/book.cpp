#include "core/ebook/book.hpp"

#include <algorithm>

#include "core/export/export.hpp"
#include "core/text/unicode.hpp"
#include "platform/regex/regex.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/encoding.hpp"
#include "platform/text/escape.hpp"

namespace tidewell_core::ebook {
namespace {

const platform::regex::Regex& ws_re() {
  static const auto re = *platform::regex::Regex::compile("\\s+");
  return re;
}

// Every "<", one or more characters other than ">", then ">" becomes one blank. Written out rather than as a
// pattern: a pattern engine tries each unclosed "<" up to the end of the text, which a chapter of many of
// them turns into minutes.
std::string strip_tags(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  size_t i = 0;
  while (i < html.size()) {
    size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) break;
    size_t gt = html.find('>', lt + 1);
    // No ">" after this "<" means none after any later "<" either.
    if (gt == std::string_view::npos) break;
    out.append(html, i, lt - i);
    if (gt == lt + 1) {
      out += "<>";
    } else {
      out += ' ';
    }
    i = gt + 1;
  }
  out.append(html, std::min(i, html.size()));
  return out;
}

void replace_every(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(text, start, at - start);
    out.append(to);
  }
  out.append(text, start);
  text = std::move(out);
}

}  // namespace

std::string trim(std::string_view text) {
  // Unicode white space, as the heading and title rules ask, not only ASCII blanks. A scan from each end, in
  // time linear in the text however long its runs of blanks.
  return std::string(tidewell_core::text::trim(text));
}

std::string resource_base(std::string_view book_hash) {
  return std::string(kResourceBaseAddress) + "/" + std::string(book_hash);
}

std::string html_to_text(std::string_view html) {
  std::string text = strip_tags(html);
  replace_every(text, "&lt;", "<");
  replace_every(text, "&gt;", ">");
  replace_every(text, "&quot;", "\"");
  replace_every(text, "&#39;", "'");
  replace_every(text, "&apos;", "'");
  replace_every(text, "&nbsp;", " ");
  replace_every(text, "&amp;", "&");
  return ws_re().replace_all(trim(text), " ");
}

std::optional<std::string> safe_relpath(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t end = path.find_first_of("/\\", start);
    std::string_view segment = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment.empty() || segment == "." || segment == ".." || segment.find(':') != std::string_view::npos)
      return std::nullopt;
    if (!out.empty()) out += '/';
    out += segment;
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

bool storable_as_written(std::string_view path) {
  // A segment is one file name (255 bytes on the usual file systems); the whole stays well inside a path's
  // limit once the books folder and the book's own folder stand before it.
  constexpr size_t kSegmentBytes = 255, kPathBytes = 1024;
  if (path.size() > kPathBytes || path.find('\\') != std::string_view::npos || !platform::text::is_valid_utf8(path))
    return false;
  for (char c : path)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  auto safe = safe_relpath(path);
  if (!safe || *safe != path) return false;
  for (size_t start = 0; start <= path.size();) {
    size_t end = std::min(path.find('/', start), path.size());
    if (end - start > kSegmentBytes) return false;
    start = end + 1;
  }
  return true;
}

std::string escape_html(std::string_view text) { return exports::html_escape(text); }

std::optional<std::string> detect_format(std::string_view file_name, std::string_view content) {
  size_t dot = file_name.rfind('.');
  std::string extension =
      platform::text::ascii_lower(dot == std::string_view::npos ? file_name : file_name.substr(dot + 1));
  if (extension == "pdf") return "pdf";
  if (extension == "txt" || extension == "text") return "txt";
  if (extension == "mobi" || extension == "azw" || extension == "azw3" || extension == "prc") return "mobi";
  if (extension == "epub") return "epub";
  if (content.size() >= 5 && content.substr(0, 1024).find("%PDF-") != std::string_view::npos) return "pdf";
  if (content.size() >= 69 && content.substr(60, 8) == "BOOKMOBI") return "mobi";
  if (content.size() >= 2 && content.substr(0, 2) == "PK") return "epub";
  if (content.find('\0') == std::string_view::npos) return "txt";
  return std::nullopt;
}

std::string file_stem(std::string_view file_name) {
  size_t slash = file_name.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return trim(name);
}

std::string decode_text(std::string_view bytes, std::string_view label) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return platform::text::to_valid_utf8(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE")
    label = "utf-16le", bytes.remove_prefix(2);
  else if (bytes.substr(0, 2) == "\xFE\xFF")
    label = "utf-16be", bytes.remove_prefix(2);
  if (platform::text::ascii_lower(label) != "utf-8") {
    if (auto decoded = platform::text::decode(bytes, label)) return *std::move(decoded);
  }
  return platform::text::to_valid_utf8(bytes);
}

size_t char_count(std::string_view utf8) {
  size_t count = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace tidewell_core::ebook
