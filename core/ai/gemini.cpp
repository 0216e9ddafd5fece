// The Gemini generate-content protocol. Thought parts are the model's reasoning and never reach the text.
#include "core/ai/wire.hpp"

namespace tidewell_core::ai {

using platform::json::Json;

namespace {

bool is_thought(const Json& part) {
  auto t = part.find("thought");
  return t != part.end() && t->is_boolean() && t->get<bool>();
}

}  // namespace

std::optional<std::string> gemini::stream_delta(std::string_view, std::string_view data) {
  auto parsed = platform::json::parse(data);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto candidates = parsed->find("candidates");
  if (candidates == parsed->end() || !candidates->is_array() || candidates->empty()) return std::nullopt;
  const Json& first = (*candidates)[0];
  if (!first.is_object() || !first.contains("content") || !first["content"].is_object()) return std::nullopt;
  const Json& content = first["content"];
  auto parts = content.find("parts");
  if (parts == content.end() || !parts->is_array()) return std::nullopt;
  std::string joined;
  for (const auto& part : *parts) {
    if (!part.is_object() || is_thought(part)) continue;
    auto text = part.find("text");
    if (text != part.end() && text->is_string()) joined += text->get<std::string>();
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

namespace wire {
namespace {

Json text_parts(const std::string& text) { return Json::array({{{"text", text}}}); }

class Gemini final : public Protocol {
 public:
  explicit Gemini(Endpoint e) : e_(std::move(e)) {}

  platform::http::Request build_request(const ChatRequest& r, bool stream, bool) const override {
    Json contents = Json::array();
    for (const auto& m : r.history)
      contents.push_back({{"role", m.role == Role::Assistant ? "model" : "user"}, {"parts", text_parts(m.content)}});
    contents.push_back({{"role", "user"}, {"parts", text_parts(r.user)}});
    Json body = {{"systemInstruction", {{"parts", text_parts(r.system)}}},
                 {"contents", std::move(contents)},
                 {"generationConfig", {{"maxOutputTokens", r.max_tokens}}}};
    std::string method = stream ? "streamGenerateContent?alt=sse" : "generateContent";
    auto request = json_post(e_.base_url + "/v1beta/models/" + e_.model + ":" + method, body);
    request.headers.emplace_back("x-goog-api-key", e_.api_key);
    return request;
  }

  // A candidate without parts (a refusal, a reply cut at the token limit) is empty text, not a broken reply.
  platform::Expected<std::string, std::string> reply_text(const Json& body) const override {
    if (!body.is_object()) return platform::unexpected(std::string("reply is not a JSON object"));
    auto candidates = body.find("candidates");
    if (candidates == body.end() || !candidates->is_array() || candidates->empty()) return std::string();
    const Json& last = candidates->back();
    if (!last.is_object() || !last.contains("content") || !last["content"].is_object()) return std::string();
    const Json& content = last["content"];
    auto parts = content.find("parts");
    if (parts == content.end() || !parts->is_array()) return std::string();
    for (const auto& part : *parts) {
      if (!part.is_object() || is_thought(part)) continue;
      auto text = part.find("text");
      return text != part.end() && text->is_string() ? text->get<std::string>() : std::string();
    }
    return std::string();
  }

  StreamStep on_event(const SseFrame& frame, bool) const override {
    StreamStep step;
    if ((step.error = stream_failure(frame))) return step;
    step.piece = gemini::stream_delta(frame.event, frame.data);
    return step;
  }

 private:
  Endpoint e_;
};

}  // namespace

std::unique_ptr<Protocol> gemini(Endpoint endpoint) { return std::make_unique<Gemini>(std::move(endpoint)); }

}  // namespace wire
}  // namespace tidewell_core::ai
