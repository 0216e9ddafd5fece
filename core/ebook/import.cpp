#include "core/ebook/import.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <system_error>

#include "core/ebook/read.hpp"
#include "core/text/unicode.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/files/regular.hpp"
#include "platform/image/jpeg_fit.hpp"
#include "platform/text/ascii.hpp"

namespace tidewell_core::ebook {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBookScheme = "ebook://";

Error cancelled() { return Error::ebook("程序正在退出，导入已取消"); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

Result<void> write_file(const fs::path& target, std::string_view bytes) {
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) return platform::unexpected(Error::io(target.parent_path().string() + ": " + error.message()));
  auto out = platform::files::open_regular_for_writing(target, {true, platform::files::WriteMode::Existing::Truncate});
  if (!out) return platform::unexpected(Error::io(platform::files::describe(target, out.error())));
  int code = platform::files::write_all(*out, bytes);
  if (code == 0) code = out->close();
  if (code != 0)
    return platform::unexpected(
        Error::io(target.string() + ": " + std::error_code(code, std::generic_category()).message()));
  return {};
}

// Every path is checked before the first byte is written, so an unsafe one leaves no partial folder. The
// readers name their files so that each passes; the check stands here for every format alike.
Result<void> write_resources(const fs::path& folder, const std::vector<BookResource>& resources,
                             const std::stop_token& stop) {
  for (const auto& resource : resources)
    if (!storable_as_written(resource.path)) return platform::unexpected(Error::ebook("资源路径非法"));
  for (const auto& resource : resources) {
    if (stop.stop_requested()) return platform::unexpected(cancelled());
    QM_CHECK(write_file(folder / resource.path, resource.bytes));
  }
  return {};
}

// A folder of the import's own beside the books, named so that no book hash and no other import shares it.
constexpr std::string_view kStagingPrefix = ".import-";

fs::path staging_folder(const fs::path& books_dir, const std::string& hash) {
  static std::atomic<uint64_t> next{0};
  return books_dir / fmt::format("{}{}-{}-{}", kStagingPrefix, hash, static_cast<long>(getpid()), next++);
}

// Removes the staging folders of imports whose process has ended without cleaning up (it was killed, or the
// machine stopped). Those of a running process, this one included, stay: its imports may still be filling them.
void sweep_abandoned_staging(const fs::path& books_dir) {
  std::error_code error;
  for (auto it = fs::directory_iterator(books_dir, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(kStagingPrefix)) continue;
    size_t last = name.rfind('-'), before = last == std::string::npos ? last : name.rfind('-', last - 1);
    if (before == std::string::npos || before < kStagingPrefix.size()) continue;
    auto pid = text::parse_decimal(std::string_view(name).substr(before + 1, last - before - 1));
    if (!pid || *pid <= 0 || *pid > std::numeric_limits<pid_t>::max()) continue;
    if (::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

// Puts the staged files in the book's folder: the whole folder at once when there is none yet, else file by
// file, each replacing its namesake (the same bytes give the same files, so a book sharing the folder keeps
// what it had).
Result<void> move_into_place(const fs::path& staging, const fs::path& folder) {
  std::error_code error;
  if (!fs::exists(staging, error)) return {};
  fs::rename(staging, folder, error);
  if (!error) return {};
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(staging, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    if (it->is_regular_file(error)) files.push_back(it->path());
  if (error) return platform::unexpected(Error::io(staging.string() + ": " + error.message()));
  for (const auto& file : files) {
    fs::path target = folder / fs::relative(file, staging, error);
    if (!error) fs::create_directories(target.parent_path(), error);
    if (!error) fs::rename(file, target, error);
    if (error) return platform::unexpected(Error::io(target.string() + ": " + error.message()));
  }
  fs::remove_all(staging, error);
  return {};
}

bool hash_in_use(const store::Store& store, const std::string& hash, int64_t except_id) {
  auto urls = store.book_urls_except(except_id);
  // Unsure means in use: a folder kept by mistake costs space, one removed by mistake costs a book.
  if (!urls) return true;
  for (const auto& url : *urls)
    if (auto other = hash_of_book_url(url);
        other && platform::text::ascii_lower(*other) == platform::text::ascii_lower(hash))
      return true;
  return false;
}

std::vector<feed::NewArticle> chapter_articles(const ParsedBook& book, const std::string& url) {
  std::vector<feed::NewArticle> articles;
  articles.reserve(book.chapters.size());
  for (size_t i = 0; i < book.chapters.size(); ++i) {
    const Chapter& chapter = book.chapters[i];
    feed::NewArticle article;
    article.guid = fmt::format("{}#c{}", url, i);
    article.link = article.guid;
    article.title = chapter.title;
    article.author = book.author;
    article.content_html = chapter.html;
    article.content_text = chapter.text;
    article.summary = std::string(text::take_chars(chapter.text, 120));
    articles.push_back(std::move(article));
  }
  return articles;
}

}  // namespace

Error too_large() { return Error::ebook(fmt::format("文件超过 {}MB 上限", kMaxBookBytes / 1024 / 1024)); }

std::string book_hash(std::string_view content) {
  return platform::crypto::to_hex(platform::crypto::sha256(content).substr(0, 8));
}

std::optional<std::string> hash_of_book_url(std::string_view url) {
  if (url.substr(0, kBookScheme.size()) != kBookScheme) return std::nullopt;
  std::string_view rest = url.substr(kBookScheme.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view hash = rest.substr(slash + 1);
  hash = hash.substr(0, hash.find('/'));
  if (hash.empty()) return std::nullopt;
  for (char c : hash)
    if (!is_hex(c)) return std::nullopt;
  return std::string(hash);
}

Result<ImportedBook> import(const store::Store& store, const fs::path& books_dir, std::string_view file_name,
                            std::string_view content, std::optional<int64_t> folder_id, std::stop_token stop) {
  if (content.size() > kMaxBookBytes) return platform::unexpected(too_large());
  std::string hash = book_hash(content);
  auto format = detect_format(file_name, content);
  if (!format) return platform::unexpected(Error::ebook("不支持的电子书格式: " + std::string(file_name)));
  std::string url = fmt::format("ebook://{}/{}", *format, hash);

  QM_TRY(auto existing, store.find_feed_by_url(url));
  if (existing) return ImportedBook{existing->id, existing->title, 0, true};
  // The folder as it is now: reading a long book takes a while, and the folder may be removed meanwhile.
  std::optional<store::FolderIdentity> folder;
  if (folder_id) {
    QM_TRY(auto found, store.folder_identity(*folder_id));
    folder = found;
  }

  if (stop.stop_requested()) return platform::unexpected(cancelled());
  auto read = read_book(*format, content, hash, file_name, stop);
  if (stop.stop_requested()) return platform::unexpected(cancelled());
  if (!read) return platform::unexpected(read.error());
  ParsedBook book = std::move(*read);
  std::optional<std::string> icon;
  if (book.cover) {
    if (auto jpeg = cover_file(book.cover->first))
      book.resources.push_back({"cover.jpg", std::move(*jpeg), "image/jpeg"});
    icon = cover_icon(book.cover->first);
  }

  // The files go to a folder of this import's own first and join the book's folder only once the book is
  // stored: a failed import removes its own folder and nothing else, however many imports of the same bytes
  // run beside it.
  sweep_abandoned_staging(books_dir);
  fs::path staging = staging_folder(books_dir, hash);
  auto give_up = [&](Error why) -> Result<ImportedBook> {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return platform::unexpected(std::move(why));
  };
  if (auto written = write_resources(staging, book.resources, stop); !written) return give_up(written.error());
  if (stop.stop_requested()) return give_up(cancelled());
  auto feed_id = store.insert_book(url, folder, book.title, icon, chapter_articles(book, url));
  if (!feed_id) return give_up(feed_id.error());
  if (auto placed = move_into_place(staging, books_dir / hash); !placed) {
    (void)store.remove_feed(*feed_id);
    return give_up(placed.error());
  }
  return ImportedBook{*feed_id, book.title, static_cast<int64_t>(book.chapters.size()), false};
}

platform::Expected<std::string, std::string> decode_base64(std::string_view text) {
  std::string_view body = text::trim(text);
  auto valid = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  };
  size_t padding = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '=') {
      ++padding;
      continue;
    }
    if (padding > 0 || !valid(c))
      return platform::unexpected(
          fmt::format("Invalid symbol {}, offset {}.", static_cast<int>(static_cast<unsigned char>(c)), i));
  }
  if (body.size() % 4 == 1) return platform::unexpected(std::string("Invalid input length."));
  if (body.size() % 4 != 0 || padding > 2) return platform::unexpected(std::string("Invalid padding"));
  auto decoded = platform::crypto::base64_decode(body);
  if (!decoded) return platform::unexpected(std::string("Invalid last symbol"));
  return std::move(*decoded);
}

Result<ImportedBook> import_base64(const store::Store& store, const fs::path& books_dir, std::string_view file_name,
                                   std::string_view base64, std::optional<int64_t> folder_id, std::stop_token stop) {
  auto bytes = decode_base64(base64);
  if (!bytes) return platform::unexpected(Error::ebook("文件内容解码失败: " + bytes.error()));
  return import(store, books_dir, file_name, *bytes, folder_id, std::move(stop));
}

std::optional<std::string> cover_file(std::string_view image) { return platform::image::fit_jpeg(image, 640, 85); }

std::optional<std::string> cover_icon(std::string_view image) {
  auto jpeg = platform::image::fit_jpeg(image, 128, 80);
  if (!jpeg) return std::nullopt;
  return "data:image/jpeg;base64," + platform::crypto::base64_encode(*jpeg);
}

Result<std::string> replace_cover(const fs::path& books_dir, std::string_view feed_url, std::string_view image) {
  auto hash = hash_of_book_url(feed_url);
  if (!hash) return platform::unexpected(Error::ebook("不是电子书源"));
  auto jpeg = cover_file(image);
  if (!jpeg) return platform::unexpected(Error::ebook("图片解码失败"));
  QM_CHECK(write_file(books_dir / *hash / "cover.jpg", *jpeg));
  auto icon = cover_icon(image);
  if (!icon) return platform::unexpected(Error::ebook("图片解码失败"));
  return std::move(*icon);
}

void remove_book_files(const store::Store& store, const fs::path& books_dir, int64_t feed_id,
                       std::string_view feed_url) {
  auto hash = hash_of_book_url(feed_url);
  if (!hash || hash_in_use(store, *hash, feed_id)) return;
  std::error_code ignored;
  fs::remove_all(books_dir / *hash, ignored);
}

}  // namespace tidewell_core::ebook
