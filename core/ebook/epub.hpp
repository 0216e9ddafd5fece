#pragma once
// EPUB 2 and 3: container, package document, spine, navigation titles, images and cover.
#include <stop_token>
#include <string_view>

#include "core/ebook/book.hpp"
#include "core/error/error.hpp"

namespace tidewell_core::ebook::epub {

// `base` is the book's resource base (no trailing slash); chapter HTML refers to saved images below it.
// A stop request ends the walk through the spine: the chapters read so far are all the book has.
Result<ParsedBook> parse(std::string_view bytes, std::string_view base, const HtmlSanitizer& sanitize,
                         const std::stop_token& stop = {});

std::string normalize_zip_path(std::string_view path);
std::string join_dir(std::string_view dir, std::string_view href);

}  // namespace tidewell_core::ebook::epub
