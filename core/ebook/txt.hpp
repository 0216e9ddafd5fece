#pragma once
// Plain-text books: the encoding is found, and the text is cut into chapters at heading lines such as
// "第十二章" or "Chapter 7", or into parts of 300 lines when it has fewer than two headings.
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/ebook/book.hpp"

namespace tidewell_core::ebook::txt {

// A stop request ends the cutting early; the caller then throws away what it returns.
ParsedBook parse(std::string_view bytes, const std::stop_token& stop = {});
bool looks_like_heading(std::string_view line);
// The text of `bytes`: a byte-order mark first, then valid UTF-8, then the detector's guess.
std::string decode(std::string_view bytes);

}  // namespace tidewell_core::ebook::txt
