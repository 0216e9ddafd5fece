#include "core/ai/provider_kind.hpp"

namespace tidewell_core::ai {

std::optional<ProviderKind> parse_provider_kind(std::string_view word) {
  for (std::string_view chat : {"openai", "custom", "ollama", "deepseek", "openai-chat"})
    if (word == chat) return ProviderKind::OpenAiChat;
  if (word == "openai-responses") return ProviderKind::OpenAiResponses;
  if (word == "claude" || word == "anthropic") return ProviderKind::Anthropic;
  if (word == "gemini") return ProviderKind::Gemini;
  return std::nullopt;
}

}  // namespace tidewell_core::ai
