// OpenAI chat completions, the protocol of most compatible services.
#include "core/ai/wire.hpp"
#include "core/text/unicode.hpp"

namespace tidewell_core::ai {

using platform::json::Json;

// Each mismatch of shape gives no piece instead of an error, so a frame that carries no text
// leaves the stream running. `{"choices":[{"delta":{"content":"Hi"}}]}` gives "Hi", while an empty
// `choices` gives nothing.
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

  platform::http::Request build_request(const ChatRequest& r, bool stream) const override {
    // The order is the conversation's: the system text first, the history as it stands, and the
    // new user turn last.
    Json messages = Json::array();
    messages.push_back({{"role", "system"}, {"content", r.system}});
    for (const auto& m : r.history)
      messages.push_back({{"role", m.role == Role::Assistant ? "assistant" : "user"}, {"content", m.content}});
    messages.push_back({{"role", "user"}, {"content", r.user}});
    Json body = {{"model", e_.model}, {"messages", std::move(messages)}, {"max_tokens", r.max_tokens}};
    if (stream) body["stream"] = true;
    auto request = json_post(openai_endpoint(e_.base_url, "chat/completions"), body);
    // With an empty key the header is left out altogether, not sent as a bare "Bearer ".
    if (!e_.api_key.empty()) request.headers.emplace_back("Authorization", "Bearer " + e_.api_key);
    return request;
  }

  platform::Expected<Completion, std::string> reply(const Json& body) const override {
    QM_TRY(const Json* choices, required(body, "choices", Type::array));
    QM_CHECK(all_records(*choices));
    std::string text;
    // The text comes from the first choice alone, but the later ones are checked too: a second
    // choice without a `message` object fails the whole reply. A first message without `content`
    // leaves the text empty.
    for (size_t i = 0; i < choices->size(); ++i) {
      QM_TRY(const Json* message, required((*choices)[i], "message", Type::object));
      QM_TRY(const Json* content, member(*message, "content", Type::string));
      if (i == 0 && content) text = content->get<std::string>();
    }
    QM_CHECK(check_usage(body, "usage", {"prompt_tokens", "completion_tokens"}));
    return Completion{std::move(text), count_at(body, {"usage", "prompt_tokens"}),
                      count_at(body, {"usage", "completion_tokens"})};
  }

  StreamStep on_event(const SseFrame& frame, bool finishing) const override {
    StreamStep step;
    // The marker may come with any white space around it, a form feed or a no-break space as well.
    if (!finishing && text::trim(frame.data) == "[DONE]") {
      // `Provider::complete_stream` reads the two flags apart: `drop_rest` skips the frames left
      // in the same chunk, and `stop` makes its body callback return false.
      step.stop = step.drop_rest = true;
      return step;
    }
    // A reported failure is looked for before any text, so a frame that holds one yields no piece.
    if ((step.error = stream_failure(frame))) return step;
    step.piece = openai::stream_delta(frame.event, frame.data);
    return step;
  }

 private:
  Endpoint e_;
};

}  // namespace

std::unique_ptr<Protocol> openai_chat(Endpoint endpoint) { return std::make_unique<OpenAiChat>(std::move(endpoint)); }

}  // namespace wire
}  // namespace tidewell_core::ai
