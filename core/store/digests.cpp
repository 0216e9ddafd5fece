// Saved unread digests, which live as long as the range they cover unless kept.
#include <limits>

#include "core/store/rows.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::store {

using platform::sql::Connection;
template <class T>
using SqlResult = platform::sql::Result<T>;

namespace {

// now + hours × 3600, saturating at the 64-bit limits: an overflow would turn the column into a real number,
// which no digest row can be read from.
int64_t expiry(int64_t now, int64_t hours) {
  int64_t product;
  if (__builtin_mul_overflow(hours, int64_t{3600}, &product))
    product = hours < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  int64_t sum;
  if (__builtin_add_overflow(now, product, &sum))
    sum = product < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return sum;
}

}  // namespace

Result<models::Digest> Store::save_digest(std::optional<int64_t> feed_id, int64_t range_hours,
                                          const std::string& content, bool keep_forever) const {
  return save_digest(feed_id, std::nullopt, range_hours, content, keep_forever);
}

Result<models::Digest> Store::save_digest(std::optional<int64_t> feed_id, const std::optional<FeedIdentity>& began_with,
                                          int64_t range_hours, const std::string& content, bool keep_forever) const {
  int64_t now = now_ts();
  std::optional<int64_t> expires;
  if (!keep_forever) expires = expiry(now, range_hours);
  if (began_with) feed_id = began_with->id;
  // The feed is checked and its title read in the writing transaction, so a feed removed while the digest was
  // written, its id taken by a new feed since, is not the one the digest is saved under.
  using Saved = std::optional<models::Digest>;
  auto saved = write<Saved>([&](Connection& c) -> SqlResult<Saved> {
    if (began_with) {
      auto same = is_same_row(c, *began_with);
      if (!same) return platform::unexpected(same.error());
      if (!*same) return Saved();
    }
    std::string title;
    if (feed_id) {
      auto found = c.query(
          "SELECT title FROM feeds WHERE id = ?", [&](platform::sql::Row& r) { title = r.text(0); }, *feed_id);
      if (!found) return platform::unexpected(found.error());
    }
    auto rows = rows::all<models::Digest>(
        c,
        "INSERT INTO digests (feed_id, feed_title, range_hours, content, created_at, expires_at, keep_forever) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING *",
        feed_id, title, range_hours, content, now, expires, keep_forever);
    if (!rows) return platform::unexpected(rows.error());
    if (rows->empty()) return platform::unexpected(platform::sql::Failure{"no row returned"});
    return Saved(std::move(rows->front()));
  });
  if (!saved) return platform::unexpected(saved.error());
  if (!*saved) return platform::unexpected(Error::not_found("feed"));
  return std::move(**saved);
}

Result<std::vector<models::Digest>> Store::list_digests() const {
  QM_CHECK(rows::run(*this, "DELETE FROM digests WHERE keep_forever = 0 AND expires_at IS NOT NULL AND expires_at < ?",
                     now_ts()));
  return read<std::vector<models::Digest>>(
      [](Connection& c) { return rows::all<models::Digest>(c, "SELECT * FROM digests ORDER BY created_at DESC"); });
}

Result<void> Store::delete_digest(int64_t id) const { return rows::run(*this, "DELETE FROM digests WHERE id = ?", id); }

Result<void> Store::set_digest_keep(int64_t id, bool keep) const {
  int64_t now = now_ts();
  return write<void>([&](Connection& c) -> SqlResult<void> {
    std::optional<int64_t> hours;
    auto found = c.query(
        "SELECT range_hours FROM digests WHERE id = ?", [&](platform::sql::Row& r) { hours = r.integer(0); }, id);
    if (!found) return platform::unexpected(found.error());
    if (!hours) return {};
    std::optional<int64_t> expires;
    if (!keep) expires = expiry(now, *hours);
    auto done = c.execute("UPDATE digests SET keep_forever = ?, expires_at = ? WHERE id = ?", keep, expires, id);
    if (!done) return platform::unexpected(done.error());
    return {};
  });
}

}  // namespace tidewell_core::store
