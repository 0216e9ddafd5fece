#include "app/ui_update/assets.hpp"

namespace tidewell_app_lib::ui_update {

AssetAnswer local_asset(const Slot& slot, std::string_view key) {
  if (!slot) return {};
  std::lock_guard lock(slot->mutex);
  if (!slot->runtime || !slot->runtime->running_package()) return {};
  while (!key.empty() && key.front() == '/') key.remove_prefix(1);
  const auto& assets = slot->runtime->running_package()->assets;
  auto found = assets.find(std::string(key));
  if (found == assets.end()) return {true, std::nullopt};
  return {true, found->second};
}

std::optional<std::vector<std::pair<std::string, std::string>>> local_asset_list(const Slot& slot) {
  if (!slot) return std::nullopt;
  std::lock_guard lock(slot->mutex);
  if (!slot->runtime || !slot->runtime->running_package()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [path, bytes] : slot->runtime->running_package()->assets) out.emplace_back("/" + path, bytes);
  return out;
}

}  // namespace tidewell_app_lib::ui_update
