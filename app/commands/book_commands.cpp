// The bookshelf: importing books, the shelf list, book folders, and a book's title, author and cover.
#include <fmt/format.h>

#include <system_error>

#include "app/app_state.hpp"
#include "app/commands/areas.hpp"
#include "app/schemes.hpp"
#include "app/shell.hpp"
#include "core/ebook/import.hpp"
#include "core/text/unicode.hpp"
#include "platform/files/bounded_read.hpp"
#include "platform/text/encoding.hpp"

namespace tidewell_app_lib {
namespace {

namespace ebook = tidewell_core::ebook;
using tidewell_core::to_err;
using Opt = std::optional<int64_t>;
// Handlers here answer with finished message text instead of the core error type, so each failure
// has to be turned into a string before it leaves.
template <class T>
using Answer = platform::Expected<T, std::string>;

// Turns the optional directory into an Answer, so that handlers can leave through QM_TRY with one
// fixed message when there is no books directory.
Answer<std::filesystem::path> books_dir(const Shell& shell) {
  auto dir = books_directory(shell);
  if (!dir) return platform::unexpected(std::string("无法定位 app_data_dir"));
  return *dir;
}

// Bridges the core's Result to Answer: the value is moved through and the error becomes text by
// way of to_err.
template <class T>
Answer<T> text_of(tidewell_core::Result<T> result) {
  if (!result) return platform::unexpected(to_err(result.error()));
  // A Result<void> holds no value to move out, so the void case must be split off at compile time.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Reads a file the user chose, within the size limit for books. Apart from an oversized file,
// which gets the importer's own message, each refusal names the path and the reason.
Answer<std::string> read_whole_file(const std::string& path) {
  auto refuse = [&](const std::string& why) {
    return platform::unexpected(fmt::format("读取文件失败 {}: {}", path, why));
  };
  // The system would read the path only up to its NUL, which names another file.
  if (path.find('\0') != std::string::npos) return refuse("路径中含有 NUL 字符");
  // The limit goes into the read itself, so an oversized file comes back as TooLarge rather than
  // as content to be measured afterwards.
  auto content = platform::files::read_regular_file(path, ebook::kMaxBookBytes);
  if (content) return std::move(*content);
  using Kind = platform::files::ReadFailure::Kind;
  switch (content.error().kind) {
    case Kind::Directory:
      return refuse(std::make_error_code(std::errc::is_a_directory).message());
    case Kind::NotRegular:
      return refuse("不是普通文件");
    case Kind::TooLarge:
      return platform::unexpected(to_err(ebook::too_large()));
    // Only this case carries on past the switch, because its text has to be built from the system
    // error code.
    case Kind::Os:
      break;
  }
  return refuse(std::error_code(content.error().code, std::generic_category()).message());
}

// Takes the last component of the path as the book's name. "/home/a/x.epub" gives "x.epub", while
// "/home/a/" has an empty last component and gives "book".
std::string file_name_of(const std::string& path) {
  std::filesystem::path name = std::filesystem::path(path).filename();
  if (name.empty() || name == "." || name == "..") return "book";
  // File names on some systems are arbitrary bytes, so the name is made valid UTF-8 before it goes
  // on as text.
  return platform::text::to_valid_utf8(name.string());
}

}  // namespace

void register_book_commands(CommandTable& commands) {
  commands.add("import_ebook_file", {"path", "folderId"},
               [](AppState& app, Shell& shell, std::string path, Opt folder) -> Answer<ebook::ImportedBook> {
                 // The file is read before the books directory is looked up, so an unreadable path
                 // is reported first.
                 QM_TRY(auto content, read_whole_file(path));
                 QM_TRY(auto dir, books_dir(shell));
                 return text_of(ebook::import(app.store, dir, file_name_of(path), content, folder));
               });
  commands.add(
      "import_ebook_bytes", {"name", "dataBase64", "folderId"},
      [](AppState& app, Shell& shell, std::string name, std::string data, Opt folder) -> Answer<ebook::ImportedBook> {
        QM_TRY(auto dir, books_dir(shell));
        return text_of(ebook::import_base64(app.store, dir, name, data, folder));
      });
  commands.add("list_books", {}, [](AppState& app) { return app.store.list_books(); });
  commands.add("create_book_folder", {"name"},
               [](AppState& app, std::string name) { return app.store.create_folder_kind(name, "book"); });
  commands.add("update_book_meta", {"feedId", "title", "author"},
               [](AppState& app, int64_t id, std::string title, std::string author) -> Answer<void> {
                 // A failed look-up goes on: the updates below touch book feeds alone.
                 auto feed = app.store.get_feed(id);
                 // Searching backwards from position 0 can only match at the start, which makes
                 // this a prefix test.
                 if (feed && *feed && (*feed)->url.rfind("ebook://", 0) != 0)
                   return platform::unexpected(std::string("不是电子书"));
                 std::string new_title(tidewell_core::text::trim(title));
                 // A blank title keeps the present one, but a blank author is written as empty. A
                 // title of "  " with the author " Ann " changes only the author, to "Ann".
                 if (!new_title.empty()) QM_CHECK(text_of(app.store.set_book_title(id, new_title)));
                 return text_of(app.store.set_book_author(id, std::string(tidewell_core::text::trim(author))));
               });
  commands.add("set_book_cover", {"feedId", "dataBase64"},
               [](AppState& app, Shell& shell, int64_t id, std::string data) -> Answer<void> {
                 // There are two layers here: a failed query leaves through QM_TRY, while a query
                 // that finds no row gives an empty optional, caught next.
                 QM_TRY(auto feed, text_of(app.store.get_feed(id)));
                 if (!feed) return platform::unexpected(std::string("订阅源不存在"));
                 // Decoding comes before replace_cover, so undecodable data is refused while the
                 // present cover is still untouched.
                 auto image = ebook::decode_base64(data);
                 if (!image) return platform::unexpected("电子书导入失败: 文件内容解码失败: " + image.error());
                 QM_TRY(auto dir, books_dir(shell));
                 QM_TRY(auto icon, text_of(ebook::replace_cover(dir, feed->url, *image)));
                 // Decoding and scaling a large picture takes a while: a book removed meanwhile may have left
                 // its id to another feed, which must not get this cover.
                 QM_TRY(bool stored,
                        text_of(app.store.update_feed_icon(tidewell_core::store::identity_of(*feed), icon)));
                 // False means that no feed matched the identity taken at the start, which is
                 // reported like an unknown id.
                 if (!stored) return platform::unexpected(std::string("订阅源不存在"));
                 return {};
               });
}

}  // namespace tidewell_app_lib
