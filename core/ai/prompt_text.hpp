#pragma once
// The small text helpers every AI task shares.
#include <cstdint>
#include <string>
#include <string_view>

namespace tidewell_core::ai {

// Lower-case hex SHA-256 of "kind|model|content".
std::string cache_key(std::string_view kind, std::string_view model, std::string_view content);

// The text itself within 4 x budget characters, else its first 4 x budget characters and a cut notice.
std::string truncate_for_prompt(std::string_view text, uint32_t budget);

// A model's JSON reply without a surrounding code fence.
std::string_view extract_json(std::string_view reply);

// Every occurrence of `from` replaced, left to right, without overlaps; in time linear in the text.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace tidewell_core::ai
