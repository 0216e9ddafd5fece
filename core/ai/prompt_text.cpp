#include "core/ai/prompt_text.hpp"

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

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

}  // namespace tidewell_core::ai
