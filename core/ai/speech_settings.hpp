/*
 * Carries the choice of profile, model, voice and speed for speech: to_json writes one object of
 * four keys, and the Decode specialisation gives settings back or an error text.
 */
#pragma once
#include <cstdint>
#include <string>

#include "core/error/error.hpp"
#include "platform/json/json.hpp"

namespace tidewell_core::ai {

struct SpeechSettings {
  int64_t profile_id = 0;
  std::string model, voice;
  double speed = 1.0;

  Result<void> validate() const;
};

inline void to_json(platform::json::Json& j, const SpeechSettings& s) {
  j = {{"profile_id", s.profile_id}, {"model", s.model}, {"voice", s.voice}, {"speed", s.speed}};
}

}  // namespace tidewell_core::ai

// Stands outside tidewell_core::ai because it specialises a template of platform::json.
template <>
struct platform::json::Decode<tidewell_core::ai::SpeechSettings> {
  static Expected<tidewell_core::ai::SpeechSettings, std::string> from(const Json& v);
};
