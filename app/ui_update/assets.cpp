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

std::optional<PageFile> page_file(const Slot& slot, std::string_view path, const EmbeddedLookup& embedded) {
  // One leading "/" belongs to the request; the rest are part of the name. Keys are looked up in tables held in
  // memory, never on a disk, so a name such as "//etc/passwd" only fails to match and gets the page.
  if (path.starts_with("/")) path.remove_prefix(1);
  std::string base(path.empty() ? "index.html" : path);
  auto find = [&](const std::string& key) -> std::optional<PageFile> {
    PageFile file{key, std::nullopt, {}, false};
    AssetAnswer answer = local_asset(slot, key);
    if (answer.from_package) {
      if (!answer.bytes) return std::nullopt;
      file.package_bytes = std::move(answer.bytes);
      return file;
    }
    // Asked only after the slot's mutex was released.
    auto bytes = embedded(key);
    if (!bytes) return std::nullopt;
    file.embedded_bytes = *bytes;
    return file;
  };
  for (const std::string& key : {"/" + base, "/" + base + ".html", "/" + base + "/index.html"})
    if (auto file = find(key)) return file;
  auto page = find("/index.html");
  if (page) page->fallback = true;
  return page;
}

}  // namespace tidewell_app_lib::ui_update
