#pragma once
// The AI rows as native code holds them. A profile's key is clear text here and never leaves native code.
#include <cstdint>
#include <string>
#include <vector>

#include "core/store/identity.hpp"
#include "platform/json/json.hpp"

namespace tidewell_core::store {

// What a profile whose key cannot be unsealed answers when it is used: the key must be entered again.
inline constexpr const char* kUnreadableKey = "API key 无法解密，请在设置中重新填写";

struct AiProfile {
  int64_t id = 0;
  std::string name, protocol, base_url, api_key;
  std::vector<std::string> models;
  int64_t created_at = 0;
  // The stored key is sealed under a key this desktop does not hold (a restore elsewhere, a new keyring):
  // `api_key` is then empty, and every use of the profile fails with `kUnreadableKey`.
  bool key_unreadable = false;
};

struct AiAssignment {
  std::string feature;
  int64_t profile_id = 0;
  std::string model;
};

struct ArticleAiResult {
  std::string kind, lang, result;
};

// The parts of an article that the AI tasks read.
struct ArticleText {
  ArticleIdentity row;
  std::string title, content_text;
};

inline void to_json(platform::json::Json& j, const AiAssignment& a) {
  j = {{"feature", a.feature}, {"profile_id", a.profile_id}, {"model", a.model}};
}
inline void to_json(platform::json::Json& j, const ArticleAiResult& r) {
  j = {{"kind", r.kind}, {"lang", r.lang}, {"result", r.result}};
}

// `models` as stored; anything but a JSON array of strings is the empty list.
std::vector<std::string> parse_models(const std::string& text);

}  // namespace tidewell_core::store
