// Article lists and unread counts over an `ArticleScope`.
#include <limits>

#include "core/store/rows.hpp"
#include "core/store/scope_sql.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::store {

using platform::sql::Connection;
using platform::sql::Row;
template <class T>
using SqlResult = platform::sql::Result<T>;

namespace {

// The page's ids come from a narrow subquery; the wide columns are read for those rows alone.
const std::string& list_sql() {
  // Built once, on first use. The order clause appears twice: inside, it decides which ids make up
  // the page; outside, it sorts the joined rows, since a join need not keep the subquery's order.
  static const std::string sql =
      std::string(
          "SELECT a.id, a.feed_id, f.title AS feed_title, a.title, a.author, a.published_at, a.read, "
          "a.starred, a.pinned, a.summary, ") +
      scope_sql::image_url + ", a.last_read_at FROM (SELECT a.id AS pid" + scope_sql::from + scope_sql::where +
      scope_sql::order + " LIMIT ?11 OFFSET ?12) p JOIN articles a ON a.id = p.pid JOIN feeds f ON f.id = a.feed_id" +
      scope_sql::order;
  return sql;
}

}  // namespace

Result<std::vector<models::ArticleListItem>> Store::list_articles(const models::ArticleScope& scope, int64_t limit,
                                                                  int64_t offset) const {
  return read<std::vector<models::ArticleListItem>>([&](Connection& c) {
    // Unpacks the scope's values as the leading arguments, with `limit` and `offset` after them.
    // They must land on `?11` and `?12`, so a change in the number of scope values means
    // renumbering both.
    return std::apply(
        [&](const auto&... a) { return rows::all<models::ArticleListItem>(c, list_sql(), a..., limit, offset); },
        scope_sql::args(scope));
  });
}

Result<int64_t> Store::count_scope_unread(const models::ArticleScope& scope) const {
  // The unread condition is appended with AND, so the shared where text must end in a form that
  // can be extended this way.
  static const std::string sql =
      std::string("SELECT COUNT(*)") + scope_sql::from + scope_sql::where + " AND a.read = 0";
  QM_TRY(auto count, read<std::optional<int64_t>>([&](Connection& c) {
           return std::apply([&](const auto&... a) { return c.scalar(sql, a...); }, scope_sql::args(scope));
         }));
  return count.value_or(0);
}

// Turns hours into a cutoff time in seconds and counts through the same scope query as the lists.
// With a clock of 1700000000 and 24 hours, the span is 86400 and the cutoff 1699913600.
Result<int64_t> Store::count_unread_since(std::optional<int64_t> feed_id, int64_t hours) const {
  int64_t span;
  // A product too large for 64 bits is clamped to the limit on its own side. 3000000000000000
  // hours would overflow, so the span becomes the largest value and the cutoff lies far in the
  // past.
  if (__builtin_mul_overflow(hours, int64_t{3600}, &span))
    span = hours < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  int64_t cutoff;
  // Subtracting a hugely negative span would overflow upwards, so the cutoff is held at the
  // maximum instead of wrapping round to a distant past that would count everything.
  if (__builtin_sub_overflow(now_ts(), span, &cutoff))
    cutoff = span < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  models::ArticleScope scope;
  scope.feed_id = feed_id;
  scope.since = cutoff;
  scope.unread = true;
  return count_scope_unread(scope);
}

}  // namespace tidewell_core::store
