/*
 * Picks a reader by the format word, hands the EPUB and MOBI readers one shared sanitizer and
 * resource base, then applies the title fallback and the chapter check to the result.
 */
#include "core/ebook/read.hpp"

#include "core/ebook/epub.hpp"
#include "core/ebook/mobi.hpp"
#include "core/ebook/pdf.hpp"
#include "core/ebook/txt.hpp"
#include "core/feed/sanitize.hpp"

namespace tidewell_core::ebook {

Result<ParsedBook> read_book(std::string_view format, std::string_view bytes, std::string_view book_hash,
                             std::string_view file_name, const std::stop_token& stop) {
  const HtmlSanitizer sanitize = [](std::string_view html) { return feed::sanitize_html(html); };
  std::string base = resource_base(book_hash);
  ParsedBook book;
  if (format == "epub") {
    QM_TRY(book, epub::parse(bytes, base, sanitize, stop));
  } else if (format == "mobi") {
    QM_TRY(book, mobi::parse(bytes, base, sanitize, stop));
  } else if (format == "txt") {
    book = txt::parse(bytes, stop);
  } else if (format != "pdf") {
    return platform::unexpected(Error::ebook("不支持的电子书格式: " + std::string(file_name)));
  }
  // A title of blanks is a title; only an empty one falls back to the file name.
  if (book.title.empty()) book.title = file_stem(file_name);
  // The book that pdf::parse returns has no title of its own, so the title is set again after the
  // call.
  if (format == "pdf") book = pdf::parse(bytes, book.title), book.title = file_stem(file_name);
  // Text of blank lines alone ends here, as does a reading stopped before its first chapter.
  if (book.chapters.empty()) return platform::unexpected(Error::ebook("没有解析出任何章节内容"));
  return book;
}

}  // namespace tidewell_core::ebook
