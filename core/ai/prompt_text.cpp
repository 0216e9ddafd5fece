#include "core/ai/prompt_text.hpp"

#include <vector>

#include "core/text/unicode.hpp"
#include "platform/crypto/digest.hpp"

namespace tidewell_core::ai {

std::string cache_key(std::string_view kind, std::string_view model, std::string_view content) {
  std::string joined;
  joined.reserve(kind.size() + model.size() + content.size() + 2);
  joined.append(kind).append("|").append(model).append("|").append(content);
  return platform::crypto::sha256_hex(joined);
}

std::string truncate_for_prompt(std::string_view text, uint32_t budget) {
  uint64_t limit = uint64_t(budget) * 4;
  std::string_view head = text::take_chars(text, limit);
  if (head.size() == text.size()) return std::string(text);
  return std::string(head) + "\n\n[…正文过长已截断]";
}

std::string_view extract_json(std::string_view reply) {
  std::string_view s = text::trim(reply);
  if (s.rfind("```json", 0) == 0)
    s.remove_prefix(7);
  else if (s.rfind("```", 0) == 0)
    s.remove_prefix(3);
  if (s.size() >= 3 && s.substr(s.size() - 3) == "```") s.remove_suffix(3);
  return text::trim(s);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  // One pass with a prefix table: the key of an error body is known to the server that wrote the body, so
  // a body built of the key's own prefixes must not make each search start over.
  std::vector<size_t> border(from.size(), 0);
  for (size_t i = 1, k = 0; i < from.size(); ++i) {
    while (k > 0 && from[i] != from[k]) k = border[k - 1];
    if (from[i] == from[k]) ++k;
    border[i] = k;
  }
  std::string out;
  out.reserve(text.size());
  size_t copied = 0, matched = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    while (matched > 0 && text[i] != from[matched]) matched = border[matched - 1];
    if (text[i] == from[matched]) ++matched;
    if (matched == from.size()) {
      size_t start = i + 1 - from.size();
      out.append(text.substr(copied, start - copied)).append(to);
      copied = i + 1;
      matched = 0;  // occurrences do not overlap: the search goes on after this one
    }
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace tidewell_core::ai
