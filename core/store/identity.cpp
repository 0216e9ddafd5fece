/*
 * Captures which row a piece of work began with, and later checks that the id still names that
 * row. The overloads of is_same_row count rows that match the id together with the other identity
 * fields, so a reused id yields false, while a failed query is an error and not a false. They run
 * on the connection they are handed, so the answer holds for the write that follows in the same
 * transaction.
 */
#include "core/store/identity.hpp"

namespace tidewell_core::store {

ArticleIdentity identity_of(const models::Article& article) {
  return {article.id, article.feed_id, article.guid, article.created_at};
}

FeedIdentity identity_of(const models::Feed& feed) { return {feed.id, feed.url, feed.created_at}; }

platform::sql::Result<bool> is_same_row(platform::sql::Connection& c, const ArticleIdentity& row) {
  auto found = c.scalar("SELECT COUNT(*) FROM articles WHERE id = ? AND feed_id = ? AND guid = ? AND created_at = ?",
                        row.id, row.feed_id, row.guid, row.created_at);
  if (!found) return platform::unexpected(found.error());
  return found->value_or(0) > 0;
}

platform::sql::Result<bool> is_same_row(platform::sql::Connection& c, const FeedIdentity& row) {
  auto found = c.scalar("SELECT COUNT(*) FROM feeds WHERE id = ? AND url = ? AND created_at = ?", row.id, row.url,
                        row.created_at);
  if (!found) return platform::unexpected(found.error());
  return found->value_or(0) > 0;
}

platform::sql::Result<bool> is_same_row(platform::sql::Connection& c, const FolderIdentity& row) {
  if (!row.created_at) return false;
  // IS and not =, because a local folder's account_id is NULL and NULL = NULL is not true in SQL:
  // with = no local folder would ever match.
  auto found = c.scalar("SELECT COUNT(*) FROM folders WHERE id = ? AND created_at = ? AND kind = ? AND account_id IS ?",
                        row.id, *row.created_at, row.kind, row.account_id);
  if (!found) return platform::unexpected(found.error());
  return found->value_or(0) > 0;
}

}  // namespace tidewell_core::store
