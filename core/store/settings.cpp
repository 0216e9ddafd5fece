/*
 * Reads and writes settings, which are stored as text under a string key. The SQL is confined to
 * get_setting and set_setting; the other methods go through them and turn the text into modes,
 * flags, lists or numbers. A missing or unusable value becomes a default or none, while a database
 * error is passed on, so a failed read is never taken for an unset setting.
 */
#include <charconv>

#include "core/store/store.hpp"
#include "core/text/unicode.hpp"
#include "platform/json/json.hpp"

namespace tidewell_core::store {

using platform::sql::Connection;
using platform::sql::Row;

// None means that the key has no row; a stored empty string comes back as a value.
Result<std::optional<std::string>> Store::get_setting(const std::string& key) const {
  return read<std::optional<std::string>>([&](Connection& c) -> platform::sql::Result<std::optional<std::string>> {
    std::optional<std::string> value;
    auto done = c.query(
        "SELECT value FROM settings WHERE key = ?", [&](Row& r) { value = r.text(0); }, key);
    if (!done) return platform::unexpected(done.error());
    return value;
  });
}

// Writing an existing key replaces its value, so callers needn't check for it first.
Result<void> Store::set_setting(const std::string& key, const std::string& value) const {
  return write_one<void>([&](Connection& c) -> platform::sql::Result<void> {
    auto done = c.execute(
        "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
        value);
    if (!done) return platform::unexpected(done.error());
    return {};
  });
}

// A blank address counts as unset; any other is returned as stored, untrimmed.
Result<std::optional<std::string>> Store::proxy_url() const {
  QM_TRY(auto value, get_setting("proxy_url"));
  if (value && !text::trim(*value).empty()) return value;
  return std::optional<std::string>();
}

Result<ProxyMode> Store::proxy_mode() const {
  QM_TRY(auto value, get_setting("proxy_mode"));
  if (value == "auto") return ProxyMode::Auto;
  if (value == "manual") return ProxyMode::Manual;
  if (value == "off") return ProxyMode::Off;
  // With no recognised mode stored, the address decides: one that is set means Manual, otherwise
  // Auto.
  QM_TRY(auto url, proxy_url());
  return url ? ProxyMode::Manual : ProxyMode::Auto;
}

Result<bool> Store::classify_auto() const {
  QM_TRY(auto value, get_setting("classify_auto"));
  return value == "1";
}

// Missing text, invalid JSON and anything but an array all give an empty list.
Result<std::vector<std::string>> Store::classify_labels() const {
  QM_TRY(auto value, get_setting("classify_labels"));
  std::vector<std::string> labels;
  if (!value) return labels;
  auto parsed = platform::json::parse(*value);
  if (!parsed || !parsed->is_array()) return labels;
  for (const auto& item : *parsed) {
    // One item that isn't a string discards the whole list: ["a", 3] gives no labels, not just
    // "a".
    if (!item.is_string()) return std::vector<std::string>();
    labels.push_back(item.get<std::string>());
  }
  return labels;
}

Result<void> Store::set_classify_labels(const std::vector<std::string>& labels) const {
  return set_setting("classify_labels", platform::json::dump(platform::json::Json(labels)));
}

// A blank override counts as none, so storing blank text is enough to switch it off.
Result<std::optional<std::string>> Store::prompt_override(const std::string& task) const {
  QM_TRY(auto value, get_setting("prompt_" + task));
  if (value && !text::trim(*value).empty()) return value;
  return std::optional<std::string>();
}

Result<std::optional<int64_t>> Store::sync_interval() const {
  QM_TRY(auto value, get_setting("feed_refresh_interval"));
  if (!value) return std::optional<int64_t>();
  auto seconds = text::parse_decimal(*value);
  // Accepts one minute to seven days, both ends included. Values outside are not clamped: "59"
  // gives none, not 60.
  if (seconds && *seconds >= 60 && *seconds <= 604800) return seconds;
  return std::optional<int64_t>();
}

}  // namespace tidewell_core::store
