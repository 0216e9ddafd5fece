/*
 * Reads articles, and the marks made in them, out of the database for an export. Both queries
 * collect rows through a callback that cannot stop the query, so a row that fails to decode is
 * remembered and turned into an error once the query ends: an export is complete or it fails.
 * Articles come grouped by feed title, newest first. The notes export needs two queries that agree
 * with each other, so it opens a transaction of its own around them.
 */
#include "core/store/store.hpp"

namespace tidewell_core::store {

// A feed id takes precedence over starred: with both given, the feed's unstarred articles are
// returned too. With neither, all articles are.
Result<std::vector<models::Article>> Store::articles_for_export(std::optional<int64_t> feed_id, bool starred) const {
  return read<std::vector<models::Article>>(
      [&](platform::sql::Connection& c) -> platform::sql::Result<std::vector<models::Article>> {
        std::vector<models::Article> rows;
        std::optional<platform::sql::Failure> bad;
        auto each = [&](platform::sql::Row& r) {
          auto row = models::read_row<models::Article>(r);
          // Keeps the first decoding failure; later ones would hide where the trouble began.
          if (row)
            rows.push_back(std::move(*row));
          else if (!bad)
            bad = row.error();
        };
        const std::string head = "SELECT a.*, f.title AS feed_title FROM articles a JOIN feeds f ON f.id = a.feed_id ";
        // Undated articles come last within their feed, and the id settles equal dates so that
        // repeated exports keep one order.
        const std::string order = " ORDER BY f.title, a.published_at DESC NULLS LAST, a.id DESC";
        platform::sql::Result<void> done;
        if (feed_id)
          done = c.query(head + "WHERE a.feed_id = ?1" + order, each, *feed_id);
        else if (starred)
          done = c.query(head + "WHERE a.starred = 1" + order, each);
        else
          done = c.query(head + order, each);
        if (!done) return platform::unexpected(std::move(done).error());
        if (bad) return platform::unexpected(*bad);
        return rows;
      });
}

Result<std::pair<std::vector<models::NotesArticle>, std::vector<models::Mark>>> Store::notes_for_export(
    bool starred, std::optional<int64_t> article_id) const {
  using Notes = std::pair<std::vector<models::NotesArticle>, std::vector<models::Mark>>;
  return read<Notes>([&](platform::sql::Connection& c) -> platform::sql::Result<Notes> {
    Notes out;
    std::optional<platform::sql::Failure> bad;
    // Makes the row callback for either vector, taking the model to decode from the vector's
    // element type. The callback refers to the vector, which must outlive the query.
    auto collect = [&](auto& rows) {
      return [&](platform::sql::Row& r) {
        auto row = models::read_row<typename std::remove_reference_t<decltype(rows)>::value_type>(r);
        if (row)
          rows.push_back(std::move(*row));
        else if (!bad)
          bad = row.error();
      };
    };
    // One read transaction, so that every article read has its marks in the second query.
    if (auto begun = c.execute("BEGIN"); !begun) return platform::unexpected(std::move(begun).error());
    // Each filter switches itself off: ?1 = 0 lets unstarred articles through, and a NULL ?2 lets
    // any id through. EXISTS drops articles without marks.
    auto done = c.query(
        "SELECT a.id, a.title, a.link, a.author, a.published_at, f.title AS feed_title FROM articles a "
        "JOIN feeds f ON f.id = a.feed_id WHERE (?1 = 0 OR a.starred = 1) AND (?2 IS NULL OR a.id = ?2) "
        "AND EXISTS (SELECT 1 FROM marks m WHERE m.article_id = a.id) "
        "ORDER BY f.title, a.published_at DESC NULLS LAST, a.id DESC",
        collect(out.first), starred ? 1 : 0, article_id);
    // Repeats the same two filters, so an empty first result means there are no marks to fetch.
    // Marks are ordered by article id and articles by feed title, so the two lists must be matched
    // by article_id and not by position.
    if (done && !bad && !out.first.empty())
      done = c.query(
          "SELECT m.* FROM marks m JOIN articles a ON a.id = m.article_id "
          "WHERE (?1 = 0 OR a.starred = 1) AND (?2 IS NULL OR a.id = ?2) ORDER BY m.article_id, m.created_at, m.id",
          collect(out.second), starred ? 1 : 0, article_id);
    // On a failure the lease gives the connection back rolled back.
    if (!done) return platform::unexpected(std::move(done).error());
    if (bad) return platform::unexpected(*bad);
    if (auto committed = c.execute("COMMIT"); !committed) return platform::unexpected(std::move(committed).error());
    return out;
  });
}

}  // namespace tidewell_core::store
