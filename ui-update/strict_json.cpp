/*
 * Reads JSON records by a fixed shape and answers errors as text. A caller parses, then calls
 * exact_keys, then the typed readers, which rely on the key being there.
 */
#include "ui-update/strict_json.hpp"

#include <fmt/format.h>

namespace quillmoor_ui_update::strict_json {

platform::Expected<Json, std::string> parse(std::string_view text) {
  return platform::json::parse_refusing_repeats(text);
}

platform::Expected<void, std::string> exact_keys(const Json& object, std::initializer_list<std::string_view> keys,
                                                 std::string_view what) {
  if (!object.is_object()) return platform::unexpected(fmt::format("{} must be an object", what));
  for (auto key : keys)
    if (!object.contains(std::string(key)))
      return platform::unexpected(fmt::format("missing key `{}` in {}", key, what));
  // With the required keys already found, this pass catches extras, so a misspelt or newly added
  // field is an error and is not silently ignored.
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (auto k : keys) known = known || k == key;
    if (!known) return platform::unexpected(fmt::format("unknown key `{}` in {}", key, what));
  }
  return {};
}

platform::Expected<std::string, std::string> text(const Json& object, const char* key) {
  const Json& v = object.at(key);
  if (!v.is_string()) return platform::unexpected(fmt::format("`{}` must be a string", key));
  return v.get<std::string>();
}

platform::Expected<uint64_t, std::string> u64(const Json& object, const char* key) {
  const Json& v = object.at(key);
  // The kind is tested before get, so a negative number or a string is refused and not converted.
  if (!v.is_number_unsigned()) return platform::unexpected(fmt::format("`{}` must be a non-negative integer", key));
  return v.get<uint64_t>();
}

platform::Expected<uint32_t, std::string> u32(const Json& object, const char* key) {
  auto v = u64(object, key);
  if (!v) return platform::unexpected(v.error());
  // Must precede the cast, which would turn 4,294,967,296 into 0.
  if (*v > UINT32_MAX) return platform::unexpected(fmt::format("`{}` is out of range", key));
  return static_cast<uint32_t>(*v);
}

}  // namespace quillmoor_ui_update::strict_json
