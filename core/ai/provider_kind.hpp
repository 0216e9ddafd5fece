#pragma once
#include <optional>
#include <string_view>

namespace tidewell_core::ai {

enum class ProviderKind { OpenAiChat, OpenAiResponses, Anthropic, Gemini };

// The wire protocol for a stored protocol word, compared exactly as passed.
std::optional<ProviderKind> parse_provider_kind(std::string_view word);

// The name that starts every error text of the protocol, and the default profile name.
std::string_view provider_label(ProviderKind kind);
// The word a profile stores for the protocol, whatever word the user gave.
std::string_view stored_word(ProviderKind kind);
std::string_view default_base_url(ProviderKind kind);
std::string_view default_model(ProviderKind kind);

}  // namespace tidewell_core::ai
