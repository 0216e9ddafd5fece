#pragma once
// What the window is served: the running package's files, or the built-in interface.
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

}  // namespace tidewell_app_lib::ui_update
