#pragma once
// The record that every format reader returns, and the text helpers that the readers share.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidewell_core::ebook {

struct Chapter {
  std::string title;
  std::string html;  // links to the book's files start with the resource base
  std::string text;
};

struct BookResource {
  std::string path;  // relative to the book's folder
  std::string bytes;
  std::string media_type;
};

struct ParsedBook {
  std::string title;
  std::string author;
  std::vector<Chapter> chapters;
  std::vector<BookResource> resources;
  std::optional<std::pair<std::string, std::string>> cover;  // image bytes, media type
};

// Where chapter HTML points at a book's files: the loop-back form of the `ebook` scheme, "/" and the book
// hash, without a trailing slash. The article view turns it into the scheme form just before display.
inline constexpr std::string_view kResourceBaseAddress = "http://ebook.localhost";
std::string resource_base(std::string_view book_hash);

// The one HTML cleaner of the program, handed in by the caller so that the readers stay pure.
using HtmlSanitizer = std::function<std::string(std::string_view html)>;

// Tags become blanks, seven entities are decoded ("&amp;" last, so "&amp;lt;" stays "&lt;"), white space is
// trimmed and collapsed.
std::string html_to_text(std::string_view html);
// The path with "/" separators, or nullopt for an empty, absolute or escaping path, an empty, "." or ".."
// segment, a ":" or a NUL anywhere.
std::optional<std::string> safe_relpath(std::string_view path);
// True when `path` may name a file in a book's folder just as it is written: a safe relative path with "/"
// separators only, valid UTF-8 without control characters, every segment short enough for a file name and
// the whole short enough for a path. Names a book brings in are checked here on their own bytes; one that
// fails is stored under a short name of the program's own instead.
bool storable_as_written(std::string_view path);
// The export's HTML escape under the name the TXT reader uses: & < > and the double quote; apostrophes stay.
std::string escape_html(std::string_view text);

// "epub", "mobi", "txt" or "pdf" by extension, else by content; nullopt when neither tells.
std::optional<std::string> detect_format(std::string_view file_name, std::string_view content);
// The file name without folders and extension, trimmed.
std::string file_stem(std::string_view file_name);

// Text of `bytes` in `label` (a WHATWG encoding), after a byte-order mark, which wins over the label.
std::string decode_text(std::string_view bytes, std::string_view label);
// Counts Unicode scalar values.
size_t char_count(std::string_view utf8);
std::string trim(std::string_view text);

}  // namespace tidewell_core::ebook
