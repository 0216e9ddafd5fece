#include "core/store/store.hpp"

namespace tidewell_core::store {

Result<std::vector<models::Article>> Store::articles_for_export(std::optional<int64_t> feed_id, bool starred) const {
  return read<std::vector<models::Article>>(
      [&](platform::sql::Connection& c) -> platform::sql::Result<std::vector<models::Article>> {
        std::vector<models::Article> rows;
        std::optional<platform::sql::Failure> bad;
        auto each = [&](platform::sql::Row& r) {
          auto row = models::read_row<models::Article>(r);
          if (row)
            rows.push_back(std::move(*row));
          else if (!bad)
            bad = row.error();
        };
        const std::string head = "SELECT a.*, f.title AS feed_title FROM articles a JOIN feeds f ON f.id = a.feed_id ";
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

}  // namespace tidewell_core::store
