/*
 * Picks the feeds to fetch and stores what each fetch brought. due_feeds filters the rows of
 * all_active_feeds by the schedule, and the record_fetch methods later write the outcome. Those
 * methods and update_feed_icon take a FeedIdentity and test it with is_same_row inside the write
 * that changes the row, so a result is dropped when the test says no. upsert_articles and
 * update_feed_meta take a bare id and make no such test, but share their SQL with
 * record_fetch_success.
 */
#include "core/feed/schedule.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::store {

using platform::sql::Connection;
using platform::sql::Row;
namespace sql = platform::sql;

namespace {

// Books, account mirrors and muted feeds are never fetched by the local refresher.
constexpr const char* kLocalFeeds =
    "SELECT * FROM feeds WHERE account_id IS NULL AND muted = 0 AND url NOT LIKE 'ebook://%' "
    "ORDER BY id";

// An empty title or site address keeps the stored one; a row that would not change is not written.
constexpr const char* kUpdateMeta =
    "UPDATE feeds SET title = CASE WHEN ?1 = '' THEN title ELSE ?1 END, "
    "site_url = CASE WHEN ?2 = '' THEN site_url ELSE ?2 END WHERE id = ?3 "
    "AND (title IS NOT CASE WHEN ?1 = '' THEN title ELSE ?1 END OR site_url IS NOT CASE WHEN "
    "?2 = '' THEN site_url ELSE ?2 END)";

sql::Result<std::vector<models::Feed>> read_feeds(Connection& c, const char* statement) {
  std::vector<models::Feed> feeds;
  // One unreadable row fails the whole read, so a caller never gets a partial list. The first
  // failure is the one reported, even if later rows fail too.
  std::optional<sql::Failure> failure;
  auto done = c.query(statement, [&](Row& r) {
    auto feed = models::read_row<models::Feed>(r);
    if (feed)
      feeds.push_back(std::move(*feed));
    else if (!failure)
      failure = feed.error();
  });
  if (!done) return platform::unexpected(done.error());
  if (failure) return platform::unexpected(*failure);
  return feeds;
}

}  // namespace

// Runs on the caller's connection, so the inserts belong to whatever transaction the caller holds.
// The ids follow the order of the input. With guid b already stored, a batch of a, b, a gives one
// id: the second a conflicts with the row just inserted.
sql::Result<std::vector<int64_t>> insert_new_articles(Connection& c, int64_t feed_id,
                                                      const std::vector<feed::NewArticle>& articles, int64_t now) {
  std::vector<int64_t> ids;
  for (const auto& a : articles) {
    std::optional<int64_t> id;
    // DO NOTHING answers no row for a known guid, so only rows really
    // inserted count.
    auto done = c.query(
        "INSERT INTO articles (feed_id, guid, link, title, author, "
        "published_at, content_html, content_text, "
        "summary, created_at, image_url, image_header) VALUES (?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(feed_id, guid) DO NOTHING RETURNING id",
        [&](Row& r) { id = r.integer(0); }, feed_id, a.guid, a.link, a.title, a.author, a.published_at, a.content_html,
        a.content_text, a.summary, now, a.image_url, a.image_header);
    if (!done) return platform::unexpected(done.error());
    if (id) ids.push_back(*id);
  }
  return ids;
}

Result<std::vector<int64_t>> Store::upsert_articles(int64_t feed_id,
                                                    const std::vector<feed::NewArticle>& articles) const {
  // Taken once, so all articles of the batch share one created_at.
  int64_t now = now_ts();
  return write<std::vector<int64_t>>([&](Connection& c) { return insert_new_articles(c, feed_id, articles, now); });
}

Result<void> Store::update_feed_meta(int64_t feed_id, const std::string& title, const std::string& site_url) const {
  return write<void>([&](Connection& c) -> sql::Result<void> {
    auto done = c.execute(kUpdateMeta, title, site_url, feed_id);
    if (!done) return platform::unexpected(done.error());
    return {};
  });
}

Result<bool> Store::update_feed_icon(const FeedIdentity& feed, const std::string& icon) const {
  return write<bool>([&](Connection& c) -> sql::Result<bool> {
    auto same = is_same_row(c, feed);
    // Passes on either the error or the false; false tells the caller that nothing was written.
    if (!same || !*same) return same;
    auto done = c.execute("UPDATE feeds SET icon = ? WHERE id = ?", icon, feed.id);
    if (!done) return platform::unexpected(done.error());
    return true;
  });
}

Result<std::optional<std::vector<int64_t>>> Store::record_fetch_success(
    const FeedIdentity& feed, const std::vector<feed::NewArticle>& articles, const std::string& title,
    const std::string& site_url, int64_t now, const std::optional<std::string>& etag,
    const std::optional<std::string>& last_modified) const {
  using Answer = std::optional<std::vector<int64_t>>;
  return write<Answer>([&](Connection& c) -> sql::Result<Answer> {
    auto same = is_same_row(c, feed);
    if (!same) return platform::unexpected(same.error());
    // An empty optional means the feed did not match and nothing was stored. An empty list inside
    // it means the fetch counted but brought no new article.
    if (!*same) return Answer();
    auto ids = insert_new_articles(c, feed.id, articles, now);
    if (!ids) return platform::unexpected(ids.error());
    auto meta = c.execute(kUpdateMeta, title, site_url, feed.id);
    if (!meta) return platform::unexpected(meta.error());
    // Unlike title and site_url, etag and last_modified are replaced by whatever was passed, with
    // no fallback to the stored values.
    auto done =
        c.execute("UPDATE feeds SET last_fetched_at = ?, etag = ?, last_modified = ?, fail_count = 0 WHERE id = ?", now,
                  etag, last_modified, feed.id);
    if (!done) return platform::unexpected(done.error());
    return Answer(std::move(*ids));
  });
}

Result<bool> Store::record_fetch_not_modified(const FeedIdentity& feed, int64_t now) const {
  return write<bool>([&](Connection& c) -> sql::Result<bool> {
    auto same = is_same_row(c, feed);
    if (!same || !*same) return same;
    // Leaves etag and last_modified as they are and ends a run of failures, just as a full fetch
    // does.
    auto done = c.execute("UPDATE feeds SET last_fetched_at = ?, fail_count = 0 WHERE id = ?", now, feed.id);
    if (!done) return platform::unexpected(done.error());
    return true;
  });
}

Result<bool> Store::record_fetch_failure(const FeedIdentity& feed, int64_t now) const {
  return write<bool>([&](Connection& c) -> sql::Result<bool> {
    auto same = is_same_row(c, feed);
    if (!same || !*same) return same;
    // A failure also moves last_fetched_at. A fail_count of 2 becomes 3 here and returns to 0 at
    // the next success or unmodified answer.
    auto done =
        c.execute("UPDATE feeds SET last_fetched_at = ?, fail_count = fail_count + 1 WHERE id = ?", now, feed.id);
    if (!done) return platform::unexpected(done.error());
    return true;
  });
}

Result<std::vector<models::Feed>> Store::all_active_feeds() const {
  return read<std::vector<models::Feed>>([](Connection& c) { return read_feeds(c, kLocalFeeds); });
}

// The interval and the feeds come from separate reads, and an error in either ends the call. The
// result keeps the id order of the query.
Result<std::vector<models::Feed>> Store::due_feeds(int64_t now) const {
  QM_TRY(auto global, sync_interval());
  QM_TRY(auto feeds, all_active_feeds());
  std::vector<models::Feed> due;
  for (auto& f : feeds)
    if (feed::is_due(f, now, global)) due.push_back(std::move(f));
  return due;
}

}  // namespace tidewell_core::store
