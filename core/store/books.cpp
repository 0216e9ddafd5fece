// Book feeds: a book's rows stored in one piece, the shelf list and the book's title and author.
#include "core/feed/normalize.hpp"
#include "core/store/rows.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::store {

using platform::sql::Connection;
using platform::sql::Row;
template <class T>
using SqlResult = platform::sql::Result<T>;

// The url is matched exactly as given, whereas insert_book stores the normalized form, so a caller
// has to pass the spelling that is stored. The column is unique, so front() is the whole result;
// no match is an empty optional and not an error.
Result<std::optional<models::Feed>> Store::find_feed_by_url(const std::string& url) const {
  return read<std::optional<models::Feed>>([&](Connection& c) -> SqlResult<std::optional<models::Feed>> {
    QM_TRY(auto rows, rows::all<models::Feed>(c, "SELECT * FROM feeds WHERE url = ?", url));
    if (rows.empty()) return std::optional<models::Feed>();
    return std::optional<models::Feed>(std::move(rows.front()));
  });
}

Result<FolderIdentity> Store::folder_identity(int64_t id) const {
  return read<FolderIdentity>([&](Connection& c) -> SqlResult<FolderIdentity> {
    // Starts with nothing but the id filled in. If the query yields no row, created_at stays
    // empty, and that is how a folder that does not exist is told apart from one that does.
    FolderIdentity out{id, std::nullopt, {}, std::nullopt};
    auto found = c.query(
        "SELECT created_at, kind, account_id FROM folders WHERE id = ?",
        [&](Row& r) {
          out.created_at = r.integer(0);
          out.kind = r.text(1);
          out.account_id = r.opt_integer(2);
        },
        id);
    if (!found) return platform::unexpected(found.error());
    return out;
  });
}

Result<int64_t> Store::insert_book(const std::string& url, const std::optional<FolderIdentity>& folder,
                                   const std::string& title, const std::optional<std::string>& icon,
                                   const std::vector<feed::NewArticle>& chapters) const {
  // Normalized once, up front, so that the row stored and the url named in the feed_exists error
  // are the same string.
  std::string normalized = feed::normalize_feed_url(url);
  QM_TRY(auto interval, sync_interval());
  int64_t refresh = interval.value_or(1800), now = now_ts();
  // Set inside the transaction and read after it, because the error that comes out of the write no
  // longer has to say which constraint failed.
  bool taken = false;
  auto stored = write<int64_t>([&](Connection& c) -> SqlResult<int64_t> {
    std::optional<int64_t> folder_id;
    if (folder) {
      QM_TRY(bool same, is_same_row(c, *folder));
      // Three outcomes: the folder is still the same row and its id is used; it had no created_at,
      // so its id goes to the insert as given; or it was removed or replaced meanwhile, and
      // folder_id stays null, which stores the book outside any folder instead of in a stranger's.
      if (same || !folder->created_at) folder_id = folder->id;
    }
    std::optional<int64_t> id;
    auto inserted = c.query(
        "INSERT INTO feeds (url, created_at, folder_id, refresh_interval, title, site_url, icon) "
        "VALUES (?, ?, ?, ?, ?, '', ?) RETURNING id",
        [&](Row& r) { id = r.integer(0); }, normalized, now, folder_id, refresh, title, icon);
    if (!inserted) {
      taken = inserted.error().is_unique_violation();
      return platform::unexpected(inserted.error());
    }
    if (!id) return platform::unexpected(platform::sql::Failure{"no row returned"});
    // The chapters go in under the id just returned, in the same transaction as the feed row, so a
    // failure here leaves no book without its text.
    QM_CHECK(insert_new_articles(c, *id, chapters, now));
    // Chapters start out read, so a newly added book shows an unread_count of 0 in list_books.
    QM_CHECK(c.execute("UPDATE articles SET read = 1 WHERE feed_id = ?", *id));
    return *id;
  });
  if (!stored && taken) return platform::unexpected(Error::feed_exists(normalized));
  return stored;
}

Result<std::vector<models::BookInfo>> Store::list_books() const {
  return read<std::vector<models::BookInfo>>([](Connection& c) {
    // The author is taken from the chapter with the lowest id that has one. If chapters 11, 12 and
    // 13 hold '', 'Ann' and 'Bob', the book's author is 'Ann'; with no author at all, COALESCE
    // turns the NULL into an empty string.
    return rows::all<models::BookInfo>(
        c,
        "SELECT f.*, "
        "(SELECT COUNT(*) FROM articles a WHERE a.feed_id = f.id AND a.read = 0) AS unread_count, "
        "(SELECT COUNT(*) FROM articles a WHERE a.feed_id = f.id) AS total_count, "
        "COALESCE((SELECT a.author FROM articles a WHERE a.feed_id = f.id AND a.author <> '' "
        "ORDER BY a.id LIMIT 1), '') AS author "
        "FROM feeds f WHERE f.url LIKE 'ebook://%' ORDER BY f.title COLLATE NOCASE");
  });
}

Result<std::vector<std::string>> Store::book_urls_except(int64_t except_id) const {
  return read<std::vector<std::string>>([&](Connection& c) -> SqlResult<std::vector<std::string>> {
    std::vector<std::string> urls;
    QM_CHECK(c.query(
        "SELECT url FROM feeds WHERE url LIKE 'ebook://%' AND id <> ?", [&](Row& r) { urls.push_back(r.text(0)); },
        except_id));
    return urls;
  });
}

// Both touch book feeds alone, whatever id they are given: a caller that could not look the feed up still
// never renames a web feed or rewrites its authors.
Result<void> Store::set_book_title(int64_t feed_id, const std::string& title) const {
  return rows::run(*this, "UPDATE feeds SET title = ? WHERE id = ? AND substr(url, 1, 8) = 'ebook://'", title, feed_id);
}

// Feeds have no author column, so the name is written to each of the book's chapters, where
// list_books finds it again.
Result<void> Store::set_book_author(int64_t feed_id, const std::string& author) const {
  return rows::run(*this,
                   "UPDATE articles SET author = ? WHERE feed_id = ? AND feed_id IN "
                   "(SELECT id FROM feeds WHERE substr(url, 1, 8) = 'ebook://')",
                   author, feed_id);
}

}  // namespace tidewell_core::store
