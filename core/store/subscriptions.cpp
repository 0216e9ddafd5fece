#include "core/store/store.hpp"

namespace tidewell_core::store {

Result<std::vector<std::pair<int64_t, std::string>>> Store::account_feed_urls() const {
  using Pairs = std::vector<std::pair<int64_t, std::string>>;
  return read<Pairs>([](platform::sql::Connection& c) -> platform::sql::Result<Pairs> {
    Pairs out;
    auto done = c.query("SELECT feed_id, remote_url FROM account_feeds",
                        [&](platform::sql::Row& r) { out.emplace_back(r.integer(0), r.text(1)); });
    if (!done) return platform::unexpected(done.error());
    return out;
  });
}

}  // namespace tidewell_core::store
