/*
 * Wraps the whole PDF unparsed as the one resource "book.pdf" and adds a single chapter that
 * states its size: 1,572,864 bytes read "1.5 MB".
 */
#include "core/ebook/pdf.hpp"

#include <fmt/format.h>

namespace tidewell_core::ebook::pdf {

ParsedBook parse(std::string_view bytes, std::string_view title) {
  ParsedBook book;
  book.resources.push_back({"book.pdf", std::string(bytes), "application/pdf"});
  double mebibytes = static_cast<double>(bytes.size()) / 1024.0 / 1024.0;
  book.chapters.push_back({std::string(title), "", fmt::format("PDF 电子书 · {:.1f} MB", mebibytes)});
  return book;
}

}  // namespace tidewell_core::ebook::pdf
