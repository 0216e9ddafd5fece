// Folders of feeds and of books.
#include "core/store/rows.hpp"
#include "core/store/store.hpp"
#include "core/text/unicode.hpp"

namespace tidewell_core::store {

using platform::sql::Connection;
template <class T>
using SqlResult = platform::sql::Result<T>;

namespace folders {

// Returns the trimmed name, and callers must store that one and not their argument. The limit
// counts characters after trimming, not bytes, so 60 Chinese characters pass although they take
// 180 bytes in UTF-8.
Result<std::string> validate_name(std::string_view name) {
  auto stripped = text::trim(name);
  if (stripped.empty()) return platform::unexpected(Error::invalid_folder("名称不能为空"));
  if (text::char_count(stripped) > 60) return platform::unexpected(Error::invalid_folder("名称过长（上限 60 字符）"));
  return std::string(stripped);
}

}  // namespace folders

Result<std::vector<models::FolderWithUnread>> Store::list_folders() const {
  return read<std::vector<models::FolderWithUnread>>([](Connection& c) {
    // SQLite does not reorder a CROSS JOIN: the folder's feeds are walked first and the articles
    // of each looked up by feed_id and read, for which an index exists. A plain JOIN would leave
    // the planner free to start from the articles.
    return rows::all<models::FolderWithUnread>(
        c,
        "SELECT f.*, (SELECT COUNT(*) FROM feeds fd CROSS JOIN articles a ON a.feed_id = fd.id "
        "WHERE fd.folder_id = f.id AND a.read = 0) AS unread_count "
        "FROM folders f ORDER BY f.pinned DESC, f.name COLLATE NOCASE");
  });
}

Result<models::Folder> Store::create_folder(const std::string& name) const { return create_folder_kind(name, "feed"); }

Result<models::Folder> Store::create_folder_kind(const std::string& name, const std::string& kind) const {
  // The kind column has no CHECK constraint, so an unknown kind is refused here, before anything
  // is written.
  if (kind != "feed" && kind != "book") return platform::unexpected(Error::invalid_folder("未知文件夹类别: " + kind));
  QM_TRY(auto stripped, folders::validate_name(name));
  bool taken = false;
  auto inserted = write_one<std::vector<models::Folder>>([&](Connection& c) {
    auto r = rows::all<models::Folder>(c, "INSERT INTO folders (name, created_at, kind) VALUES (?, ?, ?) RETURNING *",
                                       stripped, now_ts(), kind);
    // The unique index on name decides about duplicates, with no lookup beforehand. The flag
    // carries that answer out of the write, so that the caller gets folder_exists with the trimmed
    // name.
    if (!r && r.error().is_unique_violation()) taken = true;
    return r;
  });
  if (!inserted && taken) return platform::unexpected(Error::folder_exists(stripped));
  return rows::first(std::move(inserted));
}

// Matches the name as given, without trimming, and passes over folders that belong to an account.
Result<std::optional<models::Folder>> Store::find_folder_by_name(const std::string& name) const {
  QM_TRY(auto found, read<std::vector<models::Folder>>([&](Connection& c) {
           return rows::all<models::Folder>(c, "SELECT * FROM folders WHERE name = ? AND account_id IS NULL", name);
         }));
  if (found.empty()) return std::optional<models::Folder>();
  return std::optional<models::Folder>(std::move(found.front()));
}

Result<void> Store::require_local_folder(int64_t id) const {
  QM_TRY(auto remote, read<std::optional<int64_t>>([&](Connection& c) {
           // Yields 1 for an account's folder, 0 for a local one and no value when the folder does
           // not exist. Just 1 is refused, so a missing id passes and the caller's own statement
           // deals with it.
           return c.scalar("SELECT account_id IS NOT NULL FROM folders WHERE id = ?", id);
         }));
  if (remote == 1) return platform::unexpected(Error::account("账户分组请在阅读服务的网页中管理"));
  return {};
}

Result<void> Store::rename_folder(int64_t id, const std::string& name) const {
  // Ownership is checked before the name, so an account's folder is refused with the account error
  // even if the new name is invalid too.
  QM_CHECK(require_local_folder(id));
  QM_TRY(auto stripped, folders::validate_name(name));
  bool taken = false;
  auto done = write_one<void>([&](Connection& c) -> SqlResult<void> {
    auto r = c.execute("UPDATE folders SET name = ? WHERE id = ?", stripped, id);
    if (!r) {
      taken = r.error().is_unique_violation();
      return platform::unexpected(r.error());
    }
    return {};
  });
  if (!done && taken) return platform::unexpected(Error::folder_exists(stripped));
  return done;
}

// The feeds inside survive: the schema sets their folder_id to NULL when the folder goes.
Result<void> Store::delete_folder(int64_t id) const {
  QM_CHECK(require_local_folder(id));
  return rows::run(*this, "DELETE FROM folders WHERE id = ?", id);
}

// Pinning has no local-folder check, so an account's folders can be pinned as well.
Result<void> Store::set_folder_pinned(int64_t id, bool pinned) const {
  return rows::run(*this, "UPDATE folders SET pinned = ? WHERE id = ?", pinned, id);
}

}  // namespace tidewell_core::store
