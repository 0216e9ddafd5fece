#pragma once
// Reading of signed JSON records: one document, no repeated key, exactly the keys a record names.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/expected.hpp"
#include "platform/json/json.hpp"

namespace quillmoor_ui_update::strict_json {

using Json = platform::json::Json;

// One JSON document; only white space may follow. A key repeated within an object is an error.
platform::Expected<Json, std::string> parse(std::string_view text);
// The object has exactly these keys.
platform::Expected<void, std::string> exact_keys(const Json& object, std::initializer_list<std::string_view> keys,
                                                 std::string_view what);
platform::Expected<std::string, std::string> text(const Json& object, const char* key);
platform::Expected<uint64_t, std::string> u64(const Json& object, const char* key);
platform::Expected<uint32_t, std::string> u32(const Json& object, const char* key);

// Moves a value that one of the readers above answered into its field, or passes on the reader's failure.
template <typename T>
platform::Expected<void, std::string> assign(T& field, platform::Expected<T, std::string> read) {
  if (!read) return platform::unexpected(std::move(read.error()));
  field = std::move(*read);
  return {};
}
// Repeated keys anywhere in an already parsed value cannot be seen; this checks the object shape alone.

}  // namespace quillmoor_ui_update::strict_json
