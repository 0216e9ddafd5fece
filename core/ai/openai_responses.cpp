// The OpenAI Responses protocol.
#include <algorithm>

#include "core/ai/wire.hpp"

namespace tidewell_core::ai {

using platform::json::Json;

// The event name is compared first, so the data of other events is not parsed here. For the
// matching event, `{"delta":"Hi"}` gives "Hi"; data of another shape gives no piece, not an error.
std::optional<std::string> responses::stream_delta(std::string_view event, std::string_view data) {
  if (event != "response.output_text.delta") return std::nullopt;
  auto parsed = platform::json::parse(data);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto delta = parsed->find("delta");
  if (delta == parsed->end() || !delta->is_string()) return std::nullopt;
  return delta->get<std::string>();
}

namespace wire {
namespace {

// Wraps one text as a message with a single content part. The caller must pair role and type:
// "output_text" for what the assistant said, "input_text" for the user.
Json item(std::string_view role, std::string_view type, const std::string& text) {
  return {{"type", "message"}, {"role", role}, {"content", Json::array({{{"type", type}, {"text", text}}})}};
}

class OpenAiResponses final : public Protocol {
 public:
  explicit OpenAiResponses(Endpoint e) : e_(std::move(e)) {}

  platform::http::Request build_request(const ChatRequest& r, bool stream) const override {
    Json input = Json::array();
    for (const auto& m : r.history)
      input.push_back(m.role == Role::Assistant ? item("assistant", "output_text", m.content)
                                                : item("user", "input_text", m.content));
    input.push_back(item("user", "input_text", r.user));
    // The system text travels as `instructions`, so unlike in the chat protocol it is no entry of
    // the message list. The token limit has a floor of 16: a request for 5 sends 16, one for 400
    // sends 400.
    Json body = {{"model", e_.model},
                 {"instructions", r.system},
                 {"input", std::move(input)},
                 {"store", false},
                 {"max_output_tokens", std::max<uint32_t>(r.max_tokens, 16)}};
    if (stream) body["stream"] = true;
    auto request = json_post(openai_endpoint(e_.base_url, "responses"), body);
    request.headers.emplace_back("Authorization", "Bearer " + e_.api_key);
    return request;
  }

  // The first text of the output items, unless the reply gives its text whole; every item is read, so that
  // a member of the wrong type fails the reply wherever it stands.
  platform::Expected<Completion, std::string> reply(const Json& body) const override {
    QM_TRY(const Json* whole, member(body, "output_text", Type::string));
    QM_TRY(const Json* output, member(body, "output", Type::array));
    // An optional, so that an empty first text still counts as found: the parts "" and "abc" give
    // "".
    std::optional<std::string> first;
    if (output) {
      QM_CHECK(all_records(*output));
      for (const auto& item : *output) {
        QM_TRY(const Json* content, member(item, "content", Type::array));
        // An output item without `content` is passed over and does not fail the reply.
        if (!content) continue;
        QM_CHECK(all_records(*content));
        for (const auto& part : *content) {
          QM_TRY(const Json* text, member(part, "text", Type::string));
          if (text && !first) first = text->get<std::string>();
        }
      }
    }
    QM_CHECK(check_usage(body, "usage", {"input_tokens", "output_tokens"}));
    // `output_text` wins whenever it is present, even when empty; without it and without any part
    // text the completion is an empty string, which is still a success.
    return Completion{whole ? whole->get<std::string>() : first.value_or(std::string()),
                      count_at(body, {"usage", "input_tokens"}), count_at(body, {"usage", "output_tokens"})};
  }

  StreamStep on_event(const SseFrame& frame, bool finishing) const override {
    StreamStep step;
    if ((step.error = stream_failure(frame))) return step;
    step.piece = responses::stream_delta(frame.event, frame.data);
    // The token counts are read from the completed event, where `usage` sits one level deeper than
    // in a whole reply, under `response`. Data that does not parse leaves both counts unset, and
    // the caller then keeps the values it has.
    if (!finishing && frame.event == "response.completed") {
      if (auto data = platform::json::parse(frame.data)) {
        step.input_tokens = count_at(*data, {"response", "usage", "input_tokens"});
        step.output_tokens = count_at(*data, {"response", "usage", "output_tokens"});
      }
    }
    return step;
  }

 private:
  Endpoint e_;
};

}  // namespace

std::unique_ptr<Protocol> openai_responses(Endpoint endpoint) {
  return std::make_unique<OpenAiResponses>(std::move(endpoint));
}

}  // namespace wire
}  // namespace tidewell_core::ai
