// One article as the reading pane and the full-text step see it.
#include "core/store/rows.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::store {

using platform::sql::Connection;

// The feed is joined in for its title, so an article is found only while its feed row exists. An
// unknown id is an empty optional, not an error.
Result<std::optional<models::Article>> Store::get_article(int64_t id) const {
  QM_TRY(auto found, read<std::vector<models::Article>>([&](Connection& c) {
           return rows::all<models::Article>(
               c, "SELECT a.*, f.title AS feed_title FROM articles a JOIN feeds f ON f.id = a.feed_id WHERE a.id = ?",
               id);
         }));
  if (found.empty()) return std::optional<models::Article>();
  return std::optional<models::Article>(std::move(found.front()));
}

// Sets the flag and leaves the content as it is, whereas `store_fulltext` sets both. False means
// that the article row no longer matched.
Result<bool> Store::mark_fulltext_fetched(const ArticleIdentity& article) const {
  return write<bool>([&](Connection& c) -> platform::sql::Result<bool> {
    auto same = is_same_row(c, article);
    if (!same || !*same) return same;
    auto done = c.execute("UPDATE articles SET fulltext_fetched = 1 WHERE id = ?", article.id);
    if (!done) return platform::unexpected(done.error());
    return true;
  });
}

// Replaces both forms of the content and sets the flag in one statement, so neither changes
// without the other. COALESCE keeps an image the article already has: a stored `a.png` survives a
// new `b.png`, which is used only where the column is NULL.
Result<bool> Store::store_fulltext(const ArticleIdentity& article, const std::string& html, const std::string& text,
                                   const std::optional<std::string>& image_url) const {
  return write<bool>([&](Connection& c) -> platform::sql::Result<bool> {
    auto same = is_same_row(c, article);
    if (!same || !*same) return same;
    auto done = c.execute(
        "UPDATE articles SET content_html = ?, content_text = ?, image_url = COALESCE(image_url, ?), "
        "fulltext_fetched = 1 WHERE id = ?",
        html, text, image_url, article.id);
    if (!done) return platform::unexpected(done.error());
    return true;
  });
}

// Picks unread articles from ordinary feeds, newest first. `published_at IS NULL` is 0 for dated
// rows and 1 for undated ones, so undated articles come last; equal dates fall back to the higher
// id.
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
