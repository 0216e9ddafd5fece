// AI tags on articles, listed after the user's classification labels.
#include <algorithm>
#include <map>

#include "core/store/rows.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::store {

using platform::sql::Connection;

Result<void> Store::delete_tag(const std::string& tag) const {
  QM_CHECK(rows::run(*this, "UPDATE articles SET ai_tag = NULL WHERE ai_tag = ?", tag));
  QM_TRY(auto labels, classify_labels());
  labels.erase(std::remove(labels.begin(), labels.end(), tag), labels.end());
  return set_classify_labels(labels);
}

Result<std::vector<models::TagCount>> Store::tag_counts() const {
  // std::map orders by the bytes of the UTF-8 text, a prefix first.
  std::map<std::string, int64_t> counts;
  QM_CHECK(read<void>([&](Connection& c) {
    return c.query("SELECT ai_tag, COUNT(*) FROM articles WHERE ai_tag IS NOT NULL AND ai_tag != '' GROUP BY ai_tag",
                   [&](platform::sql::Row& r) { counts[r.text(0)] = r.integer(1); });
  }));
  QM_TRY(auto labels, classify_labels());
  std::vector<models::TagCount> out;
  for (const auto& label : labels) {
    auto found = counts.find(label);
    if (found == counts.end()) {
      out.push_back({label, 0});
    } else {
      out.push_back({label, found->second});
      counts.erase(found);
    }
  }
  for (const auto& [tag, count] : counts) out.push_back({tag, count});
  return out;
}

}  // namespace tidewell_core::store
