#include "platform/json/json.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace platform::json {

namespace {

struct TooDeep {};

// Parses with `watch` seeing every event, as nlohmann's callback does. The parser reports each array and object
// as it opens, with the number already open, so the depth is checked before anything deeper is built.
template <class Watch>
Expected<Json, std::string> bounded(std::string_view text, Watch&& watch) {
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) && depth >= kMaxDepth)
      throw TooDeep{};
    return watch(event, parsed);
  };
  try {
    return Json::parse(text.begin(), text.end(), callback);
  } catch (const TooDeep&) {
    return unexpected(fmt::format("nesting deeper than {} levels", kMaxDepth));
  } catch (const nlohmann::json::exception& e) {
    return unexpected(std::string(e.what()));
  }
}

// The keys seen so far in each open object.
class KeysSeen {
 public:
  // Whether the key just read was read before in the same object.
  bool repeated(Json::parse_event_t event, const Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_.emplace_back();
        return false;
      case Json::parse_event_t::object_end:
        if (!open_.empty()) open_.pop_back();
        return false;
      case Json::parse_event_t::key:
        return !open_.empty() && !open_.back().insert(parsed.get<std::string>()).second;
      default:
        return false;
    }
  }

 private:
  std::vector<std::set<std::string>> open_;
};

}  // namespace

Expected<Json, std::string> parse(std::string_view text) {
  return bounded(text, [](Json::parse_event_t, Json&) { return true; });
}

Expected<Json, std::string> parse_keeping_repeats(std::string_view text) {
  KeysSeen seen;
  // Per open object, the keys given again; they are added a second time when the object closes.
  std::vector<std::vector<std::string>> again;
  return bounded(text, [&](Json::parse_event_t event, Json& parsed) {
    bool repeated = seen.repeated(event, parsed);
    if (event == Json::parse_event_t::object_start) again.emplace_back();
    if (repeated) again.back().push_back(parsed.get<std::string>());
    if (event == Json::parse_event_t::object_end && !again.empty()) {
      for (const auto& key : again.back()) {
        Json value = parsed[key];
        parsed.get_ptr<Json::object_t*>()->emplace_back(key, std::move(value));
      }
      again.pop_back();
    }
    return true;
  });
}

Expected<Json, std::string> parse_refusing_repeats(std::string_view text) {
  KeysSeen seen;
  std::optional<std::string> first;
  auto parsed = bounded(text, [&](Json::parse_event_t event, Json& value) {
    if (seen.repeated(event, value) && !first) first = value.get<std::string>();
    return true;
  });
  if (parsed && first) return unexpected(fmt::format("duplicate key `{}`", *first));
  return parsed;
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

std::optional<int64_t> signed_integer(const Json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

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
