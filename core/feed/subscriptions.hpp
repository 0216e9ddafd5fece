#pragma once
// Importing and exporting the subscription list as OPML.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/feed/opml.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::feed {

struct ImportReport {
  int64_t added = 0, skipped_existing = 0;
  std::vector<std::pair<std::string, std::string>> failed;  // address (or group name) and error text
};

// Subscribes a feed a user or a file brings in, into `folder_id` when given. The addresses the program makes for
// itself (a book's, an account mirror's) are refused in every spelling that would become one: a feed holding one
// would stand in for the book or mirror it names.
Result<models::Feed> add_subscription(const store::Store& store, const std::string& url,
                                      std::optional<int64_t> folder_id);

// Subscribes every feed outline that `read_opml` found: into `folder_id` when given, else with `honor_folders`
// into the local folder named after its group (found or made), else at the top level. Nothing is fetched here.
Result<ImportReport> import_opml(const store::Store& store, const std::vector<OpmlFeed>& outlines,
                                 std::optional<int64_t> folder_id, bool honor_folders);

struct OpmlExport {
  std::string text;
  int64_t count = 0;
};

// The subscriptions without books and the announcements feed; account feeds by their remote address.
Result<OpmlExport> export_opml(const store::Store& store);

// Writes the export beside `path` (through a symbolic link there), flushes it to disk and renames it into place;
// answers the count. Refuses the live database and the books folder.
Result<int64_t> export_opml_to(const store::Store& store, const std::string& path);

}  // namespace tidewell_core::feed
