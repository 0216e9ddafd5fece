/*
 * Maps between provider kinds and their words, labels and defaults. Several words lead to one
 * kind, but each kind has a single stored word. A new kind needs a case in each switch; the return
 * after a switch serves values outside the enumeration.
 */
#include "core/ai/provider_kind.hpp"

namespace tidewell_core::ai {

// The match is exact, so "OpenAI" or a word with a space gives no kind.
std::optional<ProviderKind> parse_provider_kind(std::string_view word) {
  for (std::string_view chat : {"openai", "custom", "ollama", "deepseek", "openai-chat"})
    if (word == chat) return ProviderKind::OpenAiChat;
  if (word == "openai-responses") return ProviderKind::OpenAiResponses;
  if (word == "claude" || word == "anthropic") return ProviderKind::Anthropic;
  if (word == "gemini") return ProviderKind::Gemini;
  return std::nullopt;
}

std::string_view provider_label(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::OpenAiChat:
      return "OpenAI Chat";
    case ProviderKind::OpenAiResponses:
      return "OpenAI Responses";
    case ProviderKind::Anthropic:
      return "Anthropic";
    case ProviderKind::Gemini:
      return "Gemini";
  }
  return "";
}

// Each word here must also be one that `parse_provider_kind` accepts, or a stored profile could
// not be read back: "deepseek" parses to `OpenAiChat`, is stored as "openai-chat", and parses to
// `OpenAiChat` again.
std::string_view stored_word(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::OpenAiChat:
      return "openai-chat";
    case ProviderKind::OpenAiResponses:
      return "openai-responses";
    case ProviderKind::Anthropic:
      return "anthropic";
    case ProviderKind::Gemini:
      return "gemini";
  }
  return "";
}

std::string_view default_base_url(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::OpenAiChat:
    case ProviderKind::OpenAiResponses:
      // This base already holds the version segment, while the other two name only the host.
      return "https://api.openai.com/v1";
    case ProviderKind::Anthropic:
      return "https://api.anthropic.com";
    case ProviderKind::Gemini:
      return "https://generativelanguage.googleapis.com";
  }
  return "";
}

std::string_view default_model(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::OpenAiChat:
    case ProviderKind::OpenAiResponses:
      return "gpt-5-mini";
    case ProviderKind::Anthropic:
      return "claude-haiku-4-5";
    case ProviderKind::Gemini:
      return "gemini-2.5-flash";
  }
  return "";
}

}  // namespace tidewell_core::ai
