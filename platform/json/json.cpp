#include "platform/json/json.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace platform::json {

Expected<Json, std::string> parse(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return unexpected(std::string(e.what()));
  }
}

Expected<Json, std::string> parse_keeping_repeats(std::string_view text) {
  // Per open object: the keys seen so far, and those given again.
  struct Open {
    std::set<std::string> keys;
    std::vector<std::string> repeated;
  };
  std::vector<Open> open;
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open.emplace_back();
        break;
      case Json::parse_event_t::key:
        if (!open.empty() && !open.back().keys.insert(parsed.get<std::string>()).second)
          open.back().repeated.push_back(parsed.get<std::string>());
        break;
      case Json::parse_event_t::object_end:
        if (open.empty()) break;
        for (const auto& key : open.back().repeated) {
          Json value = parsed[key];
          parsed.get_ptr<Json::object_t*>()->emplace_back(key, std::move(value));
        }
        open.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), callback);
  } catch (const nlohmann::json::exception& e) {
    return unexpected(std::string(e.what()));
  }
}

std::optional<std::string> repeated_key(const Json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return std::nullopt;
  for (auto key : keys) {
    size_t count = 0;
    for (auto it = object.begin(); it != object.end(); ++it)
      if (it.key() == key && ++count == 2) return std::string(key);
  }
  return std::nullopt;
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::string:
      return fmt::format("string {}", dump(v));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

namespace {
template <class T>
Expected<T, std::string> integer(const Json& v, std::string_view name) {
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<T>::max()))
      return unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, name));
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    if (n < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (n > 0 && static_cast<uint64_t>(n) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
      return unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, name));
    return static_cast<T>(n);
  }
  return unexpected(invalid_type(v, name));
}
}  // namespace

Expected<int64_t, std::string> Decode<int64_t>::from(const Json& v) { return integer<int64_t>(v, "i64"); }
Expected<int, std::string> Decode<int>::from(const Json& v) { return integer<int>(v, "i32"); }
Expected<uint32_t, std::string> Decode<uint32_t>::from(const Json& v) { return integer<uint32_t>(v, "u32"); }

Expected<double, std::string> Decode<double>::from(const Json& v) {
  if (!v.is_number()) return unexpected(invalid_type(v, "f64"));
  return v.get<double>();
}

Expected<bool, std::string> Decode<bool>::from(const Json& v) {
  if (!v.is_boolean()) return unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Expected<std::string, std::string> Decode<std::string>::from(const Json& v) {
  if (!v.is_string()) return unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

}  // namespace platform::json
