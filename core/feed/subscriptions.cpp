/*
 * Moves subscriptions between OPML outlines and the store. Import picks a folder for each outline,
 * subscribes it through the same check as a single subscription, and gathers failures in a report
 * instead of stopping at the first. Export reads feeds, folders and remote addresses, sorts the
 * feeds into groups and hands them to the OPML writer; the file variant adds a target check before
 * and a file write after.
 */
#include "core/feed/subscriptions.hpp"

#include <map>

#include "core/accounts/account.hpp"
#include "core/backup/backup.hpp"
#include "core/feed/normalize.hpp"
#include "core/feed/opml.hpp"
#include "platform/files/files.hpp"
#include "platform/text/ascii.hpp"

namespace tidewell_core::feed {
namespace {

struct GroupFolder {
  std::optional<int64_t> id;  // none: top level
};

// A group whose folder cannot be found or made, for whatever reason, is one failure of the report; its feeds are
// subscribed at the top level.
GroupFolder folder_for_group(const store::Store& store, const std::string& name, ImportReport& report) {
  // Two layers are tested in turn: a failed lookup, then a lookup that worked but found no folder.
  // Just the second leads to creating one.
  auto found = store.find_folder_by_name(name);
  if (!found) {
    report.failed.emplace_back(name, found.error().display());
    return GroupFolder{};
  }
  if (*found) {
    // A folder of another kind with the same name is reported and not reused, so feeds do not land
    // among books.
    if ((*found)->kind == "feed") return GroupFolder{(*found)->id};
    report.failed.emplace_back(name, Error::invalid_folder("文件夹属于电子书: " + name).display());
    return GroupFolder{};
  }
  auto made = store.create_folder(name);
  if (made) return GroupFolder{made->id};
  report.failed.emplace_back(name, made.error().display());
  return GroupFolder{};
}

// Whether an address, as it would be stored, names something of the program's own.
bool program_address(std::string_view normalized) {
  if (accounts::is_local_feed_url(normalized)) return true;
  constexpr std::string_view book = "ebook:";
  // Compares six lowered characters, so "EBook:1" is caught as well; the size test refuses shorter
  // input first.
  return normalized.size() >= book.size() && platform::text::ascii_lower(normalized.substr(0, book.size())) == book;
}

}  // namespace

Result<models::Feed> add_subscription(const store::Store& store, const std::string& url,
                                      std::optional<int64_t> folder_id) {
  // The normalized form serves the check and the message; the store is given the address as it
  // came.
  std::string normalized = normalize_feed_url(url);
  if (program_address(normalized))
    return platform::unexpected(Error::url("this address names a feed the program keeps itself: " + normalized));
  return store.add_feed_to_folder(url, folder_id);
}

Result<ImportReport> import_opml(const store::Store& store, const std::vector<OpmlFeed>& outlines,
                                 std::optional<int64_t> folder_id, bool honor_folders) {
  ImportReport report;
  std::map<std::string, GroupFolder> groups;
  for (const OpmlFeed& outline : outlines) {
    std::optional<int64_t> target = folder_id;
    if (!folder_id && honor_folders && outline.group && !outline.group->empty()) {
      auto known = groups.find(*outline.group);
      // The result is remembered even when it is no folder, so a group of fifty feeds whose folder
      // fails adds one failure for the group, not fifty.
      if (known == groups.end()) {
        known = groups.emplace(*outline.group, folder_for_group(store, *outline.group, report)).first;
      }
      target = known->second.id;
    }
    auto feed = add_subscription(store, outline.xml_url, target);
    if (!feed) {
      // An existing subscription is counted as skipped and keeps its title and folder, since the
      // loop goes on before the update below.
      if (feed.error().kind() == error::Kind::FeedExists) {
        ++report.skipped_existing;
      } else {
        report.failed.emplace_back(outline.xml_url, feed.error().display());
      }
      continue;
    }
    ++report.added;
    (void)store.update_feed_meta(feed->id, outline.title, outline.html_url);
  }
  return report;
}

Result<OpmlExport> export_opml(const store::Store& store) {
  QM_TRY(auto feeds, store.list_feeds());
  QM_TRY(auto folders, store.list_folders());
  QM_TRY(auto remote, store.account_feed_urls());
  std::map<int64_t, std::string> remote_urls(remote.begin(), remote.end());

  std::vector<OpmlFeed> top;
  std::vector<OpmlGroup> groups;
  std::map<int64_t, size_t> group_of;
  for (const auto& f : folders) {
    // Positions are stored rather than pointers because the vector grows and may move its
    // elements.
    group_of[f.folder.id] = groups.size();
    groups.push_back({f.folder.name, {}});
  }
  OpmlExport out;
  for (const auto& row : feeds) {
    const models::Feed& f = row.feed;
    if (f.is_system || f.url.starts_with("ebook://")) continue;
    OpmlFeed outline{f.url, f.site_url, f.title.empty() ? f.url : f.title, std::nullopt};
    if (f.account_id) {
      auto it = remote_urls.find(f.id);
      // An account feed without a known remote address is left out and not counted, as its stored
      // address is not one to export.
      if (it == remote_urls.end() || it->second.empty()) continue;
      outline.xml_url = it->second;
    }
    // A feed whose folder is not in the list goes to the top level instead of being lost.
    auto group = f.folder_id ? group_of.find(*f.folder_id) : group_of.end();
    if (group != group_of.end()) {
      groups[group->second].feeds.push_back(std::move(outline));
    } else {
      top.push_back(std::move(outline));
    }
    ++out.count;
  }
  // Has to follow the loop above: removing groups shifts the positions that group_of holds.
  std::erase_if(groups, [](const OpmlGroup& g) { return g.feeds.empty(); });
  out.text = write_opml("Quillmoor Subscriptions", top, groups);
  return out;
}

Result<int64_t> export_opml_to(const store::Store& store, const std::string& path) {
  // Runs before the store is read, so a refused target costs no export and nothing is written.
  QM_CHECK(backup::check_target(store.path().parent_path(), path));
  QM_TRY(auto exported, export_opml(store));
  if (auto written = platform::files::write_chosen_file(path, exported.text, ".quillmoor-export-"); !written)
    return platform::unexpected(Error::io(written.error()));
  return exported.count;
}

}  // namespace tidewell_core::feed
