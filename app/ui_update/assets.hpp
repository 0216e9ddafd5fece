#pragma once
// What the window is served: the running package's files, or the built-in interface.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ui_update/runtime.hpp"

namespace tidewell_app_lib::ui_update {

struct AssetAnswer {
  bool from_package = false;         // false: ask the built-in files with the unchanged key
  std::optional<std::string> bytes;  // with from_package: the file, or none when the package lacks it
};

// A package that runs answers every key itself: a file it lacks is not found, never taken from the built-in files.
AssetAnswer local_asset(const Slot& slot, std::string_view key);
// Every file of the running package as ("/" + path, bytes) in path order; none when no package runs.
std::optional<std::vector<std::pair<std::string, std::string>>> local_asset_list(const Slot& slot);

// The file that a request path on the application's origin names: the path itself, then with ".html", then as a
// folder's "index.html", else the page "/index.html" (`fallback`). The running package answers alone; with none,
// `embedded` does. Nothing when even the page is missing.
struct PageFile {
  std::string key;
  std::optional<std::string> package_bytes;  // a copy of the package's file
  std::string_view embedded_bytes;           // otherwise the built-in file
  bool fallback = false;
  std::string_view bytes() const { return package_bytes ? std::string_view(*package_bytes) : embedded_bytes; }
};
using EmbeddedLookup = std::function<std::optional<std::string_view>(std::string_view key)>;
std::optional<PageFile> page_file(const Slot& slot, std::string_view path, const EmbeddedLookup& embedded);

}  // namespace tidewell_app_lib::ui_update
