// One article as the reading pane and the full-text step see it.
#include "core/store/rows.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::store {

using platform::sql::Connection;

Result<std::optional<models::Article>> Store::get_article(int64_t id) const {
  QM_TRY(auto found, read<std::vector<models::Article>>([&](Connection& c) {
           return rows::all<models::Article>(
               c, "SELECT a.*, f.title AS feed_title FROM articles a JOIN feeds f ON f.id = a.feed_id WHERE a.id = ?",
               id);
         }));
  if (found.empty()) return std::optional<models::Article>();
  return std::optional<models::Article>(std::move(found.front()));
}

Result<void> Store::mark_fulltext_fetched(int64_t id) const {
  return rows::run(*this, "UPDATE articles SET fulltext_fetched = 1 WHERE id = ?", id);
}

Result<void> Store::store_fulltext(int64_t id, const std::string& html, const std::string& text,
                                   const std::optional<std::string>& image_url) const {
  return write<void>([&](Connection& c) -> platform::sql::Result<void> {
    auto done = c.execute(
        "UPDATE articles SET content_html = ?, content_text = ?, image_url = COALESCE(image_url, ?), "
        "fulltext_fetched = 1 WHERE id = ?",
        html, text, image_url, id);
    if (!done) return platform::unexpected(done.error());
    return {};
  });
}

Result<std::vector<models::Article>> Store::preload_candidates(int64_t count) const {
  return read<std::vector<models::Article>>([&](Connection& c) {
    return rows::all<models::Article>(
        c,
        "SELECT a.*, f.title AS feed_title FROM articles a JOIN feeds f ON f.id = a.feed_id "
        "WHERE a.read = 0 AND f.is_system = 0 AND f.url NOT LIKE 'ebook://%' "
        "ORDER BY a.published_at IS NULL, a.published_at DESC, a.id DESC LIMIT ?",
        count);
  });
}

}  // namespace tidewell_core::store
