// OpenAI chat completions, the protocol of most compatible services.
#include "core/ai/wire.hpp"

namespace tidewell_core::ai {

using platform::json::Json;

std::optional<std::string> openai::stream_delta(std::string_view, std::string_view data) {
  auto parsed = platform::json::parse(data);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto choices = parsed->find("choices");
  if (choices == parsed->end() || !choices->is_array() || choices->empty()) return std::nullopt;
  const Json& first = (*choices)[0];
  if (!first.is_object()) return std::nullopt;
  auto delta = first.find("delta");
  if (delta == first.end() || !delta->is_object()) return std::nullopt;
  auto content = delta->find("content");
  if (content == delta->end() || !content->is_string()) return std::nullopt;
  return content->get<std::string>();
}

namespace wire {
namespace {

class OpenAiChat final : public Protocol {
 public:
  explicit OpenAiChat(Endpoint e) : e_(std::move(e)) {}

  platform::http::Request build_request(const ChatRequest& r, bool stream, bool completion_tokens) const override {
    Json messages = Json::array();
    messages.push_back({{"role", "system"}, {"content", r.system}});
    for (const auto& m : r.history)
      messages.push_back({{"role", m.role == Role::Assistant ? "assistant" : "user"}, {"content", m.content}});
    messages.push_back({{"role", "user"}, {"content", r.user}});
    Json body = {{"model", e_.model}, {"messages", std::move(messages)}};
    body[completion_tokens ? "max_completion_tokens" : "max_tokens"] = r.max_tokens;
    if (stream) body["stream"] = true;
    auto request = json_post(openai_endpoint(e_.base_url, "chat/completions"), body);
    if (!e_.api_key.empty()) request.headers.emplace_back("Authorization", "Bearer " + e_.api_key);
    return request;
  }

  platform::Expected<std::string, std::string> reply_text(const Json& body) const override {
    if (!body.is_object()) return platform::unexpected(std::string("reply is not a JSON object"));
    auto choices = body.find("choices");
    if (choices == body.end() || !choices->is_array())
      return platform::unexpected(std::string("missing field `choices`"));
    for (const auto& choice : *choices)
      if (!choice.is_object() || !choice.contains("message") || !choice["message"].is_object())
        return platform::unexpected(std::string("missing field `message`"));
    if (choices->empty()) return std::string();
    const Json& content = (*choices)[0]["message"].value("content", Json());
    if (content.is_null()) return std::string();
    if (!content.is_string()) return platform::unexpected(std::string("invalid type for `content`"));
    return content.get<std::string>();
  }

  StreamStep on_event(const SseFrame& frame, bool finishing) const override {
    StreamStep step;
    if (!finishing && text_is_done(frame.data)) {
      step.stop = step.drop_rest = true;
      return step;
    }
    if ((step.error = stream_failure(frame))) return step;
    step.piece = openai::stream_delta(frame.event, frame.data);
    return step;
  }

 private:
  static bool text_is_done(std::string_view data) {
    size_t a = data.find_first_not_of(" \t\r\n"), b = data.find_last_not_of(" \t\r\n");
    return a != std::string_view::npos && data.substr(a, b - a + 1) == "[DONE]";
  }
  Endpoint e_;
};

}  // namespace

std::unique_ptr<Protocol> openai_chat(Endpoint endpoint) { return std::make_unique<OpenAiChat>(std::move(endpoint)); }

}  // namespace wire
}  // namespace tidewell_core::ai
