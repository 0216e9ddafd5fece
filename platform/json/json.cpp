#include "platform/json/json.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

namespace platform::json {

namespace {

enum class Repeats { last, keep, refuse };

// An object's members as the vector they are kept in, indexed by place.
using Members = Json::object_t::Container;

// Builds the value from the parser's events. It counts the open arrays and objects and stops the parse before
// anything deeper than the limit is built. nlohmann's callback parser is not used: after each closed value it
// scans the whole enclosing one, so a list of many records would cost the square of its length.
class Builder {
 public:
  // With a `list_limit`, an array takes no more elements than that; the others, and all they hold, are read
  // and dropped.
  Builder(Repeats repeats, size_t list_limit) : repeats_(repeats), list_limit_(list_limit) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }

  bool key(Json::string_t& name) {
    Open& object = open_.back();
    if (!object.value) return true;
    Members& members = *object.value->get_ptr<Json::object_t*>();
    // Members are found through the index: the object's own look-up walks every member, which an object of
    // many keys would turn into the square of its size.
    auto [at, added] = object.index.try_emplace(name, Place{members.size(), false});
    if (added) {
      members.emplace_back(name, Json());
    } else {
      if (repeats_ == Repeats::keep && !at->second.again) object.again.push_back(at->second.member);
      at->second.again = true;
      if (repeats_ == Repeats::refuse && !repeated_) repeated_ = name;
    }
    member_ = &members[at->second.member].second;
    return true;
  }

  bool end_object() {
    // A key given again is added once more, so that a reader can tell. The second member holds the last value
    // when that is a scalar; an array or object is not copied, the second member being an empty one of its kind:
    // copies of values that hold repeats of their own would double at every level, and a key repeated many times
    // before one long value would copy that value as often.
    Open& object = open_.back();
    if (!object.value) {
      open_.pop_back();
      return true;
    }
    Members& members = *object.value->get_ptr<Json::object_t*>();
    for (size_t place : object.again) {
      const Json& last = members[place].second;
      Json second = last.is_object() ? Json::object() : last.is_array() ? Json::array() : last;
      std::string name = members[place].first;
      members.emplace_back(std::move(name), std::move(second));
    }
    open_.pop_back();
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  Expected<Json, std::string> result(bool parsed) && {
    if (too_deep_) return unexpected(fmt::format("nesting deeper than {} levels", kMaxDepth));
    if (!parsed) return unexpected(error_.empty() ? std::string("not JSON") : std::move(error_));
    if (repeated_) return unexpected(fmt::format("duplicate key `{}`", *repeated_));
    return std::move(root_);
  }

 private:
  struct Place {
    size_t member;  // where the key's member stands
    bool again;     // whether the key came more than once
  };
  struct Open {
    Json* value;                                   // none for one that is dropped
    std::unordered_map<std::string, Place> index;  // an object's keys and where each member stands
    std::vector<size_t> again;                     // the members whose key came again
  };

  // Places a value in the innermost open array or object, or as the whole document. Only the innermost one
  // grows, so the addresses of the others stay valid while it is open.
  Json* place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *member_ = std::move(value);
    return member_;
  }
  // Whether the next value goes nowhere: it lies in a dropped array or object, or its array is full.
  bool dropped() const {
    if (open_.empty()) return false;
    const Json* parent = open_.back().value;
    return !parent || (list_limit_ && parent->is_array() && parent->size() >= list_limit_);
  }
  bool put(Json&& value) {
    if (!dropped()) place(std::move(value));
    return true;
  }
  bool open(Json&& empty) {
    if (open_.size() >= static_cast<size_t>(kMaxDepth)) {
      too_deep_ = true;
      return false;
    }
    open_.push_back({dropped() ? nullptr : place(std::move(empty)), {}, {}});
    return true;
  }

  Repeats repeats_;
  size_t list_limit_;
  Json root_;
  std::vector<Open> open_;
  Json* member_ = nullptr;
  bool too_deep_ = false;
  std::string error_;
  std::optional<std::string> repeated_;
};

Expected<Json, std::string> read(std::string_view text, Repeats repeats, size_t list_limit = 0) {
  Builder builder(repeats, list_limit);
  try {
    bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
    return std::move(builder).result(parsed);
  } catch (const nlohmann::json::exception& e) {
    return unexpected(std::string(e.what()));
  }
}

}  // namespace

Expected<Json, std::string> parse(std::string_view text) { return read(text, Repeats::last); }

Expected<Json, std::string> parse_keeping_repeats(std::string_view text) { return read(text, Repeats::keep); }

Expected<Json, std::string> parse_refusing_repeats(std::string_view text) { return read(text, Repeats::refuse); }

Expected<Json, std::string> parse_with_list_limit(std::string_view text, size_t limit) {
  return read(text, Repeats::last, limit);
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
