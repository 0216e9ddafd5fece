#pragma once
// The reply of a provider's model listing.
#include <string>
#include <string_view>
#include <vector>

#include "core/ai/provider_kind.hpp"
#include "platform/expected.hpp"

namespace tidewell_core::ai {

// The model identifiers of a listing body, in reply order: the `id` of every `data` element, or for Gemini
// the `name` of every `models` element without its "models/" prefix and only when it names a Gemini model.
// The error is the decoder's message.
platform::Expected<std::vector<std::string>, std::string> read_model_list(ProviderKind kind, std::string_view body);

}  // namespace tidewell_core::ai
