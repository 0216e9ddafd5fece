// The generic settings commands, which reach only the keys that the interface may touch directly.
#include "app/app_state.hpp"
#include "app/commands/areas.hpp"
#include "core/text/unicode.hpp"

namespace tidewell_app_lib {
namespace {

constexpr const char* refused = "该设置须通过专用接口访问 / This setting requires its dedicated API";
constexpr const char* invalid = "设置值无效 / Invalid setting value";

bool in_range(const std::string& value, int64_t low, int64_t high) {
  auto n = tidewell_core::text::parse_decimal(value);
  return n && *n >= low && *n <= high;
}

bool one_of(const std::string& value, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (value == w) return true;
  return false;
}

}  // namespace

platform::Expected<void, std::string> allowed_setting(const std::string& key) {
  for (const char* k : {"feed_sort_dir", "feed_sort_mode", "lab_integrations", "feed_refresh_interval",
                        "startup_preload_count", "startup_preload_enabled"})
    if (key == k) return {};
  return platform::unexpected(std::string(refused));
}

namespace {

bool valid_value(const std::string& key, const std::string& value) {
  if (key == "feed_sort_dir") return one_of(value, {"asc", "desc"});
  if (key == "feed_sort_mode") return one_of(value, {"custom", "added", "alpha"});
  if (key == "lab_integrations" || key == "startup_preload_enabled") return one_of(value, {"0", "1"});
  if (key == "feed_refresh_interval") return in_range(value, 60, 604800);
  if (key == "startup_preload_count") return in_range(value, 1, 1000);
  return false;
}

}  // namespace

void register_privacy_commands(CommandTable& commands) {
  commands.add("get_setting", {"key"},
               [](AppState& app, std::string key) -> platform::Expected<std::optional<std::string>, std::string> {
                 QM_CHECK(allowed_setting(key));
                 auto value = app.store.get_setting(key);
                 if (!value) return platform::unexpected(tidewell_core::to_err(value.error()));
                 return *value;
               });

  commands.add("set_setting", {"key", "value"},
               [](AppState& app, std::string key, std::string value) -> platform::Expected<void, std::string> {
                 QM_CHECK(allowed_setting(key));
                 if (!valid_value(key, value)) return platform::unexpected(std::string(invalid));
                 if (auto stored = app.store.set_setting(key, value); !stored)
                   return platform::unexpected(tidewell_core::to_err(stored.error()));
                 return {};
               });
}

}  // namespace tidewell_app_lib
