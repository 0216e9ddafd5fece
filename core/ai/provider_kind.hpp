#pragma once
#include <optional>
#include <string_view>

namespace tidewell_core::ai {

enum class ProviderKind { OpenAiChat, OpenAiResponses, Anthropic, Gemini };

// The wire protocol for a stored protocol word, compared exactly as passed.
std::optional<ProviderKind> parse_provider_kind(std::string_view word);

}  // namespace tidewell_core::ai
