#pragma once
// A PDF book is shown by the page's own viewer: its record carries the file and one placeholder chapter.
#include <string>
#include <string_view>

#include "core/ebook/book.hpp"

namespace tidewell_core::ebook::pdf {

// `title` is the book's title after the file-name fallback.
ParsedBook parse(std::string_view bytes, std::string_view title);

}  // namespace tidewell_core::ebook::pdf
