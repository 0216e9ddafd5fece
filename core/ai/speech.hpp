#pragma once
// Speech: the request to a provider's speech endpoint and the decoding of its reply into playable audio.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/ai/config.hpp"
#include "core/ai/speech_settings.hpp"
#include "core/store/store.hpp"

namespace tidewell_core::ai::speech {

struct SpeechAudio {
  std::string bytes;
  std::string mime;
  double playback_rate = 1.0;
};

void to_json(platform::json::Json& j, const SpeechAudio& audio);

std::string endpoint(std::string_view base, std::string_view version, std::string_view path);
std::string short_reason(std::string_view text, std::string_view key);
// The generate-content address of a speech model: the model, without any "models/" prefix, is one path segment.
Result<std::string> gemini_url(std::string_view base, std::string_view model);
Result<SpeechAudio> decode_binary(std::string_view body, std::string_view content_type);
Result<SpeechAudio> decode_response(ProviderKind kind, int status, std::string_view content_type, std::string_view body,
                                    double speed, std::string_view key);

// One segment, with the stored settings or a preview. A stop request abandons the HTTP request at once.
// Failures are final texts: some are plain, the rest the display text of a core error.
platform::Expected<SpeechAudio, std::string> synthesize(const store::Store& store, const std::string& text,
                                                        const std::optional<SpeechSettings>& preview,
                                                        std::stop_token stop);

}  // namespace tidewell_core::ai::speech
