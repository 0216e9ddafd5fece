#pragma once
// The one HTML cleaner of article bodies, chapters and extracted pages, and the text views of its output.
#include <optional>
#include <string>
#include <string_view>

namespace tidewell_core::feed {

// Cleans an HTML fragment to the allow-listed markup that the reader shows. Relative addresses resolve
// against `base` when it parses as an absolute address; without one they stay relative. Never fails, is
// deterministic, and cleaning its own output changes nothing.
std::string sanitize_html(std::string_view html, std::optional<std::string_view> base = std::nullopt);

// The text of an HTML fragment without scripts and styles: one line per block, blank lines dropped.
std::string html_to_text(std::string_view html);

// The first `limit` characters of `text` on one line: white space runs become one space, ends trimmed.
std::string one_line_summary(std::string_view text, size_t limit = 200);

}  // namespace tidewell_core::feed

namespace tidewell_core::feed::parse {

// The address of the fragment's first `img` that carries a `src`: none when that value is empty or a data:
// address; joined to `base` when one is given and the join succeeds.
std::optional<std::string> extract_first_image(std::string_view html, std::optional<std::string_view> base);

}  // namespace tidewell_core::feed::parse
