#pragma once
// The one filter text of an `ArticleScope`, shared by listing, counting, searching and marking. It reads feeds as
// `f` and articles as `a`, takes the scope in parameters ?1 to ?10 (see `scope_args`), and leaves ?11 onwards to
// the statement. Every filter is switched off by its parameter, so the text never changes shape.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "core/models/models.hpp"

namespace tidewell_core::store::scope_sql {

// Statements start from the feeds (`feeds f CROSS JOIN articles a`): the feed filters then pick a few feeds and
// the articles follow by their feed index, where starting from the articles would scan all of them.
inline constexpr const char* from = " FROM feeds f CROSS JOIN articles a ON a.feed_id = f.id ";

inline constexpr const char* where =
    " WHERE (?1 IS NULL OR f.id = ?1)"
    " AND (?2 IS NULL OR f.folder_id = ?2)"
    " AND (?3 IS NULL OR f.account_id = ?3)"
    " AND (?4 = 0 OR f.account_id IS NULL)"
    " AND (f.url NOT LIKE 'ebook://%' OR f.id = ?1)"
    " AND (?5 = 0 OR a.read = 0)"
    " AND (?6 = 0 OR a.starred = 1)"
    " AND (?7 IS NULL OR a.ai_tag = ?7)"
    " AND (?8 = 0 OR a.last_read_at IS NOT NULL)"
    " AND (?9 IS NULL OR a.published_at >= ?9) ";

// The list order: with `recent` last read first, pinned first, then by date (undated last) and id, newest first
// unless ?10 asks for oldest first.
inline constexpr const char* order =
    " ORDER BY CASE WHEN ?8 THEN a.last_read_at END DESC, a.pinned DESC, (a.published_at IS NULL),"
    " CASE WHEN ?10 THEN a.published_at END ASC, CASE WHEN ?10 THEN a.id END ASC,"
    " a.published_at DESC, a.id DESC ";

// The picture of a list row: the feed's own preview mode, else the global one, else "header".
inline constexpr const char* image_url =
    " CASE WHEN COALESCE(f.image_preview, (SELECT value FROM settings WHERE key = 'image_preview'), 'header')"
    " = 'header' THEN COALESCE(a.image_header, a.image_url) ELSE COALESCE(a.image_url, a.image_header) END"
    " AS image_url ";

inline auto args(const models::ArticleScope& s) {
  return std::tuple{s.feed_id,         s.folder_id,        s.account_id, int64_t{s.local_only},
                    int64_t{s.unread}, int64_t{s.starred}, s.tag,        int64_t{s.recent},
                    s.since,           int64_t{s.sort_asc}};
}

}  // namespace tidewell_core::store::scope_sql
