#pragma once
// MOBI, AZW and PRC books and PalmDOC texts: the PalmDB records, the MOBI and EXTH headers, PalmDOC
// decompression and the image records.
#include <stop_token>
#include <string>
#include <string_view>

#include "core/ebook/book.hpp"
#include "core/error/error.hpp"

namespace tidewell_core::ebook::mobi {

// A stop request ends the reading early; the caller then throws away what it returns.
Result<ParsedBook> parse(std::string_view bytes, std::string_view base, const HtmlSanitizer& sanitize,
                         const std::stop_token& stop = {});

// One PalmDOC record expanded on its own; the output stops at `limit` bytes.
std::string palmdoc_decompress(std::string_view record, size_t limit);
// The record without the trailing entries that the extra-data flags declare.
std::string_view strip_trailing_entries(std::string_view record, uint16_t extra_flags);
// "jpg", "png", "gif" or "bmp" by the first bytes; empty when none.
std::string sniff_image(std::string_view bytes);

}  // namespace tidewell_core::ebook::mobi
