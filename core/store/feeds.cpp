// Feed rows: the sidebar list, subscribing, the per-feed settings and removal.
#include <fmt/format.h>

#include "core/feed/normalize.hpp"
#include "core/store/rows.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::store {

using platform::sql::Connection;
using platform::sql::Row;
template <class T>
using SqlResult = platform::sql::Result<T>;

namespace {

// One fixed statement per sort mode and direction: the list binds no parameters.
std::string feed_list_sql(const std::string& mode, bool desc) {
  const char* dir = desc ? "DESC" : "ASC";
  std::string key;
  // Feeds share sort_order 0 until they are arranged, so the id breaks the tie, ascending in both
  // directions. Any mode other than the two named here sorts by title.
  if (mode == "custom") {
    key = fmt::format("f.sort_order {}, f.id ASC", dir);
  } else if (mode == "added") {
    key = fmt::format("f.id {}", dir);
  } else {
    key = fmt::format("f.title COLLATE NOCASE {}", dir);
  }
  // System feeds come first and pinned ones next, whatever the mode and direction; the chosen key
  // orders feeds within those groups.
  return "SELECT f.*, (SELECT COUNT(*) FROM articles a WHERE a.feed_id = f.id AND a.read = 0) AS unread_count, "
         "(SELECT COUNT(*) FROM articles a WHERE a.feed_id = f.id) AS total_count "
         "FROM feeds f ORDER BY f.is_system DESC, f.pinned DESC, " +
         key;
}

}  // namespace

Result<std::vector<models::FeedWithUnread>> Store::list_feeds() const {
  QM_TRY(auto mode, get_setting("feed_sort_mode"));
  QM_TRY(auto dir, get_setting("feed_sort_dir"));
  // Built once, on the first call, and indexed by direction and then mode. The setting's text
  // picks a statement and is never pasted into one, so an unknown value cannot reach the SQL.
  static const std::string statements[2][3] = {
      {feed_list_sql("custom", false), feed_list_sql("added", false), feed_list_sql("alpha", false)},
      {feed_list_sql("custom", true), feed_list_sql("added", true), feed_list_sql("alpha", true)}};
  // An unset or unknown mode falls to 2, the title order, and any direction but "desc" to
  // ascending. Mode "added" with "desc" picks statements[1][1]. The numbers must follow the column
  // order of the table above.
  int m = mode == "custom" ? 0 : mode == "added" ? 1 : 2;
  const std::string& sql = statements[dir == "desc" ? 1 : 0][m];
  return read<std::vector<models::FeedWithUnread>>(
      [&](Connection& c) { return rows::all<models::FeedWithUnread>(c, sql); });
}

// A missing feed is an empty optional, not an error; require_mutable_feed and set_feed_folder rely
// on telling the two apart.
Result<std::optional<models::Feed>> Store::get_feed(int64_t id) const {
  return read<std::optional<models::Feed>>([&](Connection& c) -> SqlResult<std::optional<models::Feed>> {
    QM_TRY(auto rows, rows::all<models::Feed>(c, "SELECT * FROM feeds WHERE id = ?", id));
    if (rows.empty()) return std::optional<models::Feed>();
    return std::optional<models::Feed>(std::move(rows.front()));
  });
}

Result<models::Feed> Store::add_feed_to_folder(const std::string& url, std::optional<int64_t> folder_id) const {
  std::string normalized = feed::normalize_feed_url(url);
  QM_TRY(auto interval, sync_interval());
  // The interval is copied into the row, so a later change of the setting does not by itself alter
  // this feed. 1800 is used when the setting is absent.
  int64_t refresh = interval.value_or(1800);
  bool taken = false;
  auto inserted = write_one<std::vector<models::Feed>>([&](Connection& c) -> SqlResult<std::vector<models::Feed>> {
    auto rows = rows::all<models::Feed>(
        c, "INSERT INTO feeds (url, created_at, folder_id, refresh_interval) VALUES (?, ?, ?, ?) RETURNING *",
        normalized, now_ts(), folder_id, refresh);
    // The unique index on url is the duplicate rule: no lookup first, so two racing subscriptions cannot both win.
    if (!rows && rows.error().is_unique_violation()) taken = true;
    return rows;
  });
  // A taken url gets its own error, naming the normalized form that collided; other failures are
  // passed on as they came.
  if (!inserted) return platform::unexpected(taken ? Error::feed_exists(normalized) : inserted.error());
  if (inserted->empty()) return platform::unexpected(Error::db("no row returned"));
  return std::move(inserted->front());
}

// The parse_mode column has no CHECK constraint, so this list is what keeps unknown modes out when
// the mode is set here.
Result<void> Store::set_feed_parse_mode(int64_t id, const std::string& mode) const {
  if (mode != "summary" && mode != "fulltext" && mode != "web")
    return platform::unexpected(Error::invalid_parse_mode(mode));
  return rows::run(*this, "UPDATE feeds SET parse_mode = ? WHERE id = ?", mode, id);
}

// Guards changes that a system feed must not undergo. An id without a feed passes, and the
// caller's statement then matches no row.
Result<void> Store::require_mutable_feed(int64_t id) const {
  QM_TRY(auto feed, get_feed(id));
  if (feed && feed->is_system) return platform::unexpected(Error::system_feed());
  return {};
}

Result<void> Store::set_feed_pinned(int64_t id, bool pinned) const {
  QM_CHECK(require_mutable_feed(id));
  return rows::run(*this, "UPDATE feeds SET pinned = ? WHERE id = ?", pinned, id);
}

// Muting, like the favorite, proxy, preview and interval setters below, skips
// require_mutable_feed, so it applies to system feeds as well.
Result<void> Store::set_feed_muted(int64_t id, bool muted) const {
  return rows::run(*this, "UPDATE feeds SET muted = ? WHERE id = ?", muted, id);
}

Result<void> Store::set_feed_favorite(int64_t id, bool favorite) const {
  return rows::run(*this, "UPDATE feeds SET favorite = ? WHERE id = ?", favorite, id);
}

Result<void> Store::set_feed_media_proxy(int64_t id, bool on) const {
  return rows::run(*this, "UPDATE feeds SET media_proxy = ? WHERE id = ?", on, id);
}

// An empty optional stores NULL, which clears the feed's own choice.
Result<void> Store::set_feed_image_preview(int64_t id, const std::optional<std::string>& mode) const {
  return rows::run(*this, "UPDATE feeds SET image_preview = ? WHERE id = ?", mode, id);
}

Result<void> Store::set_feed_interval(int64_t id, int64_t secs) const {
  // Intervals below a minute are raised to 60 seconds, zero and negative ones included: 5 becomes
  // 60, while 900 stays.
  return rows::run(*this, "UPDATE feeds SET refresh_interval = ? WHERE id = ?", std::max<int64_t>(secs, 60), id);
}

Result<void> Store::set_feed_folder(int64_t id, std::optional<int64_t> folder_id) const {
  QM_CHECK(require_mutable_feed(id));
  // Read again because require_mutable_feed returns no row, and the account is needed here. A feed
  // that belongs to an account keeps the grouping its service gives it.
  QM_TRY(auto feed, get_feed(id));
  if (feed && feed->account_id) return platform::unexpected(Error::account("账户分组请在阅读服务的网页中管理"));
  // The target must be a local folder too. An empty folder_id skips the check and takes the feed
  // out of its folder.
  if (folder_id) QM_CHECK(require_local_folder(*folder_id));
  return rows::run(*this, "UPDATE feeds SET folder_id = ? WHERE id = ?", folder_id, id);
}

// Each feed's place in the list becomes its sort_order: {7, 3} gives feed 7 the value 0 and feed 3
// the value 1. A system feed in the list is left unchanged but still uses up its number, and feeds
// not listed keep the value they had.
Result<void> Store::set_feed_order(const std::vector<int64_t>& ids) const {
  for (size_t position = 0; position < ids.size(); ++position)
    QM_CHECK(rows::run(*this, "UPDATE feeds SET sort_order = ? WHERE id = ? AND is_system = 0",
                       static_cast<int64_t>(position), ids[position]));
  return {};
}

namespace {

// Replaces every `from` that is not followed by another digit, so that port 80 leaves 8080 alone.
std::string replace_port(const std::string& url, const std::string& from, const std::string& to) {
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t found = url.find(from, at);
    if (found == std::string::npos) break;
    size_t after = found + from.size();
    // The match is whole at the end of the url or before a non-digit. With from "localhost:80",
    // "localhost:80/rss" is rewritten, while in "localhost:8080/rss" the next character is '8' and
    // the text is copied unchanged.
    bool whole = after >= url.size() || url[after] < '0' || url[after] > '9';
    out.append(url, at, found - at);
    out += whole ? to : from;
    // Continues after the match in the source url, so replaced text is never scanned again and a
    // new port that begins with the old one cannot loop.
    at = after;
  }
  out.append(url, at);
  return out;
}

}  // namespace

// Local feeds only: an account mirror's address is fixed when it is made, and any port it spells belongs to a
// feed that the service fetches, not this program.
Result<uint64_t> Store::rewrite_feed_url_port(uint16_t old_port, uint16_t new_port) const {
  uint64_t changed = 0;
  for (const char* host : {"localhost", "127.0.0.1"}) {
    std::string from = fmt::format("{}:{}", host, old_port), to = fmt::format("{}:{}", host, new_port);
    auto count = write<int64_t>([&](Connection& c) -> SqlResult<int64_t> {
      // The rows are gathered before any is updated, so the SELECT is not still running over the
      // table whose urls change.
      std::vector<std::pair<int64_t, std::string>> rows;
      auto found = c.query(
          "SELECT id, url FROM feeds WHERE account_id IS NULL AND instr(url, ?) > 0",
          [&](Row& r) { rows.emplace_back(r.integer(0), r.text(1)); }, from);
      if (!found) return platform::unexpected(found.error());
      int64_t n = 0;
      for (const auto& [id, url] : rows) {
        std::string rewritten = replace_port(url, from, to);
        // instr also finds longer ports, such as 8080 when looking for 80; replace_port leaves
        // those as they were, and they are neither written nor counted.
        if (rewritten == url) continue;
        QM_TRY(auto done, c.execute("UPDATE feeds SET url = ? WHERE id = ?", rewritten, id));
        n += done;
      }
      return n;
    });
    if (!count) return platform::unexpected(count.error());
    changed += static_cast<uint64_t>(*count);
  }
  return changed;
}

// The schema's cascades take the feed's articles and digests along, and through the articles their
// marks.
Result<void> Store::remove_feed(int64_t id) const {
  QM_CHECK(require_mutable_feed(id));
  return rows::run(*this, "DELETE FROM feeds WHERE id = ?", id);
}

}  // namespace tidewell_core::store
