/*
 * Turns a listing body into identifiers in one pass: the provider kind picks the key names, and
 * the first check that fails ends the call with its message.
 */
#include "core/ai/model_list.hpp"

#include "core/ai/wire.hpp"

namespace tidewell_core::ai {

platform::Expected<std::vector<std::string>, std::string> read_model_list(ProviderKind kind, std::string_view body) {
  using wire::Type;
  QM_TRY(auto parsed, platform::json::parse(body));
  bool gemini = kind == ProviderKind::Gemini;
  QM_TRY(const platform::json::Json* list, wire::required(parsed, gemini ? "models" : "data", Type::array));
  QM_CHECK(wire::all_records(*list));
  std::vector<std::string> ids;
  for (const auto& item : *list) {
    QM_TRY(const platform::json::Json* id, wire::required(item, gemini ? "name" : "id", Type::string));
    std::string text = id->get<std::string>();
    if (gemini) {
      // The prefix has 7 characters, so "models/gemini-x" becomes "gemini-x" before the search
      // below looks at it.
      if (text.starts_with("models/")) text.erase(0, 7);
      if (text.find("gemini") == std::string::npos) continue;
    }
    ids.push_back(std::move(text));
  }
  return ids;
}

}  // namespace tidewell_core::ai
