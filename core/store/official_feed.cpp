/*
 * Builds the feed address from the configured site host and makes sure a pinned system feed with
 * that address exists, returning its row.
 */
#include "build_config.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::store {

std::string official_feed_url() { return std::string("https://") + build_config::site_host + "/feed.xml"; }

Result<models::Feed> Store::ensure_official_feed() const {
  int64_t now = now_ts();
  return write<models::Feed>([&](platform::sql::Connection& c) -> platform::sql::Result<models::Feed> {
    std::optional<platform::sql::Result<models::Feed>> row;
    // A row already stored keeps its title and created_at but leaves its folder and account.
    // Because the conflict updates instead of doing nothing, RETURNING yields a row either way.
    auto done = c.query(
        "INSERT INTO feeds (url, title, created_at, is_system, pinned) VALUES (?, 'Quillmoor 公告', ?, 1, 1) "
        "ON CONFLICT(url) DO UPDATE SET is_system = 1, pinned = 1, folder_id = NULL, account_id = NULL "
        "RETURNING *",
        [&](platform::sql::Row& r) { row = models::read_row<models::Feed>(r); }, official_feed_url(), now);
    if (!done) return platform::unexpected(done.error());
    if (!row) return platform::unexpected(platform::sql::Failure{"no row returned", 0});
    return std::move(*row);
  });
}

}  // namespace tidewell_core::store
