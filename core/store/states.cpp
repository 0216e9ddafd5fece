// Read and star states, one article at a time or a whole scope, with the upload queue of account articles.
#include <fmt/format.h>

#include "core/store/rows.hpp"
#include "core/store/scope_sql.hpp"
#include "core/store/store.hpp"
#include "platform/json/json.hpp"

namespace tidewell_core::store {

using platform::sql::Connection;
using platform::sql::Row;
template <class T>
using SqlResult = platform::sql::Result<T>;

platform::sql::Result<void> queue_state(Connection& c, const std::vector<int64_t>& article_ids, std::string_view field,
                                        bool value) {
  if (article_ids.empty()) return {};
  platform::json::Json ids = article_ids;
  // One statement for the whole list. Each change of a row moves updated_at forward, even within one second, so
  // that an upload in flight can tell that the row changed after it was read.
  auto done = c.execute(
      "INSERT INTO account_pending_states (account_id, remote_id, field, value, updated_at) "
      "SELECT aa.account_id, aa.remote_id, ?2, ?3, ?4 FROM json_each(?1) j "
      "JOIN account_articles aa ON aa.article_id = j.value WHERE true "
      "ON CONFLICT (account_id, remote_id, field) DO UPDATE SET value = excluded.value, "
      "updated_at = max(excluded.updated_at, account_pending_states.updated_at + 1)",
      platform::json::dump(ids), field, value, now_ts());
  if (!done) return platform::unexpected(done.error());
  return {};
}

namespace {

// After `changed`, the rows that one article's update touched: queues the change for upload, or answers false
// when no article had that id (its feed was removed meanwhile).
SqlResult<bool> queue_if_found(Connection& c, const SqlResult<int64_t>& changed, int64_t article_id, const char* field,
                               bool value) {
  if (!changed) return platform::unexpected(changed.error());
  if (*changed == 0) return false;
  if (auto queued = queue_state(c, {article_id}, field, value); !queued) return platform::unexpected(queued.error());
  return true;
}

// An article that is not there is an error, not a change that was stored.
Result<void> found_article(const Result<bool>& found, int64_t article_id) {
  if (!found) return platform::unexpected(found.error());
  if (!*found) return platform::unexpected(Error::not_found(fmt::format("文章不存在: {}", article_id)));
  return {};
}

}  // namespace

Result<void> Store::set_read(int64_t article_id, bool read) const {
  int64_t now = now_ts();
  auto found = write<bool>([&](Connection& c) {
    return queue_if_found(c,
                          c.execute("UPDATE articles SET read = ?1, last_read_at = CASE WHEN ?1 THEN ?2 ELSE "
                                    "last_read_at END WHERE id = ?3",
                                    read, now, article_id),
                          article_id, "read", read);
  });
  return found_article(found, article_id);
}

Result<void> Store::set_starred(int64_t article_id, bool starred) const {
  auto found = write<bool>([&](Connection& c) {
    return queue_if_found(c, c.execute("UPDATE articles SET starred = ? WHERE id = ?", starred, article_id), article_id,
                          "starred", starred);
  });
  return found_article(found, article_id);
}

Result<int64_t> Store::mark_scope_read(const models::ArticleScope& scope) const {
  static const std::string sql = std::string("UPDATE articles SET read = 1 WHERE id IN (SELECT a.id") +
                                 scope_sql::from + scope_sql::where + " AND a.read = 0) RETURNING id";
  return write<int64_t>([&](Connection& c) -> SqlResult<int64_t> {
    std::vector<int64_t> ids;
    auto done = std::apply(
        [&](const auto&... a) {
          return c.query(
              sql, [&](Row& r) { ids.push_back(r.integer(0)); }, a...);
        },
        scope_sql::args(scope));
    if (!done) return platform::unexpected(done.error());
    QM_CHECK(queue_state(c, ids, "read", true));
    return static_cast<int64_t>(ids.size());
  });
}

Result<void> Store::mark_feed_read(int64_t feed_id) const {
  models::ArticleScope scope;
  scope.feed_id = feed_id;
  QM_CHECK(mark_scope_read(scope));
  return {};
}

}  // namespace tidewell_core::store
