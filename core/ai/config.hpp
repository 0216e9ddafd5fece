#pragma once
// One AI connection, the request every task hands to a provider, and the texts of failed calls.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ai/provider_kind.hpp"
#include "core/error/error.hpp"
#include "platform/http/client.hpp"

namespace tidewell_core::ai {

struct AiConfig {
  std::string provider;  // the protocol word
  std::string api_key;
  std::string base_url;
  std::string model;

  // Checks the word and the key, fills the protocol's defaults and trims; the key stays as it is.
  Result<AiConfig> normalized() const;
};

enum class Role { User, Assistant };

struct ChatMessage {
  Role role = Role::User;
  std::string content;
};

struct ChatRequest {
  std::string system;
  std::string user;
  std::vector<ChatMessage> history;
  uint32_t max_tokens = 0;
};

// A finished reply: its text and the token counts that the provider reported, 0 for a count it did not give.
struct Completion {
  std::string text;
  uint32_t input_tokens = 0;
  uint32_t output_tokens = 0;
};

// The URL of an OpenAI-compatible operation from whatever base the user typed: a known operation path at
// the end of the base is replaced, never doubled.
std::string openai_endpoint(std::string_view base_url, std::string_view path);

// A request that got no reply, or whose body could not be read: a time-out or a connection that never
// stood, as the HTTP client tells them apart, or else the client's own description.
Error ai_error(std::string_view label, const platform::http::Failure& failure);
// A reply whose body is not the JSON its protocol answers, with the decoder's message.
Error ai_error(std::string_view label, std::string_view undecodable);

// A reply with a status outside 2xx. The key is masked before the body is quoted.
Error status_error(std::string_view label, int status, std::string_view body, std::string_view api_key);

// Every occurrence of a non-empty key becomes "[redacted]".
std::string redact(std::string_view text, std::string_view key);

}  // namespace tidewell_core::ai
