#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/commands/areas.hpp"
#include "app/release_check.hpp"
#include "app/ui_update/remote.hpp"
#include "build_config.hpp"
#include "platform/crypto/digest.hpp"
#include "ui-update/crypto.hpp"

namespace tidewell_app_lib {
namespace {

namespace uu = ui_update;
using platform::unexpected;

template <class F>
auto with_runtime(AppState& app, F f) -> decltype(f(std::declval<uu::Runtime&>())) {
  if (!app.ui_updates) return unexpected(std::string("Updates are not initialized"));
  std::lock_guard lock(app.ui_updates->mutex);
  if (!app.ui_updates->runtime) return unexpected(std::string("Updates are not initialized"));
  return f(*app.ui_updates->runtime);
}

uu::Checked<Json> status_json(uu::Checked<uu::Status> s) {
  if (!s) return unexpected(s.error());
  return uu::to_json(*s);
}

}  // namespace

void register_update_commands(CommandTable& commands) {
  commands.add_sync("ui_update_status", {}, [](AppState& app) -> uu::Checked<Json> {
    return with_runtime(app, [](uu::Runtime& rt) -> uu::Checked<Json> { return uu::to_json(rt.status()); });
  });
  commands.add_sync("set_ui_updates_enabled", {"enabled"}, [](AppState& app, bool enabled) {
    return with_runtime(app, [&](uu::Runtime& rt) { return status_json(rt.set_enabled(enabled)); });
  });
  commands.add_sync("rollback_ui_update", {}, [](AppState& app) {
    return with_runtime(app, [](uu::Runtime& rt) { return status_json(rt.rollback()); });
  });
  commands.add_sync("confirm_ui_update_boot", {"revision"}, [](AppState& app, Json revision) -> uu::Checked<void> {
    if (!revision.is_number_unsigned())
      return unexpected(std::string("invalid args `revision` for command `confirm_ui_update_boot`"));
    return with_runtime(app, [&](uu::Runtime& rt) { return rt.confirm(revision.get<uint64_t>()); });
  });
  commands.add_sync("import_ui_update", {"dataBase64"}, [](AppState& app, std::string text) -> uu::Checked<Json> {
    if (text.size() > 27'962'030) return unexpected(std::string("Update package is too large"));
    auto bytes = platform::crypto::base64_decode(text);
    std::string().swap(text);
    if (!bytes) return unexpected(std::string("Invalid update file encoding"));
    return with_runtime(app, [&](uu::Runtime& rt) { return status_json(rt.stage(*bytes)); });
  });
  commands.add("check_ui_update", {}, [](AppState& app) -> uu::Checked<Json> {
    if (!app.ui_updates) return unexpected(std::string("更新未初始化 / Updates are not initialized"));
    auto result = uu::check_ui_update(app.ui_updates, uu::configured_service());
    if (!result) return unexpected(result.error());
    return uu::to_json(*result);
  });
  commands.add("download_ui_update", {"feed"}, [](AppState& app, Json feed) -> uu::Checked<Json> {
    auto signed_feed = quillmoor_ui_update::feed::read_signed_feed(feed);
    if (!signed_feed) return unexpected("invalid args `feed` for command `download_ui_update`: " + signed_feed.error());
    if (!app.ui_updates) return unexpected(std::string("更新未初始化 / Updates are not initialized"));
    return status_json(uu::download_ui_update(app.ui_updates, uu::configured_service(), *signed_feed));
  });
  commands.add("check_for_updates", {}, []() -> uu::Checked<Json> {
    auto result = update_commands::check_for_updates(update_commands::configured_release_service());
    if (!result) return unexpected(result.error());
    return update_commands::to_json(*result);
  });
  commands.add_sync("project_links", {},
                    []() { return update_commands::to_json(update_commands::configured_project_links()); });
}

}  // namespace tidewell_app_lib
