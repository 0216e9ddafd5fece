#pragma once
// JSON values are nlohmann's ordered_json everywhere: replies keep their keys in field order.
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace platform::json {

using Json = nlohmann::ordered_json;

// How deep arrays and objects may nest in a parsed value. Real documents stay within a few dozen levels; a
// deeper one is refused while it is read, so that no copy, dump or walk of a value ever nests deeper than this.
inline constexpr int kMaxDepth = 512;

// Parses text; the error is the parser's message, or "nesting deeper than 512 levels".
Expected<Json, std::string> parse(std::string_view text);
// As `parse`, except that an object keeps a key it was given more than once as one second member of that name:
// looking the key up still gives the last value, and a reader that refuses repeated keys can tell with
// `repeated_key`. The second member holds the last value when it is a scalar and an empty array or object
// otherwise; readers go by its name only. The calls of the page are read this way.
Expected<Json, std::string> parse_keeping_repeats(std::string_view text);
// As `parse`, except that a key given twice in one object fails with "duplicate key `name`".
Expected<Json, std::string> parse_refusing_repeats(std::string_view text);
// As `parse`, except that every array keeps only its first `limit` elements: the others are read and dropped
// as they come, so that a long list of small values costs its text and not a value for each.
Expected<Json, std::string> parse_with_list_limit(std::string_view text, size_t limit);
// The first of `keys` that a value parsed so holds twice, or nullopt.
std::optional<std::string> repeated_key(const Json& object, std::initializer_list<std::string_view> keys);
// Serialises without throwing: invalid UTF-8 is replaced, not fatal.
std::string dump(const Json& value);

// The value when it is an integer within the signed 64-bit range, else nullopt. nlohmann counts an unsigned
// value as an integer too, and reading one above that range as signed would wrap it.
std::optional<int64_t> signed_integer(const Json& value);

// How a value found in a document is named in decoding errors ("string \"x\"", "floating point `3.5`").
std::string describe(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);

// Decoding of argument values by type. Records specialise Decode for their own type.
template <class T, class = void>
struct Decode;

template <>
struct Decode<int64_t> {
  static Expected<int64_t, std::string> from(const Json& v);
};
template <>
struct Decode<int> {
  static Expected<int, std::string> from(const Json& v);
};
template <>
struct Decode<uint32_t> {
  static Expected<uint32_t, std::string> from(const Json& v);
};
template <>
struct Decode<double> {
  static Expected<double, std::string> from(const Json& v);
};
template <>
struct Decode<bool> {
  static Expected<bool, std::string> from(const Json& v);
};
template <>
struct Decode<std::string> {
  static Expected<std::string, std::string> from(const Json& v);
};
template <>
struct Decode<Json> {
  static Expected<Json, std::string> from(const Json& v) { return v; }
};
template <class T>
struct Decode<std::optional<T>> {
  static Expected<std::optional<T>, std::string> from(const Json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = Decode<T>::from(v);
    if (!inner) return unexpected(std::move(inner).error());
    return std::optional<T>(std::move(*inner));
  }
};
template <class T>
struct Decode<std::vector<T>> {
  static Expected<std::vector<T>, std::string> from(const Json& v) {
    if (!v.is_array()) return unexpected(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto decoded = Decode<T>::from(item);
      if (!decoded) return unexpected(std::move(decoded).error());
      out.push_back(std::move(*decoded));
    }
    return out;
  }
};

// Encoding of results: anything nlohmann can write, plus optionals as null.
template <class T>
struct Encode {
  static Json to(const T& value) { return Json(value); }
};
template <class T>
struct Encode<std::optional<T>> {
  static Json to(const std::optional<T>& value) { return value ? Encode<T>::to(*value) : Json(nullptr); }
};
template <class T>
struct Encode<std::vector<T>> {
  static Json to(const std::vector<T>& values) {
    Json out = Json::array();
    for (const auto& v : values) out.push_back(Encode<T>::to(v));
    return out;
  }
};

}  // namespace platform::json
