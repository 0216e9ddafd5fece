/*
 * Decodes the bytes, splits them into trimmed lines without the blank ones, marks the heading
 * lines and then cuts the list into chapters. Chapters are index ranges over that one list, so no
 * line is lost or repeated between them. A stop request is looked at after decoding, during the
 * split and before the cutting.
 */
#include "core/ebook/txt.hpp"

#include "platform/regex/regex.hpp"
#include "platform/text/encoding.hpp"

namespace tidewell_core::ebook::txt {
namespace {

// Blank lines are dropped before the count, so a part holds up to 300 lines that have text.
constexpr size_t kPartLines = 300;

// The pattern is compiled on the first call and shared by later ones.
const platform::regex::Regex& heading_re() {
  static const auto re = *platform::regex::Regex::compile(
      "^(第[0-9０-９零一二三四五六七八九十百千两]+[章回卷节部篇集][^\\n]{0,30}|楔子.*|序[章言幕]?.*|尾声.*|后记.*|"
      "番外[篇外]?.{0,30}|Chapter\\s+\\d+.{0,30}|Prologue.*|Epilogue.*)$");
  return re;
}

// Takes the half-open range [from, to); line breaks go between lines, not after the last. The HTML
// is escaped while the text keeps the line as it is.
Chapter make_chapter(std::string title, const std::vector<std::string>& lines, size_t from, size_t to) {
  Chapter chapter;
  chapter.title = std::move(title);
  for (size_t i = from; i < to; ++i) {
    if (i > from) {
      chapter.html += '\n';
      chapter.text += '\n';
    }
    chapter.html += "<p>" + escape_html(lines[i]) + "</p>";
    chapter.text += lines[i];
  }
  return chapter;
}

}  // namespace

std::string decode(std::string_view bytes) {
  // Marks are tested before validity because a UTF-8 mark is itself valid UTF-8 and would be
  // returned with the text by the next check.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF" || bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")
    return decode_text(bytes, "utf-8");
  // Valid UTF-8 is taken as such before any guess: detectors misname short or mostly-ASCII UTF-8.
  if (platform::text::is_valid_utf8(bytes)) return std::string(bytes);
  if (auto label = platform::text::detect_charset(bytes)) {
    if (auto text = platform::text::decode(bytes, *label)) return *std::move(text);
  }
  // No usable guess: Chinese text is the likeliest legacy encoding of a book on this shelf.
  if (auto text = platform::text::decode(bytes, "gb18030")) return *std::move(text);
  return platform::text::to_valid_utf8(bytes);
}

bool looks_like_heading(std::string_view line) {
  std::string trimmed = trim(line);
  // The 40-character limit matters because some alternatives end in an open ".*": without it a
  // long paragraph that merely begins with "序" would be a heading.
  if (trimmed.empty() || char_count(trimmed) > 40) return false;
  return heading_re().full_match(trimmed);
}

ParsedBook parse(std::string_view bytes, const std::stop_token& stop) {
  std::string text = decode(bytes);
  if (stop.stop_requested()) return {};
  std::vector<std::string> lines;
  size_t start = 0;
  // With "<=" a text ending in a line break gives one last empty piece, which is dropped below;
  // start then passes the size and the loop ends.
  while (start <= text.size() && !stop.stop_requested()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view piece(text.data() + start, end - start);
    while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    std::string line = trim(piece);
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }

  std::vector<bool> heading(lines.size());
  size_t headings = 0;
  for (size_t i = 0; i < lines.size(); ++i) headings += (heading[i] = looks_like_heading(lines[i])) ? 1 : 0;

  ParsedBook book;
  if (stop.stop_requested()) return book;
  if (headings >= 2) {
    std::string title;
    size_t from = 0;
    auto close = [&](size_t to) {
      if (to == from) return;
      std::string name = title.empty() ? "开篇 " + std::to_string(book.chapters.size() + 1) : title;
      book.chapters.push_back(make_chapter(std::move(name), lines, from, to));
    };
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!heading[i]) continue;
      close(i);
      title = lines[i];
      // The heading line stays in its chapter as the first paragraph.
      from = i;
    }
    close(lines.size());
  } else {
    // Rounds up: 600 lines make 2 parts, 601 make 3, and none make 0, which leaves the book
    // without chapters.
    size_t parts = (lines.size() + kPartLines - 1) / kPartLines;
    for (size_t t = 0; t < parts; ++t) {
      std::string name = parts == 1 ? "" : "第 " + std::to_string(t + 1) + " 段";
      book.chapters.push_back(
          make_chapter(std::move(name), lines, t * kPartLines, std::min(lines.size(), (t + 1) * kPartLines)));
    }
  }
  if (book.chapters.size() == 1) book.chapters[0].title.clear();
  return book;
}

}  // namespace tidewell_core::ebook::txt
