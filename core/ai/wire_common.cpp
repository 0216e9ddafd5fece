/*
 * Reads provider JSON in two ways: the record readers are strict and return an error text on a
 * mismatch, while count_at is lenient and answers 0. Failures inside a stream are reduced to one
 * text for display, and json_post builds the request that carries a body out.
 */
#include <fmt/format.h>

#include <cstdint>

#include "core/ai/wire.hpp"

namespace tidewell_core::ai::wire {

using platform::json::Json;

namespace {

// Prefers the most readable form: a string as it is, then a string "message" member, else the
// whole value as JSON, so {"code":5} is shown entire.
std::string message_of(const Json& error) {
  if (error.is_string()) return error.get<std::string>();
  if (error.is_object()) {
    auto m = error.find("message");
    if (m != error.end() && m->is_string()) return m->get<std::string>();
  }
  return platform::json::dump(error);
}

}  // namespace

// The order matters. "response.failed" nests its error under "response" and is a failure even when
// no detail can be read, so it is settled first. An "error" member then counts under other event
// names too. Last, an "error" event without one gives its whole payload, or the raw data when that
// is not JSON.
std::optional<std::string> stream_failure(const SseFrame& frame) {
  auto parsed = platform::json::parse(frame.data);
  if (frame.event == "response.failed") {
    if (parsed && parsed->is_object()) {
      auto response = parsed->find("response");
      if (response != parsed->end() && response->is_object()) {
        auto error = response->find("error");
        if (error != response->end() && !error->is_null()) return message_of(*error);
      }
    }
    return std::string("response.failed");
  }
  if (parsed && parsed->is_object()) {
    auto error = parsed->find("error");
    if (error != parsed->end() && !error->is_null()) return message_of(*error);
  }
  if (frame.event == "error") return parsed ? message_of(*parsed) : frame.data;
  return std::nullopt;
}

namespace {

bool has_type(const Json& v, Type type) {
  switch (type) {
    case Type::string:
      return v.is_string();
    case Type::boolean:
      return v.is_boolean();
    case Type::array:
      return v.is_array();
    case Type::object:
      return v.is_object();
    case Type::count:
      // Compared as 64 bits, so 4294967296 is refused rather than cut down to 0.
      return v.is_number_unsigned() && v.get<uint64_t>() <= UINT32_MAX;
  }
  return false;
}

std::string_view expected_of(Type type) {
  switch (type) {
    case Type::string:
      return "a string";
    case Type::boolean:
      return "a boolean";
    case Type::array:
      return "a sequence";
    case Type::object:
      return "a map";
    case Type::count:
      return "u32";
  }
  return "a value";
}

}  // namespace

// Success has two forms: a null pointer for a missing or null member, else a pointer into
// `record`, which must outlive it.
platform::Expected<const Json*, std::string> member(const Json& record, std::string_view key, Type type) {
  if (!record.is_object()) return platform::unexpected(platform::json::invalid_type(record, "a map"));
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return nullptr;
  if (!has_type(*it, type))
    return platform::unexpected(fmt::format("`{}`: {}", key, platform::json::invalid_type(*it, expected_of(type))));
  return &*it;
}

// Turns the null pointer of member into an error, so a successful result can be dereferenced
// without a further test.
platform::Expected<const Json*, std::string> required(const Json& record, std::string_view key, Type type) {
  auto found = member(record, key, type);
  if (!found) return platform::unexpected(std::move(found).error());
  if (*found) return *found;
  // A null stands in for an optional member only; a required one that is null has the wrong type.
  if (record.find(key) != record.end())
    return platform::unexpected(
        fmt::format("`{}`: {}", key, platform::json::invalid_type(Json(nullptr), expected_of(type))));
  return platform::unexpected(fmt::format("missing field `{}`", key));
}

platform::Expected<void, std::string> all_records(const Json& array) {
  for (const auto& element : array)
    if (!element.is_object()) return platform::unexpected(platform::json::invalid_type(element, "a map"));
  return {};
}

platform::Expected<void, std::string> check_usage(const Json& record, std::string_view key,
                                                  std::initializer_list<std::string_view> counts) {
  auto usage = member(record, key, Type::object);
  if (!usage) return platform::unexpected(std::move(usage).error());
  // A reply without usage is valid.
  if (!*usage) return {};
  // In `**usage` the first star opens the Expected and the second follows the pointer, which is
  // not null at this point.
  for (auto count : counts)
    if (auto n = member(**usage, count, Type::count); !n) return platform::unexpected(std::move(n).error());
  return {};
}

// Takes one key per level: the path "usage", "input_tokens" over {"usage":{"input_tokens":12}}
// gives 12.
uint32_t count_at(const Json& value, std::initializer_list<std::string_view> path) {
  const Json* at = &value;
  for (auto key : path) {
    if (!at->is_object()) return 0;
    auto it = at->find(key);
    if (it == at->end()) return 0;
    at = &*it;
  }
  // The type check also proves the range, so the read as 32 bits loses nothing.
  return has_type(*at, Type::count) ? at->get<uint32_t>() : 0;
}

platform::http::Request json_post(std::string url, const Json& body) {
  platform::http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  platform::http::set_json(request, platform::json::dump(body));
  return request;
}

}  // namespace tidewell_core::ai::wire
