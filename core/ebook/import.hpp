#pragma once
// The storing half of an import: the book's folder of files, its feed and chapters; covers; the removal of a
// book's files. A book is the feed "ebook://{format}/{hash}" whose chapters are its articles.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "core/ebook/book.hpp"
#include "core/error/error.hpp"
#include "core/models/row.hpp"
#include "core/store/store.hpp"
#include "platform/tasks/pool.hpp"

namespace tidewell_core::ebook {

struct ImportedBook {
  int64_t feed_id = 0;
  std::string title;
  int64_t chapters = 0;  // 0 when the book was there already
  bool already = false;
};

inline constexpr size_t kMaxBookBytes = 300u * 1024 * 1024;
// The refusal of a file larger than `kMaxBookBytes`.
Error too_large();

// The first 8 bytes of the content's SHA-256 in lower-case hex: the name of the book's folder.
std::string book_hash(std::string_view content);
// The hash part of a book feed's URL; none for any other URL.
std::optional<std::string> hash_of_book_url(std::string_view url);

// `books_dir` is `<app data>/ebooks`. The feed and its chapters are stored together or not at all, and a
// failed import leaves no file behind. A stop request (by default the program's quit) ends it early, as a
// failure.
Result<ImportedBook> import(const store::Store& store, const std::filesystem::path& books_dir,
                            std::string_view file_name, std::string_view content, std::optional<int64_t> folder_id,
                            std::stop_token stop = platform::tasks::stopping());
Result<ImportedBook> import_base64(const store::Store& store, const std::filesystem::path& books_dir,
                                   std::string_view file_name, std::string_view base64,
                                   std::optional<int64_t> folder_id,
                                   std::stop_token stop = platform::tasks::stopping());

// Standard alphabet with canonical padding, after trimming white space from both ends; the error is the
// decoder's description of the fault.
platform::Expected<std::string, std::string> decode_base64(std::string_view text);

// The cover as "cover.jpg" (640 pixel box) and as the feed icon (a JPEG data URL, 128 pixel box).
std::optional<std::string> cover_file(std::string_view image);
std::optional<std::string> cover_icon(std::string_view image);
// Writes the new "cover.jpg" of the book behind `feed_url`; answers its icon. Touches no row.
Result<std::string> replace_cover(const std::filesystem::path& books_dir, std::string_view feed_url,
                                  std::string_view image);

// Removes the folder of the book behind `feed_url` unless another book feed shares its hash. Never fails:
// a book without files only loses its pictures.
void remove_book_files(const store::Store& store, const std::filesystem::path& books_dir, int64_t feed_id,
                       std::string_view feed_url);

}  // namespace tidewell_core::ebook

namespace tidewell_core::models {
template <>
inline constexpr auto fields<ebook::ImportedBook> =
    std::tuple{field("feed_id", &ebook::ImportedBook::feed_id), field("title", &ebook::ImportedBook::title),
               field("chapters", &ebook::ImportedBook::chapters), field("already", &ebook::ImportedBook::already)};
}  // namespace tidewell_core::models

namespace tidewell_core::ebook {
inline void to_json(platform::json::Json& out, const ImportedBook& book) {
  out = platform::json::Json::object();
  models::write_fields(out, book);
}
}  // namespace tidewell_core::ebook
