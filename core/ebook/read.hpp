#pragma once
// The reading half of an import: the right reader for the format, the title fallback, the PDF placeholder and
// the refusal of a book without chapters. Stores nothing.
#include <stop_token>
#include <string>
#include <string_view>

#include "core/ebook/book.hpp"
#include "core/error/error.hpp"

namespace tidewell_core::ebook {

// `format` is a word of detect_format; `book_hash` names the book's folder; `file_name` is as the user gave it.
// A stop request ends the reading of chapters early; the caller then drops what was read.
Result<ParsedBook> read_book(std::string_view format, std::string_view bytes, std::string_view book_hash,
                             std::string_view file_name, const std::stop_token& stop = {});

}  // namespace tidewell_core::ebook
