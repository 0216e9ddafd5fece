/*
 * Checks the set_setting and get_setting commands through the text they answer: which keys they
 * take, which values each key allows and what is stored afterwards. The reads at the end depend on
 * the writes made by the table before them.
 */
#include <gtest/gtest.h>

#include "tests/support/command_test.hpp"

namespace {

using tidewell_app_lib::Json;

class SettingsCommands : public test_support::CommandTest {};

// Both ends of each number range are tried with their neighbours outside: 60 to 604800 for the
// interval and 1 to 1000 for the preload count. A key that is not allowed gives the refused text,
// even when its value looks fine, as with "Feed_sort_dir".
TEST_F(SettingsCommands, AcceptOnlyAllowedKeysAndValues) {
  const std::string refused = "error: 该设置须通过专用接口访问 / This setting requires its dedicated API";
  const std::string invalid = "error: 设置值无效 / Invalid setting value";
  struct Case {
    const char* key;
    const char* value;
    std::string expected;
  } cases[] = {
      {"feed_refresh_interval", "60", "null"},
      {"feed_refresh_interval", "604800", "null"},
      {"feed_refresh_interval", "+0600", "null"},
      {"feed_refresh_interval", "59", invalid},
      {"feed_refresh_interval", "604801", invalid},
      {"feed_refresh_interval", "3600 ", invalid},
      {"feed_refresh_interval", "1e3", invalid},
      {"feed_refresh_interval", "", invalid},
      {"feed_refresh_interval", "-60", invalid},
      {"startup_preload_count", "1", "null"},
      {"startup_preload_count", "1000", "null"},
      {"startup_preload_count", "0", invalid},
      {"startup_preload_count", "1001", invalid},
      {"lab_integrations", "true", invalid},
      {"lab_integrations", "00", invalid},
      {"lab_integrations", " 1", invalid},
      {"feed_sort_mode", "Alpha", invalid},
      {"feed_sort_dir", "descending", invalid},
      {"feed_sort_dir", "desc", "null"},
      {"proxy_url", "%%%", refused},
      {"close_to_tray", "1", refused},
      {"Feed_sort_dir", "asc", refused},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call_text("set_setting", {{"key", c.key}, {"value", c.value}}), c.expected) << c.key;
  // "+0600" was the last interval accepted. It is stored as written, not as 600, and the invalid
  // values after it did not replace it.
  EXPECT_EQ(call_text("get_setting", {{"key", "feed_refresh_interval"}}), R"("+0600")");
  // Each write to this key was rejected, so it still has no value.
  EXPECT_EQ(call_text("get_setting", {{"key", "lab_integrations"}}), "null");
  EXPECT_EQ(call_text("get_setting", {{"key", "ai_api_key"}}), refused);
  EXPECT_EQ(call_text("set_setting", {{"key", "feed_sort_dir"}, {"value", 1}}),
            "error: invalid args `value` for command `set_setting`: invalid type: integer `1`, expected a string");
}

}  // namespace
